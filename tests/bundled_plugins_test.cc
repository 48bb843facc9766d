// What every bundled plugin promises: a full descriptor, and no crash and
// no stray read or write for any frame or surface a viewer can hand it.
// Values are passed in buffers of exactly `count` floats, so that the
// sanitizer build catches a read past them. Also cascade's own picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostile_frames.h"
#include "plugin_render_support.h"
#include "test_support.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

// Every plugin the build bundles.
const std::vector<std::string> bundled = split_text(BUNDLED_PLUGIN_FILES, ':');

TEST(BundledPlugins, IncludeTheDefaultAndCascade)
{
    for (const char *file : {STAVELET_SO, CASCADE_SO}) {
        SCOPED_TRACE(file);
        EXPECT_NE(bundled.end(), std::find(bundled.begin(), bundled.end(), file));
    }
}

TEST(BundledPlugins, FillEveryText)
{
    for (const std::string &path : bundled) {
        SCOPED_TRACE(path);
        loaded_plugin plugin(path.c_str());
        ASSERT_TRUE(plugin.ok());
        const plugin_info *info = plugin.info();
        for (const char *text : {info->name, info->description, info->version, info->url}) {
            ASSERT_NE(nullptr, text);
            EXPECT_NE('\0', text[0]);
        }
        EXPECT_STREQ("the trellion developers", info->author);
        EXPECT_EQ(path.find(info->name) != std::string::npos, true);
    }
}

TEST(BundledPlugins, SurviveHostileFramesAndSurfaces)
{
    const struct { const char *what; int w, h; const surface_format &format; } surfaces[] = {
        {"window",        800,  600,  surface_formats[0]},
        {"one pixel",     1,    1,    surface_formats[0]},
        {"narrow",        3,    600,  surface_formats[0]},
        {"flat",          800,  2,    surface_formats[0]},
        {"small",         70,   70,   surface_formats[1]},
        {"full screen",   1920, 1080, surface_formats[2]},
        {"24-bit",        801,  601,  surface_formats[3]},
    };
    for (const std::string &path : bundled) {
        SCOPED_TRACE(path);
        loaded_plugin plugin(path.c_str());
        ASSERT_TRUE(plugin.ok());
        plugin.render(nullptr, 0, nullptr, 0);
        for (const auto &surface : surfaces) {
            SCOPED_TRACE(surface.what);
            surface_ptr s = make_surface(surface.w, surface.h, surface.format);
            ASSERT_TRUE(s);
            for (int i = 0; i < hostile_frame_count; ++i) {
                const hostile_frame &frame = hostile_frames[i];
                SCOPED_TRACE(frame.what);
                const auto values = make_hostile_values(frame);
                plugin.render(s.get(), frame.count, values.get(), frame.extra);
                plugin.render(nullptr, frame.count, values.get(), frame.extra);
            }
        }
    }
}

TEST(Cascade, NewestBandsAppearAtTheRightAndScrollLeft)
{
    loaded_plugin plugin(CASCADE_SO);
    ASSERT_TRUE(plugin.ok());
    surface_ptr s = make_surface(800, 600);
    std::vector<float> frame(8 + 16, 0.0f); // 8 bands, then the waveform
    frame[6] = 1.0f;                        // one loud high band
    plugin.render(s.get(), frame, 8);

    // Band 6 of 8 takes the rows 75 to 149 from the top.
    const Uint32 background = pixel_at(s.get(), 0, 0);
    const rgb loud = colour_at(s.get(), 799, 112);
    EXPECT_GT(loud.r + loud.g + loud.b, 600);
    EXPECT_EQ(background, pixel_at(s.get(), 799, 300));
    EXPECT_EQ(background, pixel_at(s.get(), 700, 112));

    // Two silent frames later the loud column has moved four columns left.
    std::fill(frame.begin(), frame.end(), 0.0f);
    plugin.render(s.get(), frame, 8);
    plugin.render(s.get(), frame, 8);
    EXPECT_NE(background, pixel_at(s.get(), 795, 112));
    EXPECT_EQ(background, pixel_at(s.get(), 799, 112));
    EXPECT_EQ(background, pixel_at(s.get(), 790, 112));
}

} // namespace
