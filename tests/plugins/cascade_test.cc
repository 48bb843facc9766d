// cascade, the scrolling spectrogram: crafted frames rendered into
// off-screen surfaces and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "plugin_render_support.h"
#include "trellion_plugin.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

int brightness(const rgb &c)
{
    return c.r + c.g + c.b;
}

int distance(const rgb &a, const rgb &b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

class Cascade : public ::testing::Test {
protected:
    loaded_plugin plugin{CASCADE_SO};
    surface_ptr s = make_surface(800, 600, surface_formats[2]);
    void SetUp() override { ASSERT_TRUE(plugin.ok()); }

    // The rows whose newest pixel is lighter than its neighbours' in
    // silence: the grid of the axis's labelled frequencies, top first.
    std::vector<int> grid_rows(int bands = 64)
    {
        plugin.render(s.get(), std::vector<float>(bands + 16, 0.0f), bands);
        std::vector<int> rows;
        for (int y = 1; y + 1 < s->h; ++y)
            if (brightness(colour_at(s.get(), 799, y)) > brightness(colour_at(s.get(), 799, y - 1)) + 20)
                rows.push_back(y);
        return rows;
    }
};

TEST_F(Cascade, NewestBandsAppearAtTheRightAndScrollLeft)
{
    std::vector<float> frame(8 + 16, 0.0f); // 8 bands, then the waveform
    frame[1] = 0.3f;
    frame[6] = 1.0f;                        // one loud high band
    plugin.render(s.get(), frame, 8);

    // Band 6 of 8 is centred on row 112 from the top, band 1 on row 487.
    const rgb loud = colour_at(s.get(), 799, 112), quiet = colour_at(s.get(), 799, 487);
    const rgb silent = colour_at(s.get(), 799, 300), empty = colour_at(s.get(), 700, 112);
    EXPECT_GT(brightness(loud), 600);
    EXPECT_GT(brightness(loud), brightness(quiet) + 100);
    EXPECT_GT(brightness(quiet), brightness(silent));
    EXPECT_NE(pixel_at(s.get(), 799, 300), pixel_at(s.get(), 700, 300));

    // Two silent frames later the loud column has moved four columns left.
    std::fill(frame.begin(), frame.end(), 0.0f);
    plugin.render(s.get(), frame, 8);
    plugin.render(s.get(), frame, 8);
    EXPECT_GT(brightness(colour_at(s.get(), 795, 112)), 600);
    EXPECT_EQ(pixel_at(s.get(), 799, 300), pixel_at(s.get(), 799, 112));
    EXPECT_LT(brightness(empty), 100);
    EXPECT_LT(brightness(colour_at(s.get(), 790, 112)), 100); // no data there yet
}

// Silence is one calm colour, far from the black of "no data yet".
TEST_F(Cascade, SilenceIsClearlyNotNoData)
{
    const std::vector<float> silence(64 + 256, 0.0f);
    for (int i = 0; i < 100; ++i)
        plugin.render(s.get(), silence, 64);
    const std::vector<int> grid = grid_rows();
    std::set<Uint32> silent_colours;
    for (int y = 0; y < s->h; ++y)
        if (std::find(grid.begin(), grid.end(), y) == grid.end())
            silent_colours.insert(pixel_at(s.get(), 790, y));
    ASSERT_EQ(1u, silent_colours.size());
    const rgb silent = colour_at(s.get(), 790, 300), empty = colour_at(s.get(), 400, 301);
    EXPECT_LT(brightness(empty), 60);
    EXPECT_GT(distance(silent, empty), 60);
}

// The colours follow the music: busy music (every band loud) and quiet
// music (every band low) both use the scale, neither all white nor all dark.
TEST_F(Cascade, ColoursAdaptToBusyAndQuietMusic)
{
    const struct { const char *what; float low, high; } cases[] = {
        {"busy", 0.75f, 1.0f},
        {"quiet", 0.05f, 0.3f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_plugin fresh(CASCADE_SO);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> level(c.low, c.high);
        std::vector<float> frame(64 + 16, 0.0f);
        for (int i = 0; i < 450; ++i) {
            for (int k = 0; k < 64; ++k)
                frame[k] = level(random);
            fresh.render(s.get(), frame, 64);
        }
        int white = 0, bright = 0, dark = 0, total = 0;
        for (int y = 0; y < s->h; y += 3)
            for (int x = 100; x < 800; x += 3) {
                const int b = brightness(colour_at(s.get(), x, y));
                white += b > 690;
                bright += b > 450;
                dark += b < 150;
                ++total;
            }
        EXPECT_LT(white, total / 10);
        EXPECT_GT(bright, total / 10);
        EXPECT_LT(dark, total / 2);
    }
}

// The axis's grid rows are where their frequencies are, with the bands
// taken as quillet's defaults (even bass bands, then log spacing): the band
// that holds 100 Hz, 1 kHz or 10 kHz lights the rows at its grid row, and
// the axis's tick stands on that row.
TEST_F(Cascade, AxisGridLiesOnTheBandsOfItsFrequencies)
{
    const double hz[3] = {10000, 1000, 100}; // top first, as the grid rows
    for (const int bands : {64, 24, 150}) {
        SCOPED_TRACE(bands);
        const std::vector<int> grid = grid_rows(bands);
        ASSERT_EQ(3u, grid.size());
        for (size_t g = 0; g < 3; ++g) {
            SCOPED_TRACE(hz[g]);
            const int band = static_cast<int>(trellion_band_position(
                bands, hz[g], TRELLION_BANDS_LOW_HZ, TRELLION_BANDS_HIGH_HZ, TRELLION_BANDS_MIN_WIDTH_HZ));
            std::vector<float> frame(bands + 16, 0.0f);
            frame[band] = 1.0f;
            plugin.render(s.get(), frame, bands);
            int brightest = 0;
            for (int y = 0; y < s->h; ++y)
                if (brightness(colour_at(s.get(), 799, y)) > brightness(colour_at(s.get(), 799, brightest)))
                    brightest = y;
            EXPECT_NEAR(grid[g], brightest, 600.0 / bands);
            // The tick's light pixels, left of the picture, on the grid row.
            EXPECT_GT(brightness(colour_at(s.get(), 34, grid[g])), 300);
        }
    }
}

// 64 bands on 600 rows: a smooth ramp of bands is a smooth ramp of colours,
// not 64 blocks of rows with steps between them.
TEST_F(Cascade, NoStepsBetweenBands)
{
    std::vector<float> frame(64 + 16, 0.0f);
    for (int k = 0; k < 64; ++k)
        frame[k] = 0.2f + 0.8f * k / 63;
    for (int i = 0; i < 30; ++i)
        plugin.render(s.get(), frame, 64);
    // Rows away from the ends, where the scale clamps, and off the grid.
    const std::vector<int> grid = grid_rows(); // renders one silent frame
    int run = 1, longest_run = 1, largest_step = 0;
    for (int y = 61; y < 440; ++y) {
        if (std::find(grid.begin(), grid.end(), y) != grid.end() ||
            std::find(grid.begin(), grid.end(), y - 1) != grid.end()) {
            run = 1;
            continue;
        }
        const int step = distance(colour_at(s.get(), 790, y), colour_at(s.get(), 790, y - 1));
        run = step == 0 ? run + 1 : 1;
        longest_run = std::max(longest_run, run);
        largest_step = std::max(largest_step, step);
    }
    EXPECT_LE(longest_run, 4); // a band is 9 rows tall
    EXPECT_LT(largest_step, 40);
}

// A tone that moves into the next band lights it at once while the band it
// left fades, as quillet's bands do: its brightest row glides from the one
// band's row to the other's instead of jumping a whole band (9 rows).
TEST_F(Cascade, ToneMovingIntoTheNextBandGlides)
{
    std::vector<float> frame(64 + 16, 0.3f);
    for (int k = 50; k < 54; ++k) // loud bands far away hold the scale's top
        frame[k] = 1.0f;
    const auto centre_row = [&](int band) { return s->h - (band + 0.5) * s->h / 64; };
    // The brightest row among those of bands 16 to 25.
    const auto brightest_row = [&] {
        int best = static_cast<int>(centre_row(16));
        for (int y = best; y > centre_row(25); --y)
            if (brightness(colour_at(s.get(), 799, y)) > brightness(colour_at(s.get(), 799, best)))
                best = y;
        return best;
    };
    for (int k = 0; k < 50; ++k) // the loud bands aside, a gentle slope
        frame[k] = 0.2f + 0.002f * k;
    frame[20] = 0.9f;
    for (int i = 0; i < 30; ++i)
        plugin.render(s.get(), frame, 64);
    EXPECT_NEAR(centre_row(20), brightest_row(), 1);

    std::vector<int> rows = {brightest_row()};
    frame[21] = 0.9f;
    for (int i = 0; i < 30; ++i) {
        plugin.render(s.get(), frame, 64);
        rows.push_back(brightest_row());
        frame[20] += (0.2f - frame[20]) * 0.15f;
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(rows[i], rows[i - 1]);        // upwards only
        EXPECT_LE(rows[i - 1] - rows[i], 6);    // by less than a band at a time
    }
    EXPECT_NEAR(centre_row(21), rows.back(), 1);
}

} // namespace
