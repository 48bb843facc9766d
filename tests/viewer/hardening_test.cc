// The viewer as a real process under conditions a user's machine produces:
// a producer that comes and goes, and configuration files that are junk,
// huge, directories or unreadable. An input with which fuzzing breaks a
// module belongs here too, as an ordinary case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "viewer_home.h"

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The render lines cut at " screen=".
std::vector<std::string> render_prefixes(const std::string &log)
{
    std::vector<std::string> prefixes;
    for (const std::string &line : lines_of(log))
        prefixes.push_back(line.substr(0, line.find(" screen=")));
    return prefixes;
}

class Viewer : public viewer_home {
protected:
    // Runs the viewer with `arguments` after the plugin while a writer
    // plays the script into the default FIFO.
    process_result view(std::vector<stream_step> script, const std::vector<std::string> &arguments = {},
                        std::vector<std::string> wrapper = {})
    {
        const std::vector<std::string> command = viewer_argv(arguments);
        wrapper.insert(wrapper.end(), command.begin(), command.end());
        return run_with_script(std::move(script), wrapper);
    }

    // The loop's first line, without its line end.
    std::string reading() const
    {
        const std::string line = reading_line(fifo);
        return line.substr(0, line.size() - 1);
    }
};

// A producer that restarts: 100 writers each open the FIFO, write their
// frames and close it without "[CLOSED]"; the viewer renders every frame of
// every writer and ends only on the "[CLOSED]" after them.
TEST_F(Viewer, OutlivesAHundredWritersAndEndsOnClosed)
{
    constexpr uint32_t writers = 100, frames_each = 10;
    std::vector<stream_step> script;
    std::vector<std::string> want;
    for (uint32_t w = 0; w < writers; ++w) {
        std::string bytes;
        for (uint32_t f = 0; f < frames_each; ++f) {
            const std::vector<uint32_t> values(f % 4 + 1, w * 1000 + f);
            bytes += frame_bytes(values, w);
            want.push_back(recorded_render(values, w));
        }
        script.push_back(send(bytes));
        // Alternate between reopening at once and after the viewer has
        // met the end of the stream.
        script.push_back(reconnect(w % 2 ? 0 : 30));
    }
    script.push_back(send(closed_record()));
    // Frames after "[CLOSED]" are never read.
    script.push_back(send(frame_bytes({1}, 1)));

    const process_result r = view(script);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading_line(fifo), r.err);
    EXPECT_EQ(want, render_prefixes(read_file(log)));
}

// Deterministic bytes of every value, NUL, newline and 0xFF included.
std::string junk_bytes(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char &byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// However bad the configuration file, the viewer says so in whole
// "ERROR: " lines and runs on with the built-in defaults (the FIFO at its
// default place here).
TEST_F(Viewer, HostileConfigurationFilesAreReportedAndTheRunGoesOn)
{
    const std::string dir = home.file("a_directory.conf");
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    const std::string junk = home.file("junk.conf");
    write_file(junk, junk_bytes(64 * 1024, 6));
    // One line of 1 MiB: read as logical lines of 1023 bytes, each without
    // '=' and so each reported.
    const std::string huge = home.file("huge.conf");
    constexpr size_t huge_size = 1 << 20;
    write_file(huge, std::string(huge_size, 'x'));
    const std::string huge_report_start = "ERROR: Config file '" + huge + "', line ";

    const struct {
        const char *name;
        std::string path;
        std::vector<std::string> want_err; // empty: judged below
    } cases[] = {
        {"directory", dir, {"ERROR: The config file doesn't exist: \"" + dir + "\"", reading()}},
        {"binary junk", junk, {}},
        {"one 1 MiB line", huge, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        const process_result r = view({send(frame_bytes({7}, 1) + closed_record())}, {"-c", c.path});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::vector<std::string>{recorded_render({7}, 1)}, render_prefixes(read_file(log)));
        const std::vector<std::string> err = lines_of(r.err);
        if (!c.want_err.empty()) {
            EXPECT_EQ(c.want_err, err);
            continue;
        }
        ASSERT_GE(err.size(), 2u);
        EXPECT_EQ(reading(), err.back());
        for (size_t i = 0; i + 1 < err.size(); ++i)
            ASSERT_EQ(0u, err[i].rfind("ERROR: ", 0)) << "line " << i << ": " << err[i];
        if (c.path == huge) {
            EXPECT_EQ((huge_size + 1022) / 1023, err.size() - 1);
            EXPECT_EQ(huge_report_start + "1: 'x", err.front().substr(0, huge_report_start.size() + 5));
        }
    }
}

// A file the user may not read. Root reads every file, so the viewer then
// runs as root without the capabilities that override file permissions.
TEST_F(Viewer, UnreadableConfigurationFileIsReportedAndTheRunGoesOn)
{
    const std::string config = home.file("locked.conf");
    write_file(config, "fifo_file = /nowhere\n");
    ASSERT_EQ(0, chmod(config.c_str(), 0));
    std::vector<std::string> wrapper;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "root reads any file, and setpriv is missing to drop that right";
        wrapper = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                   "--bounding-set=-dac_override,-dac_read_search"};
    }
    const process_result r = view({send(frame_bytes({7}, 1) + closed_record())},
                                  {"-c", config}, wrapper);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("ERROR: The config file doesn't exist: \"" + config + "\"\n" + reading_line(fifo),
              r.err);
    EXPECT_EQ(std::vector<std::string>{recorded_render({7}, 1)}, render_prefixes(read_file(log)));
}


// Waits up to five seconds for the condition.
template <typename condition> bool comes_true(condition holds)
{
    for (int i = 0; i < 500; ++i) {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// SIGTERM and SIGINT end the viewer within a second whatever its plugin
// does: a loop that answers quits cleanly, and a plugin that never returns
// from init_plugin or render is not waited for longer (the viewer then dies
// of the signal).
TEST_F(Viewer, QuitSignalsEndTheRunWithinASecond)
{
    const std::string stuck = FIXTURE_PLUGIN_DIR "stuck.so";
    const std::string mark = home.file("stuck");
    const std::string frames = frame_bytes({1, 2, 3}, 3);
    const struct {
        const char *name;
        std::string plugin;
        const char *stuck_in; // the plugin's STUCK_IN
        int signal_number;
        int want_status;
    } cases[] = {
        {"frames flowing, SIGTERM", recorder, "", SIGTERM, 0},
        {"frames flowing, SIGINT", recorder, "", SIGINT, 0},
        {"stuck in render, SIGTERM", stuck, "render", SIGTERM, 128 + SIGTERM},
        {"stuck in render, SIGINT", stuck, "render", SIGINT, 128 + SIGINT},
        {"stuck in init_plugin, SIGTERM", stuck, "init", SIGTERM, 128 + SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        std::remove(mark.c_str());
        background_process viewer({TRELLION_BIN, "-p", c.plugin},
                                  environment({"STUCK_IN=" + std::string(c.stuck_in),
                                               "STUCK_MARK=" + mark}),
                                  home.file("viewer.log"));
        // No reader comes for a viewer stuck in init_plugin.
        std::unique_ptr<fifo_writer> writer;
        if (std::string(c.stuck_in) != "init")
            writer = std::make_unique<fifo_writer>(
                fifo, std::vector<stream_step>{repeat_every(16, frames)});
        // The recorder has rendered, or the stuck plugin is stuck.
        ASSERT_TRUE(comes_true([&] {
            return c.plugin == stuck ? access(mark.c_str(), F_OK) == 0 : !renders().empty();
        }));
        const auto start = std::chrono::steady_clock::now();
        kill(viewer.pid(), c.signal_number);
        EXPECT_EQ(c.want_status, viewer.wait_for_exit(std::chrono::seconds(5)))
            << read_file(home.file("viewer.log"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

// `trellion | true`: standard output is a pipe nobody reads any more when
// the viewer prints the plugin's information, the dump or the usage text.
// The run goes on as if the text had been read.
TEST_F(Viewer, ClosedStandardOutputIsNoFailure)
{
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        bool reads_the_fifo;
    } cases[] = {
        {"a run", {}, true},
        {"the dump", {"--dump_config"}, false},
        {"the usage text", {"--help"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
        close(ends[0]);
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >&3 3>&-", "sh"};
        const std::vector<std::string> command = viewer_argv(c.arguments);
        argv.insert(argv.end(), command.begin(), command.end());
        background_process viewer(argv, environment(), home.file("viewer.log"), ends[1]);
        close(ends[1]);
        std::unique_ptr<fifo_writer> writer;
        if (c.reads_the_fifo)
            writer = std::make_unique<fifo_writer>(
                fifo, std::vector<stream_step>{send(frame_bytes({7}, 1) + closed_record())});
        EXPECT_EQ(0, viewer.wait_for_exit(std::chrono::seconds(10)));
        if (c.reads_the_fifo) {
            EXPECT_TRUE(writer->finished());
            EXPECT_EQ(reading_line(fifo), read_file(home.file("viewer.log")));
            EXPECT_EQ(std::vector<std::string>{recorded_render({7}, 1)}, render_prefixes(renders()));
        } else {
            EXPECT_EQ("", read_file(home.file("viewer.log")));
        }
    }
}

} // namespace
