// `trellion-check --watch` under Xvfb: a plugin rebuilt by the compiler (or
// moved into place, or copied into its folder made again) is shown in the same window while quillet's demo signal
// goes on; a broken build leaves the previous one on the screen, and one that
// crashes in render is reported while the window waits for the next. The
// pixels are read back from the virtual screen, which has the window's size.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;

struct rgb {
    int r = -1, g = -1, b = -1;
};

class Watch : public testing::Test {
protected:
    scoped_temp_dir dir;
    virtual_display xvfb{dir.file("xvfb.log"), "800x600x24"};
    Display *x = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(xvfb.name().empty()) << read_file(dir.file("xvfb.log"));
        x = XOpenDisplay(xvfb.name().c_str());
        ASSERT_NE(nullptr, x);
        std::filesystem::create_directory(dir.file("tmp"));
    }
    void TearDown() override
    {
        if (x)
            XCloseDisplay(x);
    }

    // Builds the solid fixture in `colour` (0xRRGGBB) into `path`.
    void build(unsigned colour, const std::string &name, const std::string &path)
    {
        char definitions[128];
        std::snprintf(definitions, sizeof definitions, "-DSOLID_RGB=0x%06x '-DSOLID_NAME=\"%s\"'",
                      colour, name.c_str());
        const std::string command = std::string(C_COMPILER) + " -std=c99 -shared -fPIC " + definitions +
                                    " -I" SOURCE_DIR "include -o " + path +
                                    " " SOURCE_DIR "tests/fixtures/plugins/solid.c $(" PKG_CONFIG
                                    " --cflags --libs sdl)";
        const process_result built = run_process({"/bin/sh", "-c", command}, {}, 60);
        ASSERT_EQ(0, built.status) << command << "\n" << built.err;
    }

    rgb centre()
    {
        rgb c;
        XImage *image = XGetImage(x, DefaultRootWindow(x), 400, 300, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return c;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        c = {static_cast<int>((pixel & image->red_mask) >> 16), static_cast<int>((pixel & image->green_mask) >> 8),
             static_cast<int>(pixel & image->blue_mask)};
        XDestroyImage(image);
        return c;
    }

    std::set<Window> top_level_windows()
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::set<Window> windows;
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
            windows.insert(children, children + count);
            XFree(children);
        }
        return windows;
    }

    template <typename Done> bool wait_until(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return done();
    }
};

bool is(const rgb &c, unsigned colour)
{
    const int want[3] = {int(colour >> 16 & 0xff), int(colour >> 8 & 0xff), int(colour & 0xff)};
    const int got[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > 16)
            return false;
    return true;
}

size_t count_of(const std::string &text, const std::string &part, size_t from = 0)
{
    size_t n = 0;
    for (size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(Watch, ShowsEachRebuildInTheSameWindowWhileTheStreamGoesOn)
{
    std::filesystem::create_directory(dir.file("out"));
    const std::string plugin = dir.file("out/solid.so");
    const std::string log = dir.file("watch.log");
    build(0xff0000, "red", plugin);
    background_process watch({TRELLION_CHECK_BIN, "--watch", plugin},
                             {"SDL_VIDEODRIVER", "DISPLAY=" + xvfb.name(), "TMPDIR=" + dir.file("tmp")}, log);
    ASSERT_TRUE(wait_until([&] { return is(centre(), 0xff0000); })) << read_file(log);
    ASSERT_TRUE(wait_until([&] { return read_file(log).find("Render time: mean") != std::string::npos; }))
        << read_file(log);
    const std::set<Window> windows = top_level_windows();

    const struct { const char *how; unsigned colour; const char *name; const char *command; } rebuilds[] = {
        {"written in place", 0x0000ff, "blue", nullptr},
        {"moved into place", 0x00ff00, "green", "mv next.so out/solid.so"},
        {"its folder made again", 0xffff00, "yellow", "rm -rf out && mkdir out && cp next.so out/solid.so"},
    };
    for (const auto &rebuild : rebuilds) {
        SCOPED_TRACE(rebuild.how);
        const size_t before = read_file(log).size();
        if (!rebuild.command) {
            build(rebuild.colour, rebuild.name, plugin);
        } else {
            build(rebuild.colour, rebuild.name, dir.file("next.so"));
            ASSERT_EQ(0, run_process({"/bin/sh", "-c", "cd \"$0\" && " + std::string(rebuild.command),
                                      dir.file("")}).status);
        }
        EXPECT_TRUE(wait_until([&] { return is(centre(), rebuild.colour); })) << read_file(log);
        const std::string text = read_file(log);
        EXPECT_NE(std::string::npos, text.find(std::string("Name.......: Solid ") + rebuild.name, before)) << text;
        // Frames still come after the reload.
        EXPECT_TRUE(wait_until([&] { return count_of(read_file(log), "Render time: mean", before) >= 2; }))
            << read_file(log);
        EXPECT_EQ(windows, top_level_windows());
    }

    // A half-written build is reported and the last good one stays.
    write_file(plugin, "not a library");
    EXPECT_TRUE(wait_until([&] { return read_file(log).find("Still showing the previous build") != std::string::npos; }))
        << read_file(log);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(is(centre(), 0xffff00));
    EXPECT_NE(std::string::npos, read_file(log).find("ERROR: Could not load plugin '" + plugin + "': " + plugin + ": "))
        << read_file(log);

    EXPECT_EQ(0, watch.stop(SIGTERM)) << read_file(log);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

TEST_F(Watch, ReportsABuildThatCrashesInRenderAndWaitsForTheNext)
{
    const std::string plugin = dir.file("solid.so");
    const std::string log = dir.file("watch.log");
    build(0xff0000, "red", plugin);
    background_process watch({TRELLION_CHECK_BIN, "--watch", plugin},
                             {"SDL_VIDEODRIVER", "DISPLAY=" + xvfb.name(), "TMPDIR=" + dir.file("tmp")}, log);
    ASSERT_TRUE(wait_until([&] { return is(centre(), 0xff0000); })) << read_file(log);
    const std::set<Window> windows = top_level_windows();

    std::filesystem::copy_file(FIXTURE_PLUGIN_DIR "faulty_crash_in_render.so", plugin,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(wait_until([&] { return read_file(log).find("Waiting for the next build\n") != std::string::npos; }))
        << read_file(log);
    const std::string said = "ERROR: The plugin '" + plugin + "' crashed (Segmentation fault) on frame 1 of this build ";
    EXPECT_NE(std::string::npos, read_file(log).find(said)) << read_file(log);
    ASSERT_TRUE(watch.running());
    EXPECT_EQ(windows, top_level_windows());

    build(0x0000ff, "blue", plugin);
    EXPECT_TRUE(wait_until([&] { return is(centre(), 0x0000ff); })) << read_file(log);
    EXPECT_EQ(0, watch.stop(SIGTERM)) << read_file(log);
    EXPECT_EQ(1u, count_of(read_file(log), "ERROR: ")) << read_file(log);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

// However the watch ends, it leaves no temporary files behind: here the
// plugin ends the process in render.
TEST_F(Watch, RemovesItsTemporaryFolderWhenThePluginEndsTheProcess)
{
    background_process watch({TRELLION_CHECK_BIN, "--watch", FIXTURE_PLUGIN_DIR "faulty_exit_in_render.so"},
                             {"SDL_VIDEODRIVER", "DISPLAY=" + xvfb.name(), "TMPDIR=" + dir.file("tmp")},
                             dir.file("watch.log"));
    EXPECT_EQ(0, watch.wait_for_exit(15s)) << read_file(dir.file("watch.log"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
}

} // namespace
