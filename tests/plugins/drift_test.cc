// drift, the feedback picture: how much the picture changes from frame to
// frame, read back from an off-screen window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin_render_support.h"
#include "synthetic_frames.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

// The mean change of a colour component between two pictures, and the mean
// brightness of one, over every fourth pixel of every fourth row.
double mean_change(const SDL_Surface *a, const SDL_Surface *b)
{
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a->h; y += 4)
        for (int x = 0; x < a->w; x += 4, ++n) {
            const rgb p = colour_at(a, x, y), q = colour_at(b, x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * n);
}

double mean_brightness(const SDL_Surface *a)
{
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a->h; y += 4)
        for (int x = 0; x < a->w; x += 4, ++n) {
            const rgb p = colour_at(a, x, y);
            sum += p.r + p.g + p.b;
        }
    return sum / (3.0 * n);
}

std::vector<float> frame_at(int i, bool silent)
{
    synthetic_frame f;
    make_synthetic_frame(i, f);
    if (silent)
        std::fill(f.values.begin(), f.values.end(), 0.0f);
    return f.values;
}

// Silence settles into a calm picture that still shows something; music
// keeps it moving.
TEST(Drift, SilenceIsCalmAndMusicMoves)
{
    double change[2];
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silence" : "music");
        loaded_plugin plugin(DRIFT_SO);
        ASSERT_TRUE(plugin.ok());
        surface_ptr s = make_surface(800, 600, surface_formats[2]), before = make_surface(800, 600, surface_formats[2]);
        for (int i = 0; i < 240; ++i)
            plugin.render(s.get(), frame_at(i, silent), synthetic_bands);
        SDL_BlitSurface(s.get(), nullptr, before.get(), nullptr);
        plugin.render(s.get(), frame_at(240, silent), synthetic_bands);
        change[silent ? 0 : 1] = mean_change(before.get(), s.get());
        EXPECT_GT(mean_brightness(s.get()), 0.5);
    }
    EXPECT_LT(change[0], 0.5);
    EXPECT_GT(change[1], 4 * change[0]);
}

// A beat in the frame's beat section kicks the picture: the same frames
// with and without a beat part ways at the beat.
TEST(Drift, BeatsKickThePicture)
{
    surface_ptr with = make_surface(800, 600, surface_formats[2]), without = make_surface(800, 600, surface_formats[2]);
    loaded_plugin a(DRIFT_SO), b(DRIFT_SO);
    ASSERT_TRUE(a.ok() && b.ok());
    for (int i = 0; i < 130; ++i) {
        v2_sections s;
        s.sections = TRELLION_SECTION_BEAT;
        s.bands.assign(64, 0.4f);
        for (int k = 0; k < 256; ++k)
            s.wave.push_back(0.3f * static_cast<float>(std::sin(k * 0.2)));
        s.since_beat = 1.0f + i / 60.0f;
        const std::vector<float> steady = compose_v2_frame(s);
        s.strength = 1.0f;
        s.since_beat = 0.0f;
        const std::vector<float> beat = compose_v2_frame(s);
        a.render(with.get(), i == 120 ? beat : steady, 64);
        b.render(without.get(), steady, 64);
        if (i == 119) {
            ASSERT_LT(mean_change(with.get(), without.get()), 0.01);
        }
    }
    EXPECT_GT(mean_change(with.get(), without.get()), 1.0);
}

} // namespace
