// The display loop run as the real viewer: a real FIFO, SDL's dummy video
// driver and the recorder plugin, which logs every render call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "unique_fd.h"
#include "viewer_home.h"

namespace {

// The recorder's line for one render call on the viewer's window.
std::string rendered(const std::vector<uint32_t> &values, uint32_t extra)
{
    return recorded_render(values, extra) + " screen=800x600x16 data=ok\n";
}

class MainLoop : public viewer_home {
protected:
    process_result view(const std::string &path, const std::vector<std::string> &env = {})
    {
        return run(viewer_argv({"-f", path}), env, 20);
    }
    // Runs the viewer on the FIFO while a writer plays the script.
    process_result view_script(std::vector<stream_step> script,
                               const std::vector<std::string> &env = {})
    {
        return run_with_script(std::move(script), viewer_argv({"-f", fifo}), env, 20);
    }
};

TEST_F(MainLoop, StreamScripts)
{
    const std::vector<uint32_t> three = {1, 2, 3};
    const std::vector<uint32_t> two_k = value_run(2048, 7);
    const std::string two_k_bytes = words(two_k);
    const std::string we_was = "We was supposed to read 16 bytes, but 8 was read\n";
    const struct {
        const char *name;
        std::vector<stream_step> script;
        std::string want_renders;
        std::string want_messages; // after the "Reading data" line
    } cases[] = {
        {"frames, count 0 included",
         {send(frame_bytes(three, 7) + frame_bytes({}, 0) + frame_bytes({0xdeadbeef}, 4294967295u) +
               closed_record())},
         rendered(three, 7) + rendered({}, 0) + rendered({0xdeadbeef}, 4294967295u), ""},
        {"closed first, any bytes after its NUL", {send(tag_record("[CLOSED]", '\x01'))}, "", ""},
        {"stray blocks are skipped silently",
         {send(std::string(13, '\0') + tag_record("[DATA END]") + "0123456789abc" +
               frame_bytes(three, 1) + closed_record())},
         rendered(three, 1), ""},
        {"closed without its NUL is no tag",
         {send("[CLOSED][DATA" + frame_bytes(three, 2) + closed_record())}, rendered(three, 2), ""},
        {"closed cut to its 9 bytes is passed over",
         {send(std::string("[CLOSED]\0", 9)), reconnect(), send(frame_bytes(three, 3) + closed_record())},
         rendered(three, 3), ""},
        {"begin without its NUL is no tag",
         {send("[DATA BEGIN]x" + frame_bytes(three, 4) + closed_record())}, rendered(three, 4), ""},
        {"tags inside the end tag search are passed over",
         {send(begin_record() + frame_header(1, 5) + words({9}) + closed_record() + begin_record() +
               end_record() + frame_bytes(three, 6) + closed_record())},
         rendered({9}, 5) + rendered(three, 6), ""},
        {"values cut by end of file",
         {send(begin_record() + frame_header(4, 8) + words({1, 2})), reconnect(),
          send(frame_bytes(three, 9) + closed_record())},
         rendered(three, 9), we_was},
        {"values cut by a pause longer than the piece timeout",
         {send(begin_record() + frame_header(4, 8) + words({1, 2})), drain(), pause_ms(350),
          send(end_record() + frame_bytes(three, 10) + closed_record())},
         rendered(three, 10), we_was},
        {"a short header is dropped silently",
         {send(begin_record() + words({44100, 3})), reconnect(),
          send(frame_bytes(three, 11) + closed_record())},
         rendered(three, 11), ""},
        {"a growing frame",
         {send(frame_bytes({5}, 1) + frame_bytes(value_run(600, 1), 2) +
               frame_bytes(value_run(3000, 2), 3) + frame_bytes(three, 4) + closed_record())},
         rendered({5}, 1) + rendered(value_run(600, 1), 2) + rendered(value_run(3000, 2), 3) +
             rendered(three, 4),
         ""},
        {"surplus of 13 bytes: the end tag is met in step",
         {send(begin_record() + frame_header(2, 1) + words({1, 2}) + "surplus bytes" + end_record() +
               frame_bytes(three, 2) + closed_record())},
         rendered({1, 2}, 1) + rendered(three, 2), ""},
        {"surplus of one value: the search runs out of step and the next frame is lost",
         {send(begin_record() + frame_header(2, 1) + words({1, 2, 3}) + end_record() +
               frame_bytes({4}, 2)),
          reconnect(), send(closed_record())},
         rendered({1, 2}, 1), ""},
        {"2048 values written in two pieces",
         {send(begin_record() + frame_header(2048, 12) + two_k_bytes.substr(0, 4096)), drain(),
          pause_ms(30), send(two_k_bytes.substr(4096) + end_record() + closed_record())},
         rendered(two_k, 12), ""},
        {"counts that cannot be honoured are dropped with a message",
         {send(begin_record() + frame_header(-1, 0) + end_record() + begin_record() +
               frame_header(0x40000000, 0) + end_record() + begin_record() +
               frame_header(16 * 1024 * 1024 + 1, 0) + end_record() + frame_bytes(three, 13) +
               closed_record())},
         rendered(three, 13),
         "Dropped a frame announcing -1 values: the count is out of range\n"
         "Dropped a frame announcing 1073741824 values: the count is out of range\n"
         "Dropped a frame announcing 16777217 values: the count is out of range\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(log.c_str());
        const process_result r = view_script(c.script);
        EXPECT_EQ(c.want_renders, renders());
        EXPECT_EQ(reading_line(fifo) + c.want_messages, r.err);
        EXPECT_EQ(0, r.status);
        EXPECT_FALSE(r.timed_out);
    }
}

TEST_F(MainLoop, PluginWithoutRenderIsReportedAndTheStreamStillRead)
{
    const process_result r = view_script({send(frame_bytes({1}, 1) + closed_record())},
                                         {"RECORDER_NO_RENDER=1"});
    EXPECT_EQ(reading_line(fifo) +
                  "The plugin has no render function: frames are read but not shown\n",
              r.err);
    EXPECT_EQ("", renders());
    EXPECT_EQ(0, r.status);
}

TEST_F(MainLoop, SymbolicLinkToTheFifoIsFollowed)
{
    const std::string link = home.file("link.fifo");
    ASSERT_EQ(0, symlink(fifo.c_str(), link.c_str()));
    fifo_writer writer(fifo, {send(frame_bytes({1, 2}, 3) + closed_record())});
    const process_result r = view(link);
    EXPECT_EQ(reading_line(link), r.err);
    EXPECT_EQ(rendered({1, 2}, 3), renders());
}

// Nothing is printed, opened or started for a path that is no FIFO; the
// driver reports it.
TEST_F(MainLoop, PathThatIsNoFifoIsRefusedBeforeAnythingElse)
{
    write_file(home.file("regular"), "[CLOSED]\0....");
    mkdir(home.file("directory").c_str(), 0700);
    symlink(home.file("regular").c_str(), home.file("link_to_regular").c_str());
    symlink(home.file("nowhere").c_str(), home.file("dangling").c_str());
    for (const char *name : {"missing", "regular", "directory", "link_to_regular", "dangling"}) {
        SCOPED_TRACE(name);
        const std::string path = home.file(name);
        const process_result r = view(path);
        EXPECT_EQ("ERROR: The fifo doesn't exist or is not a fifo: \"" + path + "\"\n", r.err);
        EXPECT_EQ(1, r.status);
    }
}

TEST_F(MainLoop, SdlFailingToStartIsReportedTwice)
{
    const process_result r = view(fifo, {"SDL_VIDEODRIVER=no_such_driver"});
    const std::string head = reading_line(fifo) + "Couldn't initialize SDL ";
    const std::string tail = "\nERROR: Could not init SDL\n";
    ASSERT_TRUE(r.err.starts_with(head) && r.err.ends_with(tail)) << r.err;
    const std::string sdl_text = r.err.substr(head.size(), r.err.size() - head.size() - tail.size());
    EXPECT_FALSE(sdl_text.empty());
    EXPECT_EQ(std::string::npos, sdl_text.find('\n')) << r.err;
    EXPECT_EQ(1, r.status);
}

// With no display and no video driver asked for, SDL would settle on one
// that shows nothing and the viewer would read the stream unseen: that is
// a failure to start SDL, reported as one, and no frame is rendered.
TEST_F(MainLoop, NoDisplayIsAFailureToStartSdl)
{
    // Both ends held here, a frame and the end of the stream waiting in it.
    const unique_fd held(open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(held.get(), 0);
    const std::string stream = frame_bytes({1, 2}, 3) + closed_record();
    ASSERT_EQ(static_cast<ssize_t>(stream.size()), write(held.get(), stream.data(), stream.size()));
    // XDG_RUNTIME_DIR set keeps the Wayland library from a line of its own.
    const process_result r =
        view(fifo, {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + home.path()});
    EXPECT_EQ(reading_line(fifo) +
                  "Couldn't initialize SDL no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"
                  "ERROR: Could not init SDL\n",
              r.err);
    EXPECT_EQ("", renders());
    EXPECT_EQ(1, r.status);
}

// A FIFO that exists but cannot be opened: a user without access to it.
TEST_F(MainLoop, FifoThatCannotBeOpenedIsReportedTwice)
{
    ASSERT_EQ(0, chmod(fifo.c_str(), 0));
    std::vector<std::string> argv = viewer_argv({"-f", fifo});
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs setpriv to drop root";
        ASSERT_EQ(0, chmod(home.path().c_str(), 0755));
        ASSERT_EQ(0, chmod(home.file(".mplayer").c_str(), 0755));
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups"});
    }
    const process_result r = run(argv);
    EXPECT_EQ(reading_line(fifo) + "Couldn't open fifo: " + fifo + ".\nPermission denied\n" +
                  "ERROR: Could not open fifo '" + fifo + "'\n",
              r.err);
    EXPECT_EQ(1, r.status);
}

} // namespace
