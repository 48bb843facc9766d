// The viewer's window under Xvfb: 'q', closing the window, SIGTERM and SIGINT
// quit in every state of the stream, a record that never ends included; 'f'
// (Shift or not) toggles full screen. Keys are typed with xdotool; the close
// request is the one a window manager sends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "close_request.h"
#include "unique_fd.h"
#include "viewer_home.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool on_path(const char *program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

size_t count_lines(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Keys : public viewer_home {
protected:
    std::unique_ptr<virtual_display> xvfb;
    std::unique_ptr<background_process> viewer;
    std::string display;
    std::string window;

    void SetUp() override
    {
        viewer_home::SetUp();
        if (HasFatalFailure())
            return;
        if (!on_path("Xvfb") || !on_path("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool";
        start_xvfb();
    }

    void start_xvfb()
    {
        xvfb = std::make_unique<virtual_display>(home.file("xvfb.log"));
        ASSERT_FALSE(xvfb->name().empty()) << read_file(home.file("xvfb.log"));
        display = xvfb->name();
    }

    void start_viewer()
    {
        viewer = std::make_unique<background_process>(
            viewer_argv({"-f", fifo}), environment({"SDL_VIDEODRIVER", "DISPLAY=" + display}),
            home.file("viewer.log"));
        ASSERT_GT(viewer->pid(), 0);
        const process_result found = xdotool({"search", "--sync", "--pid", std::to_string(viewer->pid())});
        ASSERT_EQ(0, found.status) << found.err;
        window = found.out.substr(0, found.out.find('\n'));
        ASSERT_EQ(0, xdotool({"windowfocus", "--sync", window}).status);
    }

    process_result xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/env", "xdotool"});
        return run_process(args, {"DISPLAY=" + display}, 10);
    }

    // Sends the close request a window manager sends for the window's close button.
    void close_window() { ASSERT_TRUE(send_close_request(display, window)); }

    // Waits until the recorder has logged n render calls; returns the log.
    std::string wait_for_renders(size_t n)
    {
        const auto deadline = steady_clock::now() + std::chrono::seconds(10);
        std::string text = read_file(log);
        while (count_lines(text) < n && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
            text = read_file(log);
        }
        return text;
    }
    bool rendered(size_t n) { return count_lines(wait_for_renders(n)) >= n; }

    void expect_quits_within(milliseconds limit)
    {
        const auto start = steady_clock::now();
        const int status = viewer->wait_for_exit(std::chrono::seconds(5));
        EXPECT_EQ(0, status) << read_file(home.file("viewer.log"));
        EXPECT_LT(steady_clock::now() - start, limit);
    }
};

// Every way to quit, before a writer comes, while one holds the FIFO open
// and sends nothing, while frames flow, after the writer has closed, and
// while the writer holds the viewer inside one record that does not end.
TEST_F(Keys, EveryQuitRequestEndsTheViewerInEveryState)
{
    const std::string frame = frame_bytes(value_run(512, 1), 64);
    struct state {
        std::string name;
        std::vector<stream_step> script; // empty: no writer
        bool idle_writer;                // holds the FIFO open, sends nothing
        size_t renders;                  // before the quit request
        int settle_ms;                   // then the viewer is left alone this long
    };
    std::vector<state> states = {
        {"no writer yet", {}, false, 0, 100},
        {"writer idle", {}, true, 0, 100},
        {"frames flowing", {repeat_every(16, frame)}, false, 3, 100},
        {"writer gone", {send(frame)}, false, 1, 100},
    };
    // Long enough for the viewer to be deep inside the record, and shorter
    // than the second a record may last.
    for (const held_stream &h : streams_that_hold_a_record())
        states.push_back({h.name, h.script, false, static_cast<size_t>(std::max(h.renders, 0)), 300});
    const struct {
        const char *name;
        std::function<void()> request;
    } requests[] = {
        {"'q'", [this] { xdotool({"key", "q"}); }},
        {"close request", [this] { close_window(); }},
        {"SIGTERM", [this] { kill(viewer->pid(), SIGTERM); }},
        {"SIGINT", [this] { kill(viewer->pid(), SIGINT); }},
    };
    for (const auto &s : states) {
        for (const auto &q : requests) {
            SCOPED_TRACE(s.name + ", " + q.name);
            unlink(log.c_str());
            start_viewer();
            unique_fd idle;
            std::unique_ptr<fifo_writer> writer;
            if (s.idle_writer) {
                idle = unique_fd(open_fifo_writer(fifo));
                ASSERT_GE(idle.get(), 0);
            } else if (!s.script.empty()) {
                writer = std::make_unique<fifo_writer>(fifo, s.script);
            }
            ASSERT_TRUE(rendered(s.renders));
            std::this_thread::sleep_for(milliseconds(s.settle_ms));
            q.request();
            // A viewer that waits on the stream would sit here until data or
            // the writer's end came; the bound is generous for a loaded
            // machine, an idle viewer reacts within its 20 ms wait.
            expect_quits_within(milliseconds(1000));
            writer.reset();
        }
    }
}

// 'f' toggles the window's surface to full screen and back, whatever the
// modifiers; the recorder logs the surface flag with every frame.
TEST_F(Keys, FullScreenKeyToggles)
{
    start_viewer();
    const int fd = open_fifo_writer(fifo);
    ASSERT_GE(fd, 0);
    const std::string frame = frame_bytes({1}, 1);
    size_t renders = 0;
    // Sends frames until one is drawn on a surface in the wanted state.
    const auto shown_full_screen = [&](bool want) {
        const auto deadline = steady_clock::now() + std::chrono::seconds(5);
        while (steady_clock::now() < deadline) {
            if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
                return false;
            const std::string text = wait_for_renders(++renders);
            const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
            if ((last.find(" fullscreen") != std::string::npos) == want)
                return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    };
    EXPECT_TRUE(shown_full_screen(false));
    bool want = false;
    for (const char *key : {"f", "shift+f", "ctrl+f"}) {
        SCOPED_TRACE(key);
        xdotool({"key", key});
        want = !want;
        EXPECT_TRUE(shown_full_screen(want));
    }
    close(fd);
    xdotool({"key", "q"});
    EXPECT_EQ(0, viewer->wait_for_exit(std::chrono::seconds(5)));
    EXPECT_EQ(std::string::npos, read_file(home.file("viewer.log")).find("Cannot toggle"));
}

// A display server that goes away takes the viewer with it: one line and
// status 1, not a process left spinning in its exit handlers. The present
// watches the connection; a build without it leaves a lost display to Xlib.
TEST_F(Keys, LostDisplayEndsTheViewer)
{
    if (!TRELLION_PRESENT)
        GTEST_SKIP() << "built without the present";
    const std::string frame = frame_bytes(value_run(512, 1), 64);
    for (const bool frames_flowing : {true, false}) {
        SCOPED_TRACE(frames_flowing ? "frames flowing" : "no writer");
        if (!xvfb)
            start_xvfb();
        unlink(log.c_str());
        start_viewer();
        std::unique_ptr<fifo_writer> writer;
        if (frames_flowing) {
            writer = std::make_unique<fifo_writer>(
                fifo, std::vector<stream_step>{repeat_every(16, frame)});
            ASSERT_TRUE(rendered(3));
        }
        xvfb.reset(); // kills the server
        EXPECT_EQ(1, viewer->wait_for_exit(std::chrono::seconds(5)));
        EXPECT_NE(std::string::npos, read_file(home.file("viewer.log"))
                                         .find("ERROR: Lost the connection to the display\n"))
            << read_file(home.file("viewer.log"));
        viewer.reset(); // a viewer still running no longer reads: stop it before the writer
        writer.reset();
    }
}

} // namespace
