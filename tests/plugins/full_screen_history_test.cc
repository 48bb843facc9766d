// Every bundled plugin in the viewer's window under Xvfb, through a switch to
// full screen and back with a frame in each mode: the window then shows what
// it would have shown without the switch, the plugin's history included
// (cascade's scrolled columns, drift's trails, phosphor's glow).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "viewer_under_x.h"

namespace {

class FullScreenHistory : public testing::TestWithParam<const char *> {
protected:
    scoped_temp_dir home;
    std::unique_ptr<virtual_display> xvfb;

    void SetUp() override
    {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
        xvfb = std::make_unique<virtual_display>(home.file("xvfb.log"), "1280x1024x24");
        ASSERT_FALSE(xvfb->name().empty()) << read_file(home.file("xvfb.log"));
    }

    // The window after 60 frames and two more, each of these after a press
    // of 'f' when `switching`: the first in full screen, the second back in
    // the window.
    screenshot window_after(bool switching)
    {
        viewer_session viewer(xvfb->name(), home, GetParam(), {});
        EXPECT_TRUE(viewer.ready()) << viewer.log();
        if (!viewer.ready())
            return {};
        viewer.send_frames(0, 60);
        for (int i = 0; i < 2; ++i) {
            if (switching)
                viewer.press("f");
            viewer.send_frames(60 + i, 1);
        }
        EXPECT_EQ(800, viewer.size().w);
        EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
        return viewer.window_shot();
    }
};

TEST_P(FullScreenHistory, SwitchingThereAndBackKeepsThePicture)
{
    const screenshot switched = window_after(true);
    const screenshot straight = window_after(false);
    ASSERT_EQ(800, straight.w);
    EXPECT_TRUE(switched == straight);
}

INSTANTIATE_TEST_SUITE_P(BundledPlugins, FullScreenHistory,
                         testing::Values(STAVELET_SO, CASCADE_SO, PHOSPHOR_SO, LOUDNESS_SO, DRIFT_SO),
                         [](const testing::TestParamInfo<const char *> &info) {
                             const std::string path = info.param;
                             const size_t name = path.rfind('/') + 1;
                             return path.substr(name, path.size() - name - 3);
                         });

} // namespace
