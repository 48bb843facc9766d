// Full screen under Xvfb at 1920x1080, with a small window manager (openbox)
// and without one. 'f' shows the whole picture, scaled to 1440x1080 between
// black bars, with stavelet's bars where the window's bars are, scaled; 'f'
// again gives the 800x600 window back where it was, with the picture it
// had. The fast present and SDL's own show the same pixels throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "viewer_under_x.h"

namespace {

struct span {
    int x0, x1; // columns [x0, x1)
};

// The runs of row y, within columns [from, to), that differ from `background`.
std::vector<span> runs_on_row(const screenshot &shot, int y, const unsigned char *background, int from,
                              int to)
{
    std::vector<span> runs;
    for (int x = from; x < to; ++x) {
        if (std::memcmp(shot.at(x, y), background, 3) == 0)
            continue;
        const int start = x;
        while (x < to && std::memcmp(shot.at(x, y), background, 3) != 0)
            ++x;
        runs.push_back({start, x});
    }
    return runs;
}

// The smallest rectangle holding every pixel that is not black.
struct box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

box not_black(const screenshot &shot)
{
    box b{shot.w, shot.h, 0, 0};
    const unsigned char black[3] = {0, 0, 0};
    for (int y = 0; y < shot.h; ++y)
        for (const span &s : runs_on_row(shot, y, black, 0, shot.w)) {
            b = {std::min(b.x0, s.x0), std::min(b.y0, y), std::max(b.x1, s.x1), std::max(b.y1, y + 1)};
        }
    return b;
}

class FullScreen : public testing::TestWithParam<bool> {
protected:
    scoped_temp_dir home;
    std::unique_ptr<virtual_display> xvfb;
    std::unique_ptr<background_process> window_manager;

    void SetUp() override
    {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
        if (GetParam() && !on_path("openbox"))
            GTEST_SKIP() << "needs openbox";
        xvfb = std::make_unique<virtual_display>(home.file("xvfb.log"), "1920x1080x24");
        ASSERT_FALSE(xvfb->name().empty()) << read_file(home.file("xvfb.log"));
        if (GetParam()) {
            window_manager = start_window_manager(xvfb->name(), home.file("openbox.log"));
            ASSERT_TRUE(window_manager) << read_file(home.file("openbox.log"));
        }
    }
};

TEST_P(FullScreen, ShowsTheWholePictureLetterboxedAndGivesTheWindowBack)
{
    struct pictures {
        screenshot window, full_screen, window_again;
    };
    const auto run = [&](const std::vector<std::string> &env) {
        pictures p;
        viewer_session viewer(xvfb->name(), home, STAVELET_SO, env);
        EXPECT_TRUE(viewer.ready()) << viewer.log();
        if (!viewer.ready())
            return p;
        viewer.send_frames(0, 60);
        p.window = viewer.window_shot();
        // No frames from here on: the picture must come back whole on its own.
        viewer.press("f");
        EXPECT_EQ(1920, viewer.size().w);
        EXPECT_EQ(1080, viewer.size().h);
        p.full_screen = viewer.shot();
        viewer.press("f");
        EXPECT_EQ(800, viewer.size().w);
        EXPECT_EQ(600, viewer.size().h);
        p.window_again = viewer.window_shot();
        EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
        return p;
    };
    const pictures fast = run({});
    const pictures sdl = run({"TRELLION_FAST_PRESENT=0"});
    ASSERT_EQ(800, fast.window.w);
    ASSERT_EQ(1920, fast.full_screen.w);

    // 800x600 scaled by 1.8 fills the height, centred between black bars.
    const box picture = not_black(fast.full_screen);
    EXPECT_EQ(240, picture.x0);
    EXPECT_EQ(0, picture.y0);
    EXPECT_EQ(1680, picture.x1);
    EXPECT_EQ(1080, picture.y1);

    // stavelet's bars just above its floor (row 580 of 600), in the window
    // and scaled: as many, each where the window's is, scaled.
    const std::vector<span> bars = runs_on_row(fast.window, 577, fast.window.at(0, 0), 0, 800);
    const std::vector<span> scaled =
        runs_on_row(fast.full_screen, 1039, fast.full_screen.at(240, 0), picture.x0, picture.x1);
    ASSERT_GT(bars.size(), 32u);
    ASSERT_EQ(bars.size(), scaled.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_NEAR(240 + 1.8 * bars[i].x0, scaled[i].x0, 2);
        EXPECT_NEAR(240 + 1.8 * bars[i].x1, scaled[i].x1, 2);
    }

    EXPECT_TRUE(fast.window_again == fast.window);
    EXPECT_TRUE(fast.window == sdl.window);
    EXPECT_TRUE(fast.full_screen == sdl.full_screen);
    EXPECT_TRUE(fast.window_again == sdl.window_again);
}

// 'f' twice puts a window that is away from the corner back where it was.
TEST_P(FullScreen, PutsTheWindowBackWhereItWas)
{
    viewer_session viewer(xvfb->name(), home, STAVELET_SO, {});
    ASSERT_TRUE(viewer.ready()) << viewer.log();
    viewer.send_frames(0, 10);
    viewer.move_to(300, 200);
    const window_position before = viewer.position();
    ASSERT_GT(before.x, 0);
    ASSERT_GT(before.y, 0);
    viewer.press("f");
    EXPECT_EQ(0, viewer.position().x);
    EXPECT_EQ(0, viewer.position().y);
    EXPECT_EQ(1920, viewer.size().w);
    viewer.press("f");
    EXPECT_EQ(before.x, viewer.position().x);
    EXPECT_EQ(before.y, viewer.position().y);
    EXPECT_EQ(800, viewer.size().w);
    EXPECT_EQ(600, viewer.size().h);
    EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
}

// A burst of 'f' toggles once for each press, whatever the window manager
// (or its absence) does meanwhile: an even count ends in the window where it
// was, an odd one in full screen. The keys are answered as they come, so a
// 'q' after the burst ends the viewer at once.
TEST_P(FullScreen, EveryPressOfABurstTogglesOnce)
{
    for (const int presses : {100, 101}) {
        SCOPED_TRACE(std::to_string(presses) + " presses");
        viewer_session viewer(xvfb->name(), home, STAVELET_SO, {});
        ASSERT_TRUE(viewer.ready()) << viewer.log();
        viewer.send_frames(0, 5);
        const window_position before = viewer.position();
        viewer.press_burst("f", presses);
        ASSERT_TRUE(viewer.wait_until_still(std::chrono::milliseconds(500), std::chrono::seconds(30)));
        const bool full_screen = presses % 2 == 1;
        EXPECT_EQ(full_screen ? 1920 : 800, viewer.size().w);
        EXPECT_EQ(full_screen ? 1080 : 600, viewer.size().h);
        EXPECT_EQ(full_screen ? 0 : before.x, viewer.position().x);
        EXPECT_EQ(full_screen ? 0 : before.y, viewer.position().y);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, viewer.quit(std::chrono::seconds(5)));
        // Generous for a loaded machine: a blocked viewer took seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FullScreen, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "openbox" : "none";
                         });

} // namespace
