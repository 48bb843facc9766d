// The multi-resolution spectrum on broadband sound: every band holds its
// share of white noise's power, whichever window and decimation measure it,
// so moving each bin's power to the bin's own frequency loses and adds
// nothing.
#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
