// stavelet, the default plugin: crafted frames rendered into off-screen
// surfaces and read back. The tests find the bars in the picture instead of
// knowing the layout: the background is the colour of a row's first column,
// the floor is the lowest row crossed by many bar-wide runs of colour.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "plugin_render_support.h"
#include "synthetic_frames.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

// What the plugin brings to the screen, recorded by the definitions of
// SDL_UpdateRects and SDL_UpdateRect below, which this executable exports
// in place of SDL's (the surfaces here are off screen, so SDL's do nothing).
struct updates {
    std::vector<SDL_Rect> rects;
    bool whole = false;
};
updates updated;

} // namespace

extern "C" void SDL_UpdateRects(SDL_Surface *, int count, SDL_Rect *rects)
{
    updated.rects.insert(updated.rects.end(), rects, rects + count);
}

extern "C" void SDL_UpdateRect(SDL_Surface *, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    if (x == 0 && y == 0 && w == 0 && h == 0)
        updated.whole = true;
    else
        updated.rects.push_back({static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                                 static_cast<Uint16>(h)});
}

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
    return pixel_at(s, x, y) == pixel_at(s, 0, y);
}

// Runs of at least 4 columns that are not background in row y; the labels
// under the bars are drawn in thinner strokes.
std::vector<span> runs_in_row(const SDL_Surface *s, int y)
{
    std::vector<span> runs;
    for (int x = 0; x < s->w; ++x) {
        if (is_background(s, x, y))
            continue;
        const int x0 = x;
        while (x < s->w && !is_background(s, x, y))
            ++x;
        if (x - x0 >= 4)
            runs.push_back({x0, x});
    }
    return runs;
}

bars_seen find_bars(const SDL_Surface *s, size_t at_least = 4)
{
    bars_seen seen;
    for (int y = s->h - 1; y >= s->h / 2; --y) {
        std::vector<span> runs = runs_in_row(s, y);
        if (runs.size() >= at_least) {
            seen.floor_y = y;
            seen.bars = runs;
            break;
        }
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

// 64 bands in eight groups of eight equal bands.
std::vector<float> grouped_bands(const std::vector<float> &groups)
{
    std::vector<float> bands;
    for (float g : groups)
        bands.insert(bands.end(), 8, g);
    return bands;
}

class Stavelet : public ::testing::Test {
protected:
    loaded_plugin plugin{STAVELET_SO};
    void SetUp() override { ASSERT_TRUE(plugin.ok()); }

    // Bars move towards their bands over a few frames; this settles them.
    void settle(SDL_Surface *s, const std::vector<float> &frame, uint32_t bands, int frames = 60)
    {
        for (int i = 0; i < frames; ++i)
            plugin.render(s, frame, bands);
    }
};

TEST_F(Stavelet, BarHeightsFollowTheBandsOnEverySurface)
{
    const std::vector<float> groups = {1.0f, 0.5f, 0.25f, 0.0f, 0.75f, 0.1f, 0.9f, 0.6f};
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
        settle(s.get(), frame_of(grouped_bands(groups), 32), 64);

        const bars_seen seen = find_bars(s.get(), 32);
        ASSERT_EQ(64u, seen.bars.size());
        // The middle bars of each group, whose neighbours are equal.
        std::vector<int> heights;
        for (size_t g = 0; g < groups.size(); ++g)
            heights.push_back(column_height(s.get(), seen.bars[8 * g + 4].centre(), seen.floor_y));
        // A silent band shows its cap alone; the others show bar plus cap.
        const int cap = heights[3];
        const int full = heights[0] - cap;
        EXPECT_GE(cap, 2);
        EXPECT_LE(cap, 8);
        EXPECT_GT(full, c.h / 2);
        for (size_t g = 0; g < groups.size(); ++g) {
            SCOPED_TRACE(g);
            EXPECT_NEAR(groups[g] * full, heights[g] - cap, 1.0);
        }

        // The cap is light, the gradient runs from green at the floor to red
        // at full height.
        const span loud = seen.bars[4];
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

// A bar rises within a few frames and sinks over more; it never jumps to
// the new value at once, and it arrives at it.
TEST_F(Stavelet, BarsMoveSmoothly)
{
    surface_ptr s = make_surface(800, 600);
    const std::vector<float> silent = frame_of({0, 0, 0, 0}, 16), loud = frame_of({1, 1, 1, 1}, 16);
    settle(s.get(), silent, 4);
    const bars_seen seen = find_bars(s.get());
    ASSERT_EQ(4u, seen.bars.size());
    const int x = seen.bars[1].centre(), cap = column_height(s.get(), x, seen.floor_y);

    std::vector<int> rising;
    for (int i = 0; i < 20; ++i) {
        plugin.render(s.get(), loud, 4);
        rising.push_back(column_height(s.get(), x, seen.floor_y) - cap);
    }
    const int full = rising.back();
    EXPECT_GT(full, 300);
    EXPECT_LT(rising[0], full * 3 / 4);
    EXPECT_EQ(full, rising[8]);
    for (size_t i = 1; i < rising.size(); ++i)
        EXPECT_GE(rising[i], rising[i - 1]) << i;

    // Sinking: the bar alone, found under the cap that still rests on top.
    std::vector<int> sinking;
    for (int i = 0; i < 40; ++i) {
        plugin.render(s.get(), silent, 4);
        int bar = 0;
        while (!is_background(s.get(), x, seen.floor_y - bar))
            ++bar;
        sinking.push_back(bar);
    }
    EXPECT_GT(sinking[0], full / 2);
    for (size_t i = 1; i < sinking.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(sinking[i], sinking[i - 1]);
        EXPECT_LT(sinking[i - 1] - sinking[i], full / 3);
    }
    EXPECT_LE(sinking.back(), cap);
}

TEST_F(Stavelet, CapsRestOnThePeakThenFallOntoTheBars)
{
    surface_ptr s = make_surface(800, 600);
    const std::vector<float> loud = frame_of({1, 1, 1, 1}, 16), quiet = frame_of({0.2f, 0.2f, 0.2f, 0.2f}, 16);
    settle(s.get(), loud, 4);
    const bars_seen seen = find_bars(s.get());
    ASSERT_EQ(4u, seen.bars.size());
    const int x = seen.bars[1].centre();
    const int full_with_cap = column_height(s.get(), x, seen.floor_y);

    settle(s.get(), quiet, 4, 10);
    const int bar = column_height(s.get(), x, seen.floor_y);
    EXPECT_LT(bar, full_with_cap / 2);
    // Between the fallen bar and the cap still at the peak: background.
    EXPECT_TRUE(is_background(s.get(), x, seen.floor_y - (bar + full_with_cap) / 2));
    EXPECT_FALSE(is_background(s.get(), x, seen.floor_y - full_with_cap + 1));

    settle(s.get(), quiet, 4, 300);
    const int resting = column_height(s.get(), x, seen.floor_y);
    EXPECT_GT(resting, full_with_cap / 5); // the bar stands at 0.2, the cap on it
    EXPECT_LT(resting, full_with_cap / 5 + 10);
    for (int y = seen.floor_y - full_with_cap - 10; y < seen.floor_y - resting; ++y)
        ASSERT_TRUE(is_background(s.get(), x, y)) << "row " << y;
}

// The waveform's line is its brightest colour; this finds its topmost row.
int wave_line_top(const SDL_Surface *s, int x)
{
    for (int y = 0; y < s->h / 3; ++y) {
        const rgb c = colour_at(s, x, y);
        if (c.b > 200 && c.g > 150)
            return y;
    }
    return -1;
}

TEST_F(Stavelet, WaveformIsALineThatFollowsTheSamples)
{
    surface_ptr s = make_surface(800, 600);
    int rows[3];
    const float samples[3] = {0.5f, 0.0f, -0.5f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(samples[i]);
        settle(s.get(), frame_of({0, 0, 0, 0}, 64, samples[i]), 4, 5);
        rows[i] = wave_line_top(s.get(), 400);
        ASSERT_GE(rows[i], 0);
        EXPECT_EQ(rows[i], wave_line_top(s.get(), 100));
        EXPECT_EQ(rows[i], wave_line_top(s.get(), 700));
    }
    EXPECT_LT(rows[0], rows[1]);
    EXPECT_LT(rows[1], rows[2]);
    EXPECT_NEAR(rows[1] - rows[0], rows[2] - rows[1], 2);
    EXPECT_GT(rows[2] - rows[0], 80);
}

// The waveform is gained: a sine at -50 dBFS swings about as far as one at
// full scale, while silence stays a flat line.
TEST_F(Stavelet, QuietWaveformsAreGainedAndSilenceIsFlat)
{
    const struct { const char *what; float amplitude; int min_swing, max_swing; } cases[] = {
        {"full scale", 1.0f, 90, 140},
        {"-50 dBFS", 0.00316f, 90, 140},
        {"silence", 0.0f, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_plugin fresh(STAVELET_SO);
        surface_ptr s = make_surface(800, 600);
        std::vector<float> frame(4, 0.0f);
        for (int i = 0; i < 256; ++i)
            frame.push_back(c.amplitude * static_cast<float>(std::sin(i * 0.15)));
        for (int i = 0; i < 60; ++i)
            fresh.render(s.get(), frame, 4);
        int top = s->h, bottom = -1;
        for (int x = 20; x < 780; ++x) {
            const int y = wave_line_top(s.get(), x);
            ASSERT_GE(y, 0) << x;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        EXPECT_GE(bottom - top, c.min_swing);
        EXPECT_LE(bottom - top, c.max_swing);
    }
}

// A held tone stands still: each frame shows the tone from a rising zero
// crossing, so frames whose samples start at other phases draw the same
// line, starting from the middle upwards.
TEST_F(Stavelet, AHeldToneStandsStill)
{
    surface_ptr s = make_surface(800, 600);
    const double step = 2 * M_PI * 1000 / 44100; // 1 kHz; a frame is 735 samples further on
    auto frame_at = [&](int n) {
        std::vector<float> frame(4, 0.0f);
        for (int i = 0; i < 256; ++i)
            frame.push_back(0.8f * static_cast<float>(std::sin((n * 735 + i) * step)));
        return frame;
    };
    for (int n = 0; n < 30; ++n)
        plugin.render(s.get(), frame_at(n), 4);
    const int strip_rows = 130; // the waveform's strip and then some
    auto strip = [&] {
        std::vector<Uint32> pixels;
        for (int y = 0; y < strip_rows; ++y)
            for (int x = 0; x < s->w; ++x)
                pixels.push_back(pixel_at(s.get(), x, y));
        return pixels;
    };
    std::vector<Uint32> before = strip();
    for (int n = 30; n < 40; ++n) {
        SCOPED_TRACE(n);
        plugin.render(s.get(), frame_at(n), 4);
        const std::vector<Uint32> after = strip();
        int changed = 0;
        for (std::size_t p = 0; p < after.size(); ++p)
            changed += after[p] != before[p];
        EXPECT_LT(changed, s->w * strip_rows / 50) << "pixels of the strip that changed";
        before = after;
    }
    const int first = 20; // the strip's first column at 800 wide
    EXPECT_GT(wave_line_top(s.get(), first + 4), wave_line_top(s.get(), first + 30))
        << "the line rises from the left edge";
}

// With left and right bands the bars are a mirror: the left channel to the
// left of the middle, the right one to the right, low frequencies inside.
TEST_F(Stavelet, StereoBandsMakeAMirror)
{
    std::vector<float> ramp(64);
    for (int k = 0; k < 64; ++k)
        ramp[k] = 0.1f + 0.8f * k / 63;
    const struct { const char *what; float left_gain, right_gain; } cases[] = {
        {"both channels alike", 1.0f, 1.0f},
        {"left louder", 1.0f, 0.3f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_plugin fresh(STAVELET_SO);
        surface_ptr s = make_surface(800, 600);
        v2_sections sections;
        sections.sections = TRELLION_SECTION_STEREO_BANDS | TRELLION_SECTION_STEREO_WAVE;
        sections.bands = ramp;
        sections.wave.assign(256, 0.0f);
        for (float v : ramp) {
            sections.left_bands.push_back(v * c.left_gain);
            sections.right_bands.push_back(v * c.right_gain);
        }
        const std::vector<float> frame = compose_v2_frame(sections);
        for (int i = 0; i < 60; ++i)
            fresh.render(s.get(), frame, 64);

        const bars_seen seen = find_bars(s.get(), 64);
        ASSERT_EQ(128u, seen.bars.size());
        // Highest bands outermost: the outer bars are the tallest ones.
        const int outer_left = column_height(s.get(), seen.bars.front().centre(), seen.floor_y);
        const int inner_left = column_height(s.get(), seen.bars[63].centre(), seen.floor_y);
        const int outer_right = column_height(s.get(), seen.bars.back().centre(), seen.floor_y);
        EXPECT_GT(outer_left, 3 * inner_left);
        if (c.left_gain == c.right_gain) {
            EXPECT_EQ(outer_left, outer_right);
            // Everything above the axis is its own mirror image.
            for (int y = 0; y <= seen.floor_y; ++y)
                for (int x = 0; x < s->w / 2; ++x)
                    ASSERT_EQ(pixel_at(s.get(), x, y), pixel_at(s.get(), s->w - 1 - x, y))
                        << "column " << x << ", row " << y;
        } else {
            EXPECT_GT(outer_left, 2 * outer_right);
        }
    }
}

// The frequency axis: its three long ticks (100 Hz, 1 kHz, 10 kHz) stand
// under the bars of the bands that hold those frequencies in quillet's
// default layout (even bass bands, then log spacing), in the plain picture
// and on both halves of the mirror.
TEST_F(Stavelet, AxisTicksStandUnderTheBandsOfTheirFrequencies)
{
    const double hz[3] = {100, 1000, 10000};
    const struct { const char *what; int bands; bool mirror; } cases[] = {
        {"64 bands", 64, false},
        {"64 bands, mirror", 64, true},
        {"16 bands", 16, false},
        {"100 bands", 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_plugin fresh(STAVELET_SO);
        surface_ptr s = make_surface(800, 600);
        v2_sections sections;
        sections.sections = c.mirror ? TRELLION_SECTION_STEREO_BANDS : 0;
        sections.bands.assign(c.bands, 0.5f);
        sections.left_bands = sections.right_bands = sections.bands;
        sections.wave.assign(16, 0.0f);
        fresh.render(s.get(), compose_v2_frame(sections), c.bands);
        const bars_seen seen = find_bars(s.get(), c.bands / 2);
        const size_t per_channel = static_cast<size_t>(c.bands);
        ASSERT_EQ(c.mirror ? 2 * per_channel : per_channel, seen.bars.size());

        // The band of the bar over column x: left of the middle the mirror's
        // bars run from high to low.
        const auto band_over = [&](int x) {
            for (size_t k = 0; k < seen.bars.size(); ++k)
                if (x >= seen.bars[k].x0 && x < seen.bars[k].x1)
                    return static_cast<int>(!c.mirror ? k : k < per_channel ? per_channel - 1 - k : k - per_channel);
            return -1;
        };
        std::vector<int> want;
        for (double f : hz)
            want.push_back(static_cast<int>(trellion_band_position(c.bands, f, TRELLION_BANDS_LOW_HZ,
                                                                   TRELLION_BANDS_HIGH_HZ,
                                                                   TRELLION_BANDS_MIN_WIDTH_HZ)));
        if (c.mirror)
            want.insert(want.begin(), want.rbegin(), want.rend());

        // Only the long ticks reach four rows below the floor's axis line.
        std::vector<int> seen_bands;
        for (int x = 0; x < s->w; ++x)
            if (!is_background(s.get(), x, seen.floor_y + 6))
                seen_bands.push_back(band_over(x));
        EXPECT_EQ(want, seen_bands);
    }
}

// A switch to full screen may keep the surface and only flip its
// SDL_FULLSCREEN flag; the new mode gets the whole picture.
TEST_F(Stavelet, RepaintsEverythingWhenTheSurfaceGoesFullScreen)
{
    surface_ptr s = make_surface(800, 600);
    const std::vector<float> frame = frame_of({0.5f, 0.7f}, 16);
    settle(s.get(), frame, 2);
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

// A frame brings to the screen every pixel it changed: otherwise the window
// keeps showing the old picture there. Music, bursts of noise, the mirror
// and empty frames.
TEST_F(Stavelet, UpdatedRectanglesCoverEveryChangedPixel)
{
    surface_ptr s = make_surface(800, 600);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    synthetic_frame frame;
    std::vector<Uint8> before = picture(s.get());
    std::vector<char> covered;
    for (int i = 0; i < 240; ++i) {
        make_synthetic_frame(i, frame);
        if (i % 40 > 30)
            for (float &v : frame.values)
                v = unit(random) * 2 - (&v - frame.values.data() < 64 ? 0.0f : 1.0f);
        if (i >= 120 && i < 180) {
            v2_sections sections;
            sections.sections = TRELLION_SECTION_STEREO_BANDS;
            sections.bands.assign(frame.values.begin(), frame.values.begin() + 64);
            sections.wave.assign(frame.values.begin() + 64, frame.values.end());
            sections.left_bands = sections.bands;
            for (float &v : sections.left_bands)
                v *= unit(random);
            sections.right_bands = sections.bands;
            frame.values = compose_v2_frame(sections);
        }
        if (i % 53 == 52)
            frame.values.clear();
        updated = {};
        plugin.render(s.get(), static_cast<int32_t>(frame.values.size()),
                      frame.values.empty() ? nullptr : frame.values.data(), frame.extra);
        const std::vector<Uint8> after = picture(s.get());
        if (!updated.whole) {
            covered.assign(static_cast<std::size_t>(s->w * s->h), 0);
            for (const SDL_Rect &r : updated.rects)
                for (int y = r.y; y < r.y + r.h && y < s->h; ++y)
                    for (int x = r.x; x < r.x + r.w && x < s->w; ++x)
                        covered[static_cast<std::size_t>(y * s->w + x)] = 1;
            int missed = 0; // 16-bit pixels, two bytes each in picture()
            for (std::size_t p = 0; p < covered.size(); ++p)
                if (!covered[p] && (before[2 * p] != after[2 * p] || before[2 * p + 1] != after[2 * p + 1]))
                    ++missed;
            SCOPED_TRACE(i);
            ASSERT_EQ(missed, 0) << "changed pixels outside the updated rectangles";
        }
        before = after;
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
    for (int i = 0; i < 500; ++i) {
        make_synthetic_frame(i, frame);
        if (i % 50 > 40) // bursts of noise: large jumps up and down
            for (float &v : frame.values)
                v = unit(random) * 2 - (&v - frame.values.data() < 64 ? 0.0f : 1.0f);
        if (i >= 200 && i < 260) // fewer bands for a while
            frame.extra = 16;
        if (i >= 300 && i < 420) { // stereo bands: the mirror
            v2_sections s;
            s.sections = TRELLION_SECTION_STEREO_BANDS;
            s.bands.assign(frame.values.begin(), frame.values.begin() + 64);
            s.wave.assign(frame.values.begin() + 64, frame.values.end());
            s.left_bands = s.bands;
            for (float &v : s.left_bands)
                v *= 0.5f + 0.5f * unit(random);
            s.right_bands = s.bands;
            frame.values = compose_v2_frame(s);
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
