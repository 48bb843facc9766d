// The multi-resolution spectrum on broadband sound: every band holds its
// share of white noise's power, whichever window and decimation measure it,
// so moving each bin's power to the bin's own frequency loses and adds
// nothing; and at the top edge, which ends the last band and starts none.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "analysis/analyser.h"
#include "analysis/band_spectrum.h"

namespace {

TEST(QuilletBandSpectrum, WhiteNoiseGivesEachBandItsShareOfThePower)
{
    const struct { int rate, bands; double fps; } cases[] = {
        {44100, 64, 60}, {48000, 16, 60}, {44100, 256, 30}, {96000, 64, 120}, {44100, 1024, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bands << " bands, " << c.fps << " fps");
        analysis_settings settings;
        settings.rate = c.rate;
        settings.bands = c.bands;
        settings.frames_per_second = c.fps;
        const band_layout layout = make_band_layout(settings);
        band_spectrum spectrum(layout, window_ladder(c.rate, c.fps));

        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        const auto hop = static_cast<std::size_t>(c.rate / c.fps);
        std::vector<float> audio(hop), power(static_cast<std::size_t>(c.bands));
        std::vector<double> sum(power.size());
        constexpr int warm_up = 20, frames = 1000;
        for (int f = 0; f < warm_up + frames; ++f) {
            for (float &x : audio)
                x = noise(random);
            spectrum.add(0, audio.data(), audio.size());
            float *out = power.data();
            spectrum.measure(&out);
            if (f >= warm_up)
                for (std::size_t b = 0; b < power.size(); ++b)
                    sum[b] += power[b] / frames;
        }
        // A full-scale sine (mean square 1/2) has a power of 1; white noise
        // spreads its power evenly up to half the rate.
        const double density = 2 * 0.1 * 0.1 / (c.rate / 2.0);
        for (int b = 0; b < c.bands; ++b) {
            SCOPED_TRACE(b);
            const double want = density * (layout.high(b) - layout.low(b));
            EXPECT_NEAR(0, 10 * std::log10(sum[static_cast<std::size_t>(b)] / want), 1.5);
        }
    }
}

// A tone just below the top edge lands whole in the last band, one just
// above it in no band, whether the top is --max-freq or half the rate.
TEST(QuilletBandSpectrum, TopEdgeEndsTheLastBand)
{
    const struct { int rate, bands; double below, above; } cases[] = {
        {44100, 64, 15900, 16300}, {44100, 1024, 15995, 16300}, {8000, 16, 3950, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bands << " bands");
        analysis_settings settings;
        settings.rate = c.rate;
        settings.bands = c.bands;
        const band_layout layout = make_band_layout(settings);
        const auto measure = [&](double hz) {
            band_spectrum spectrum(layout, window_ladder(c.rate, settings.frames_per_second));
            std::vector<float> audio(static_cast<std::size_t>(c.rate / 4));
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / c.rate));
            spectrum.add(0, audio.data(), audio.size());
            std::vector<float> power(static_cast<std::size_t>(c.bands));
            float *out = power.data();
            spectrum.measure(&out);
            return power;
        };
        const std::vector<float> below = measure(c.below);
        EXPECT_NEAR(1, below.back(), 0.05) << "a full-scale sine has a power of 1";
        EXPECT_NEAR(1, std::accumulate(below.begin(), below.end(), 0.0), 0.05);
        if (c.above > 0) {
            const std::vector<float> above = measure(c.above);
            EXPECT_GT(1e-4, std::accumulate(above.begin(), above.end(), 0.0));
        }
    }
}

} // namespace
