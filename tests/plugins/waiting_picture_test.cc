// Every bundled plugin before its first frame, started as the viewer starts
// it: loaded before SDL's video, its window opened afterwards. The window's
// caption names it; the window's first event brings a quiet picture that
// says how to start the sound, and the first frame replaces it with exactly
// the picture the plugin draws without it. Headless with the dummy driver,
// and in the viewer's own window under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "plugin_render_support.h"
#include "synthetic_frames.h"
#include "test_support.h"
#include "viewer_under_x.h"

namespace {

const std::vector<std::string> bundled = split_text(BUNDLED_PLUGIN_FILES, ':');

std::string plugin_name(const std::string &path)
{
    const size_t name = path.rfind('/') + 1;
    return path.substr(name, path.size() - name - 3);
}

std::string caption()
{
    char *title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    return title ? title : "";
}

// The pixels of the rows [y0, y1) that differ from the top left corner's.
int drawn_in_rows(const SDL_Surface *screen, int y0, int y1)
{
    int drawn = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < screen->w; ++x)
            drawn += pixel_at(screen, x, y) != pixel_at(screen, 0, 0);
    return drawn;
}

// The plugin's picture of the first synthetic frame on a new screen.
std::vector<Uint8> first_frame(const hosted_plugin &plugin, SDL_Surface *screen)
{
    synthetic_frame frame;
    make_synthetic_frame(0, frame);
    plugin.render(screen, frame.values, frame.extra);
    return picture(screen);
}

TEST(WaitingPicture, ShowsFromTheWindowsFirstEventUntilTheFirstFrame)
{
    for (const std::string &path : bundled) {
        SCOPED_TRACE(path);
        ASSERT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
        std::vector<Uint8> after_waiting, without_waiting;
        {
            loaded_plugin plugin(path.c_str());
            EXPECT_EQ("trellion \xc2\xb7 " + plugin_name(path), caption());
            headless_sdl sdl;
            ASSERT_TRUE(sdl.started()) << SDL_GetError();
            SDL_Surface *screen = open_host_screen();
            ASSERT_TRUE(screen) << SDL_GetError();
            SDL_FillRect(screen, nullptr, 0); // SDL leaves a new screen's pixels as they were
            SDL_WarpMouse(10, 10);            // the pointer enters the window
            const rgb background = colour_at(screen, 0, 0);
            EXPECT_TRUE(background.b > background.r && background.b < 40) << int(background.b);
            // Two lines of text in the middle of the window, nothing elsewhere.
            EXPECT_GT(drawn_in_rows(screen, 280, 300), 200);
            EXPECT_GT(drawn_in_rows(screen, 310, 320), 100);
            EXPECT_EQ(0, drawn_in_rows(screen, 0, 270) + drawn_in_rows(screen, 330, 600));
            after_waiting = first_frame(plugin, screen);
            EXPECT_EQ(nullptr, SDL_GetEventFilter());
            SDL_WarpMouse(20, 20);
            EXPECT_TRUE(after_waiting == picture(screen));
        }
        headless_sdl sdl;
        loaded_plugin plugin(path.c_str());
        without_waiting = first_frame(plugin, open_host_screen());
        EXPECT_TRUE(after_waiting == without_waiting);
    }
}

// The filter lives in the plugin's library: it goes when the library goes,
// and a plugin loaded where SDL runs already (a tool, a test) sets none.
TEST(WaitingPicture, LeavesNoFilterBehind)
{
    for (const std::string &path : bundled) {
        SCOPED_TRACE(path);
        {
            loaded_plugin plugin(path.c_str());
            EXPECT_NE(nullptr, SDL_GetEventFilter());
        }
        EXPECT_EQ(nullptr, SDL_GetEventFilter());
        headless_sdl sdl;
        loaded_plugin plugin(path.c_str());
        EXPECT_EQ(nullptr, SDL_GetEventFilter());
        EXPECT_EQ("trellion \xc2\xb7 " + plugin_name(path), caption());
    }
}

// The viewer's window under Xvfb with nothing writing into the FIFO.
class WaitingWindow : public testing::TestWithParam<std::string> {};

TEST_P(WaitingWindow, NamesThePluginAndSaysHowToStartTheSound)
{
    if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    scoped_temp_dir home;
    virtual_display xvfb(home.file("xvfb.log"));
    ASSERT_FALSE(xvfb.name().empty()) << read_file(home.file("xvfb.log"));
    viewer_session viewer(xvfb.name(), home, GetParam(), {});
    ASSERT_TRUE(viewer.ready()) << viewer.log();

    const process_result name = run_process(
        {"/usr/bin/env", "xdotool", "search", "--name", "trellion", "getwindowname"}, {"DISPLAY=" + xvfb.name()});
    EXPECT_EQ("trellion \xc2\xb7 " + plugin_name(GetParam()) + "\n", name.out) << name.err;

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const screenshot waiting = viewer.window_shot();
    ASSERT_EQ(800, waiting.w);
    const auto drawn = [&](const screenshot &shot, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < shot.w; ++x)
                n += std::memcmp(shot.at(x, y), shot.at(0, 0), 3) != 0;
        return n;
    };
    EXPECT_NE(0, waiting.at(0, 0)[2]); // not SDL's black
    EXPECT_GT(drawn(waiting, 280, 300), 200);
    EXPECT_GT(drawn(waiting, 310, 320), 100);

    viewer.send_frames(0, 10);
    EXPECT_FALSE(viewer.window_shot() == waiting);
    EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
}

INSTANTIATE_TEST_SUITE_P(BundledPlugins, WaitingWindow, testing::ValuesIn(bundled),
                         [](const testing::TestParamInfo<std::string> &info) {
                             return plugin_name(info.param);
                         });

} // namespace
