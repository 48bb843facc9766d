// The band layout helpers of trellion_plugin.h, which plugins place
// frequencies with: their defaults are quillet's default bands, and a
// frequency's position runs through the band that holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/analyser.h"
#include "analysis/band_layout.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

double default_position(double hz)
{
    return trellion_band_position(64, hz, TRELLION_BANDS_LOW_HZ, TRELLION_BANDS_HIGH_HZ,
                                  TRELLION_BANDS_MIN_WIDTH_HZ);
}

// A plugin that takes the header's defaults sees the bands that quillet
// measures when left to its own defaults, to the last bit.
TEST(BandHelpers, DefaultsAreQuilletsDefaultBands)
{
    const band_layout layout = make_band_layout(analysis_settings{});
    ASSERT_EQ(64, layout.count());
    for (int i = 0; i <= 64; ++i) {
        SCOPED_TRACE(i);
        const double edge = i < 64 ? layout.low(i) : layout.high(63);
        EXPECT_EQ(edge, trellion_band_edge(64, i, TRELLION_BANDS_LOW_HZ, TRELLION_BANDS_HIGH_HZ,
                                           TRELLION_BANDS_MIN_WIDTH_HZ));
    }
    const struct { double hz; int band; } cases[] = {
        {30, 0}, {52, 1}, {100, 3}, {288, 11}, {289, 12}, {1000, 28}, {10000, 57}, {15999, 63},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(c.band, layout.band_of(c.hz));
        EXPECT_EQ(c.band, static_cast<int>(std::floor(default_position(c.hz))));
    }
}

// Each band covers [i, i + 1) of the positions, linear in frequency inside
// it, for layouts that are wholly even, wholly log-spaced, and mixed.
TEST(BandHelpers, PositionRunsThroughEachBand)
{
    const struct { const char *what; int32_t bands; double low, high, min_width; } cases[] = {
        {"quillet's defaults", 64, 30, 16000, TRELLION_BANDS_MIN_WIDTH_HZ},
        {"even: too narrow a range", 16, 500, 600, 21.5},
        {"pure log", 10, 20, 20000, 0},
        {"one band", 1, 30, 16000, 21.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> edges(static_cast<size_t>(c.bands) + 1);
        trellion_band_edges(c.bands, c.low, c.high, c.min_width, edges.data());
        EXPECT_EQ(c.low, edges.front());
        EXPECT_EQ(c.high, edges.back());
        for (int32_t i = 0; i < c.bands; ++i) {
            SCOPED_TRACE(i);
            const double from = edges[i], to = edges[i + 1];
            EXPECT_GE(to - from, std::min(c.min_width, (c.high - c.low) / c.bands) - 1e-9);
            EXPECT_EQ(from, trellion_band_edge(c.bands, i, c.low, c.high, c.min_width));
            const auto position = [&](double hz) {
                return trellion_band_position(c.bands, hz, c.low, c.high, c.min_width);
            };
            EXPECT_NEAR(i, position(from), 1e-9);
            EXPECT_NEAR(i + 0.25, position(from + (to - from) / 4), 1e-9);
            EXPECT_EQ(i, static_cast<int>(std::floor(position(std::nextafter(to, 0.0)))));
        }
        EXPECT_EQ(c.bands, trellion_band_position(c.bands, c.high, c.low, c.high, c.min_width));
        EXPECT_EQ(-1, trellion_band_position(c.bands, c.low - 1, c.low, c.high, c.min_width));
        EXPECT_EQ(-1, trellion_band_position(c.bands, c.high + 1, c.low, c.high, c.min_width));
        EXPECT_EQ(-1, trellion_band_position(c.bands, NAN, c.low, c.high, c.min_width));
    }
}

// The top edge closes the last band and starts none: a layout of B bands has
// B of them, the last ending at the top; a frequency just below the top lies
// in band B - 1, the top itself in no band (its position, B, is one past the
// last band), whether the top is --max-freq or half the rate, and whether
// the bands are log-spaced, all even or one.
TEST(BandHelpers, TopEdgeEndsTheLastBandAndStartsNone)
{
    const struct { const char *what; int rate, bands; double high; } cases[] = {
        {"quillet's defaults", 44100, 64, TRELLION_BANDS_HIGH_HZ},
        {"half the rate", 8000, 16, 4000},
        {"all even", 44100, 1024, TRELLION_BANDS_HIGH_HZ},
        {"one band", 44100, 1, TRELLION_BANDS_HIGH_HZ},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        analysis_settings settings;
        settings.rate = c.rate;
        settings.bands = c.bands;
        const band_layout layout = make_band_layout(settings);
        ASSERT_EQ(c.bands, layout.count());
        EXPECT_EQ(c.high, layout.high(c.bands - 1));
        const double below = std::nextafter(c.high, 0.0);
        EXPECT_EQ(c.bands - 1, layout.band_of(below));
        EXPECT_EQ(-1, layout.band_of(c.high));
        const double min_width = band_layout::min_bins * c.rate / window_ladder(c.rate, 60).front();
        const auto position = [&](double hz) {
            return trellion_band_position(c.bands, hz, TRELLION_BANDS_LOW_HZ, c.high, min_width);
        };
        EXPECT_EQ(c.bands - 1, static_cast<int>(std::floor(position(below))));
        EXPECT_EQ(c.bands, position(c.high));
    }
}

} // namespace

// The band layout's rule is the header's: quillet lays its bands out by
// it at every rate, and a plugin that reads the band layout section finds
// the very edges quillet measured.
TEST(BandHelpers, TheSectionGivesQuilletsEdgesAtEveryRate)
{
    const struct { int rate; double window; double low, high; } cases[] = {
        {44100, 4096, 30, 16000}, {48000, 4096, 50, 12000}, {96000, 8192, 30, 16000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(c.window, trellion_band_window(c.rate));
        EXPECT_EQ(2 * c.rate / c.window, trellion_band_min_width(c.rate));
        analysis_settings settings;
        settings.rate = c.rate;
        settings.low_hz = c.low;
        settings.high_hz = c.high;
        const band_layout layout = make_band_layout(settings);

        v2_sections s;
        s.sections = TRELLION_SECTION_BAND_LAYOUT;
        s.bands.assign(64, 0.0f);
        s.rate = static_cast<float>(c.rate);
        s.low_hz = static_cast<float>(c.low);
        s.high_hz = static_cast<float>(c.high);
        const std::vector<float> values = compose_v2_frame(s);
        trellion_frame f;
        ASSERT_EQ(2, trellion_read_frame(static_cast<int32_t>(values.size()), values.data(), 64, &f));
        trellion_band_layout read;
        ASSERT_EQ(TRELLION_BAND_KIND_QUILLET, trellion_get_band_layout(&f, values.data(), &read));
        for (int b = 0; b <= 64; ++b)
            EXPECT_DOUBLE_EQ(b < 64 ? layout.low(b) : layout.high(63), trellion_layout_edge(&read, 64, b))
                << "edge " << b;
    }
    // Without the section, or with one that makes no layout: the defaults.
    trellion_frame none;
    trellion_read_frame(0, nullptr, 0, &none);
    trellion_band_layout fallback;
    EXPECT_EQ(TRELLION_BAND_KIND_UNKNOWN, trellion_get_band_layout(&none, nullptr, &fallback));
    EXPECT_EQ(TRELLION_BANDS_MIN_WIDTH_HZ, fallback.min_width_hz);
    EXPECT_EQ(TRELLION_BANDS_RATE, fallback.rate);
}
