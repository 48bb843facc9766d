// stavelet, the default plugin: crafted frames rendered into off-screen
// surfaces and read back. The tests find the bars in the picture instead of
// knowing the layout: the background is the colour of the top-left corner,
// the floor is the lowest row that shows anything.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "plugin_render_support.h"
#include "synthetic_frames.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

struct span {
    int x0, x1; // columns [x0, x1)
    int centre() const { return (x0 + x1) / 2; }
};

struct bars_seen {
    int floor_y = -1;
    std::vector<span> bars;
};

bool is_background(const SDL_Surface *s, int x, int y)
{
    return pixel_at(s, x, y) == pixel_at(s, 0, 0);
}

bars_seen find_bars(const SDL_Surface *s)
{
    bars_seen seen;
    for (int y = s->h - 1; y >= s->h / 2 && seen.floor_y < 0; --y)
        for (int x = 0; x < s->w; ++x)
            if (!is_background(s, x, y)) {
                seen.floor_y = y;
                break;
            }
    if (seen.floor_y < 0)
        return seen;
    for (int x = 0; x < s->w; ++x) {
        if (is_background(s, x, seen.floor_y))
            continue;
        const int x0 = x;
        while (x < s->w && !is_background(s, x, seen.floor_y))
            ++x;
        seen.bars.push_back({x0, x});
    }
    return seen;
}

// Rows that are not background, from the floor up, without a gap.
int column_height(const SDL_Surface *s, int x, int floor_y)
{
    int n = 0;
    while (floor_y - n >= 0 && !is_background(s, x, floor_y - n))
        ++n;
    return n;
}

std::vector<float> frame_of(std::vector<float> bands, int samples, float sample = 0.0f)
{
    bands.resize(bands.size() + samples, sample);
    return bands;
}

class Stavelet : public ::testing::Test {
protected:
    loaded_plugin plugin{STAVELET_SO};
    void SetUp() override { ASSERT_TRUE(plugin.ok()); }
};

TEST_F(Stavelet, BarHeightsFollowTheBandsOnEverySurface)
{
    const std::vector<float> bands = {1.0f, 0.5f, 0.25f, 0.0f, 0.75f, 0.1f, 0.9f, 0.6f};
    const struct { int w, h; const surface_format &format; } cases[] = {
        {800, 600, surface_formats[0]},
        {1024, 768, surface_formats[2]},
        {640, 480, surface_formats[1]},
        {800, 600, surface_formats[3]},
    };
    // One plugin for all: each case is a change of surface, as a switch to
    // full screen would be.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format.name);
        SCOPED_TRACE(c.w);
        surface_ptr s = make_surface(c.w, c.h, c.format);
        ASSERT_TRUE(s);
        plugin.render(s.get(), frame_of(bands, 32), static_cast<uint32_t>(bands.size()));

        const bars_seen seen = find_bars(s.get());
        ASSERT_EQ(bands.size(), seen.bars.size());
        std::vector<int> heights;
        for (const span &bar : seen.bars)
            heights.push_back(column_height(s.get(), bar.centre(), seen.floor_y));
        // A silent band shows its cap alone; the others show bar plus cap.
        const int cap = heights[3];
        const int full = heights[0] - cap;
        EXPECT_GE(cap, 2);
        EXPECT_LE(cap, 8);
        EXPECT_GT(full, c.h / 2);
        for (size_t i = 0; i < bands.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(bands[i] * full, heights[i] - cap, 1.0);
        }

        // The cap is light, the gradient runs from green at the floor to red
        // at full height.
        const span loud = seen.bars[0];
        const rgb top = colour_at(s.get(), loud.centre(), seen.floor_y - heights[0] + 1);
        const rgb high = colour_at(s.get(), loud.centre(), seen.floor_y - full + 1);
        const rgb low = colour_at(s.get(), loud.centre(), seen.floor_y);
        EXPECT_GT(std::min({top.r, top.g, top.b}), 200);
        EXPECT_GT(high.r, 200);
        EXPECT_LT(high.g, 120);
        EXPECT_GT(low.g, low.r);
        EXPECT_GT(low.g, low.b);
    }
}

TEST_F(Stavelet, CapsRestOnThePeakThenFallOntoTheBars)
{
    surface_ptr s = make_surface(800, 600);
    const std::vector<float> loud = frame_of({1, 1, 1, 1}, 16), quiet = frame_of({0.2f, 0.2f, 0.2f, 0.2f}, 16);
    plugin.render(s.get(), loud, 4);
    const bars_seen seen = find_bars(s.get());
    ASSERT_EQ(4u, seen.bars.size());
    const int x = seen.bars[1].centre();
    const int full_with_cap = column_height(s.get(), x, seen.floor_y);

    plugin.render(s.get(), quiet, 4);
    const int bar = column_height(s.get(), x, seen.floor_y);
    EXPECT_LT(bar, full_with_cap / 3);
    // Between the fallen bar and the cap still at the peak: background.
    EXPECT_TRUE(is_background(s.get(), x, seen.floor_y - (bar + full_with_cap) / 2));
    EXPECT_FALSE(is_background(s.get(), x, seen.floor_y - full_with_cap + 1));

    for (int i = 0; i < 300; ++i)
        plugin.render(s.get(), quiet, 4);
    const int resting = column_height(s.get(), x, seen.floor_y);
    EXPECT_GT(resting, bar); // the cap sits on the bar again
    EXPECT_LT(resting, bar + 10);
    for (int y = seen.floor_y - full_with_cap - 10; y < seen.floor_y - resting; ++y)
        ASSERT_TRUE(is_background(s.get(), x, y)) << "row " << y;
}

TEST_F(Stavelet, WaveformIsALineThatFollowsTheSamples)
{
    surface_ptr s = make_surface(800, 600);
    // The topmost drawn row in a column, and how many rows follow it.
    auto line_at = [&](int x, int *thickness) {
        for (int y = 0; y < s->h / 2; ++y)
            if (!is_background(s.get(), x, y)) {
                int n = 0;
                while (!is_background(s.get(), x, y + n))
                    ++n;
                *thickness = n;
                return y;
            }
        return -1;
    };
    int rows[3], thickness = 0;
    const float samples[3] = {0.5f, 0.0f, -0.5f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(samples[i]);
        plugin.render(s.get(), frame_of({0, 0, 0, 0}, 64, samples[i]), 4);
        rows[i] = line_at(400, &thickness);
        ASSERT_GE(rows[i], 0);
        EXPECT_LE(thickness, 3); // the earlier lines are gone
        EXPECT_EQ(rows[i], line_at(100, &thickness));
        EXPECT_EQ(rows[i], line_at(700, &thickness));
        EXPECT_TRUE(is_background(s.get(), 400, rows[i] + thickness));
    }
    EXPECT_LT(rows[0], rows[1]);
    EXPECT_LT(rows[1], rows[2]);
    EXPECT_NEAR(rows[1] - rows[0], rows[2] - rows[1], 1);
    EXPECT_GT(rows[2] - rows[0], 50);
}

// A switch to full screen may keep the surface and only flip its
// SDL_FULLSCREEN flag; the new mode gets the whole picture.
TEST_F(Stavelet, RepaintsEverythingWhenTheSurfaceGoesFullScreen)
{
    surface_ptr s = make_surface(800, 600);
    const std::vector<float> frame = frame_of({0.5f, 0.7f}, 16);
    plugin.render(s.get(), frame, 2);
    const std::vector<Uint8> clean = picture(s.get());
    const auto scribble = [&] { SDL_Rect corner = {0, 0, 4, 4}; SDL_FillRect(s.get(), &corner, 0xffff); };

    scribble();
    plugin.render(s.get(), frame, 2); // nothing changed: nothing repainted
    EXPECT_NE(clean, picture(s.get()));
    for (const Uint32 flags : {s->flags | SDL_FULLSCREEN, s->flags & ~SDL_FULLSCREEN}) {
        scribble();
        s->flags = flags;
        plugin.render(s.get(), frame, 2);
        EXPECT_EQ(clean, picture(s.get()));
    }
}

// Only what changed is repainted frame by frame; the result must be the
// picture that a full repaint of the same state gives. The second instance
// gets a different surface every frame, which makes it repaint everything.
TEST_F(Stavelet, IncrementalDrawingMatchesAFullRepaint)
{
    loaded_plugin repainted(STAVELET_SO);
    ASSERT_TRUE(repainted.ok());
    surface_ptr incremental = make_surface(800, 600);
    surface_ptr full[2] = {make_surface(800, 600), make_surface(800, 600)};

    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    synthetic_frame frame;
    for (int i = 0; i < 400; ++i) {
        make_synthetic_frame(i, frame);
        if (i % 50 > 40) // bursts of noise: large jumps up and down
            for (float &v : frame.values)
                v = unit(random) * 2 - (&v - frame.values.data() < 64 ? 0.0f : 1.0f);
        if (i >= 200 && i < 260) { // fewer bands for a while
            frame.extra = 16;
        }
        if (i % 97 == 0)
            frame.values.clear();
        const int32_t count = static_cast<int32_t>(frame.values.size());
        const void *values = count ? frame.values.data() : nullptr;
        plugin.render(incremental.get(), count, values, frame.extra);
        repainted.render(full[i % 2].get(), count, values, frame.extra);
        if (i % 40 == 39) {
            SCOPED_TRACE(i);
            ASSERT_EQ(picture(full[i % 2].get()), picture(incremental.get()));
        }
    }
}

} // namespace
