// What every bundled plugin promises: a full descriptor, and no crash and
// no stray read or write for any frame or surface a viewer can hand it.
// Values are passed in buffers of exactly `count` floats, so that the
// sanitizer build catches a read past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hostile_frames.h"
#include "plugin_render_support.h"
#include "synthetic_frames.h"
#include "test_support.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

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

// Frames of version 2 whose sections hold what a broken producer might
// write; each is copied into a buffer of exactly its size.
struct v2_frame {
    std::vector<float> values;
    uint32_t extra;
};

std::vector<v2_frame> hostile_v2_frames()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t all = TRELLION_SECTION_STEREO_WAVE | TRELLION_SECTION_STEREO_BANDS |
                         TRELLION_SECTION_LOUDNESS | TRELLION_SECTION_BEAT;
    std::vector<v2_frame> frames;
    for (const float fill : {nan, inf, -inf, 1e30f, -1e30f, 0.0f}) {
        v2_sections s;
        s.sections = all;
        s.bands.assign(64, fill);
        s.wave.assign(256, fill);
        s.left_wave = s.right_wave = s.wave;
        s.left_bands = s.right_bands = s.bands;
        s.momentary = s.short_term = s.peak = s.strength = s.since_beat = fill;
        frames.push_back({compose_v2_frame(s), 64});
    }
    v2_sections empty; // every section, none of them with values
    empty.sections = all;
    frames.push_back({compose_v2_frame(empty), 0});
    v2_sections wide; // more bands and samples than any plugin shows
    wide.sections = all;
    wide.bands.assign(3000, 0.9f);
    wide.wave.assign(20000, -0.9f);
    frames.push_back({compose_v2_frame(wide), 3000});
    return frames;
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
    const std::vector<v2_frame> v2_frames = hostile_v2_frames();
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
            for (const auto &frame : v2_frames) {
                SCOPED_TRACE(::testing::Message() << "version 2, " << frame.values.size() << " values");
                std::unique_ptr<float[]> values(new float[frame.values.size()]);
                std::copy(frame.values.begin(), frame.values.end(), values.get());
                plugin.render(s.get(), static_cast<int32_t>(frame.values.size()), values.get(), frame.extra);
            }
        }
    }
}

// A switch to full screen keeps the surface and its pixels and flips
// SDL_FULLSCREEN in its flags, there and back: a plugin goes on from the
// picture it had, its history included.
TEST(BundledPlugins, KeepTheirPictureAcrossASwitchToFullScreen)
{
    const auto picture_after = [](const std::string &path, bool switching) {
        loaded_plugin plugin(path.c_str());
        surface_ptr s = make_surface(host_width, host_height);
        synthetic_frame frame;
        for (int i = 0; i < 62; ++i) {
            if (switching && i >= 60)
                s->flags ^= SDL_FULLSCREEN;
            make_synthetic_frame(i, frame);
            plugin.render(s.get(), frame.values, frame.extra);
        }
        return picture(s.get());
    };
    for (const std::string &path : bundled) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(picture_after(path, true) == picture_after(path, false));
    }
}

} // namespace
