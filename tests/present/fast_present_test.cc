// The fast present under Xvfb at 1920x1080. Every bundled plugin shows the
// same picture with it and without it (TRELLION_FAST_PRESENT=0): after the
// same frames, after 'f' twice and after an expose. What reaches the X
// server tells the paths apart, as the DAMAGE extension reports every put
// into the window: the fast present puts what stavelet's updated
// rectangles reach alone, in the window and scaled in full screen, and what
// it leaves to SDL (a scaled window, nearest-neighbour scaling) gets SDL's
// whole-window puts and the same picture.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "viewer_under_x.h"

namespace {

using namespace std::chrono_literals;

const char *const screen_size = "1920x1080x24";

std::vector<std::string> bundled_plugins()
{
    std::vector<std::string> paths;
    std::istringstream list(BUNDLED_PLUGINS);
    for (std::string path; std::getline(list, path, ':');)
        paths.push_back(path);
    return paths;
}

std::string plugin_name(const std::string &path)
{
    const std::string file = path.substr(path.rfind('/') + 1);
    return file.substr(0, file.find('.'));
}

class FastPresent : public testing::Test {
protected:
    scoped_temp_dir home;
    std::unique_ptr<virtual_display> xvfb;

    void SetUp() override
    {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
        xvfb = std::make_unique<virtual_display>(home.file("xvfb.log"), screen_size);
        ASSERT_FALSE(xvfb->name().empty()) << read_file(home.file("xvfb.log"));
    }
};

class IdenticalPictures : public FastPresent, public testing::WithParamInterface<std::string> {};

// The pictures of one run: after frames, after 'f' twice (frames in full
// screen and after), after an expose.
struct pictures {
    screenshot frames, full_screen_twice, exposed;
};

TEST_P(IdenticalPictures, WithAndWithoutTheFastPresent)
{
    const auto run = [&](const std::vector<std::string> &env) {
        pictures p;
        viewer_session viewer(xvfb->name(), home, GetParam(), env);
        EXPECT_TRUE(viewer.ready()) << viewer.log();
        if (!viewer.ready())
            return p;
        viewer.send_frames(0, 60);
        p.frames = viewer.shot();
        viewer.press("f");
        viewer.send_frames(60, 30);
        viewer.press("f");
        viewer.send_frames(90, 30);
        p.full_screen_twice = viewer.shot();
        viewer.cover_and_uncover();
        std::this_thread::sleep_for(400ms);
        p.exposed = viewer.shot();
        EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
        return p;
    };
    const pictures fast = run({});
    const pictures sdl = run({"TRELLION_FAST_PRESENT=0"});
    ASSERT_GT(fast.frames.w, 0);
    EXPECT_TRUE(fast.frames == sdl.frames);
    EXPECT_TRUE(fast.full_screen_twice == sdl.full_screen_twice);
    EXPECT_TRUE(fast.exposed == sdl.exposed);
    // The expose is repaired on both paths: nothing changed but the cover.
    EXPECT_TRUE(fast.exposed == fast.full_screen_twice);
    EXPECT_TRUE(sdl.exposed == sdl.full_screen_twice);
}

INSTANTIATE_TEST_SUITE_P(BundledPlugins, IdenticalPictures, testing::ValuesIn(bundled_plugins()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             return plugin_name(info.param);
                         });

// stavelet updates a few rectangles a frame: the fast present puts what they
// reach alone, unscaled or scaled; SDL's own present, and every case the
// fast present leaves to it, put the whole window. The pictures agree
// either way.
TEST_F(FastPresent, PutsTheUpdatedRectanglesAloneOrLeavesTheWholeWindowToSdl)
{
    const struct {
        const char *name;
        std::vector<std::string> env;
        bool full_screen;
        bool fast; // whether the fast present takes this case
    } cases[] = {
        {"window", {}, false, true},
        {"full screen, scaled", {}, true, true},
        {"scaled window", {"SDL12COMPAT_WINDOW_SCALING=1.5"}, false, false},
        {"full screen, nearest-neighbour scaling", {"SDL12COMPAT_SCALE_METHOD=nearest"}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool fast_present, puts_seen &seen) {
            std::vector<std::string> env = c.env;
            if (!fast_present)
                env.push_back("TRELLION_FAST_PRESENT=0");
            viewer_session viewer(xvfb->name(), home, STAVELET_SO, env);
            EXPECT_TRUE(viewer.ready()) << viewer.log();
            if (!viewer.ready())
                return screenshot{};
            if (c.full_screen)
                viewer.press("f");
            viewer.send_frames(0, 20); // the first pictures are whole
            viewer.take_puts();
            viewer.send_frames(20, 40);
            seen = viewer.take_puts();
            return viewer.shot();
        };
        puts_seen fast, sdl;
        const screenshot fast_shot = run(true, fast);
        const screenshot sdl_shot = run(false, sdl);
        ASSERT_GT(fast_shot.w, 0);
        EXPECT_TRUE(fast_shot == sdl_shot);
        // SDL presents at most once per 15 ms, so how many of the 20 frames
        // it puts depends on the machine's load; that it puts only whole
        // windows does not.
        EXPECT_GT(sdl.whole, 0);
        EXPECT_EQ(0, sdl.partial);
        if (c.fast) {
            EXPECT_EQ(0, fast.whole);
            EXPECT_GE(fast.partial, 40);
        } else {
            EXPECT_GT(fast.whole, 0);
            EXPECT_EQ(0, fast.partial);
        }
    }
}

} // namespace
