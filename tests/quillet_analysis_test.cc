// The analysis on its own: where a tone lands, silence, the mixdown, the
// dB scale and the automatic gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyser.h"
#include "quillet_test_support.h"

namespace {

using quillet_test::loudest_band;
using quillet_test::tone;

// Feeds interleaved audio frame by frame; returns the values of the last frame.
std::vector<float> analyse_all(analyser &analysis, const std::vector<float> &audio, int channels)
{
    std::vector<float> values(analysis.value_count());
    const std::size_t total = audio.size() / static_cast<std::size_t>(channels);
    std::size_t done = 0;
    for (;;) {
        const std::size_t hop = analysis.next_hop();
        if (done + hop > total)
            return values;
        analysis.add(audio.data() + done * static_cast<std::size_t>(channels), hop);
        analysis.analyse(values);
        done += hop;
    }
}

TEST(QuilletAnalysis, ToneLandsInTheBandThatHoldsIt)
{
    const analysis_settings settings;
    for (double hz : {100.0, 1000.0, 5000.0, 15000.0}) {
        SCOPED_TRACE(hz);
        analyser analysis(settings);
        const std::vector<float> values = analyse_all(analysis, tone(hz, 0.5, 1, 44100), 2);
        const int band = analysis.bands().band_of(hz);
        ASSERT_GE(band, 0);
        EXPECT_EQ(band, loudest_band(values, settings.bands));
        EXPECT_GT(values[static_cast<std::size_t>(band)], 0.85f);
        // Far from the tone the bands stay dark.
        for (int b = 0; b < settings.bands; ++b) {
            if (std::abs(b - band) > 6) {
                EXPECT_LT(values[static_cast<std::size_t>(b)], 0.3f) << "band " << b;
            }
        }
    }
}

TEST(QuilletAnalysis, SilenceGivesZeros)
{
    for (std::optional<double> gain : {std::optional<double>(), std::optional<double>(60.0)}) {
        SCOPED_TRACE(gain ? "fixed gain 60 dB" : "automatic gain");
        analysis_settings settings;
        settings.fixed_gain_db = gain;
        analyser analysis(settings);
        const std::vector<float> values =
            analyse_all(analysis, std::vector<float>(44100 * 2, 0.0f), 2);
        EXPECT_EQ(std::vector<float>(values.size(), 0.0f), values);
    }
}

TEST(QuilletAnalysis, SilenceAfterSoundFallsBackToZero)
{
    analyser analysis{analysis_settings{}};
    std::vector<float> audio = tone(1000, 0.5, 1, 44100);
    audio.resize(audio.size() + 44100 * 2, 0.0f); // one second of silence after it
    const std::vector<float> values = analyse_all(analysis, audio, 2);
    EXPECT_EQ(std::vector<float>(values.size(), 0.0f), values);
}

TEST(QuilletAnalysis, StereoIsMixedDownToMono)
{
    const std::vector<float> sine = tone(1000, 0.8, 1, 44100, 1);
    std::vector<float> left_only(sine.size() * 2, 0.0f), opposed(sine.size() * 2);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        left_only[2 * i] = sine[i];
        opposed[2 * i] = sine[i];
        opposed[2 * i + 1] = -sine[i];
    }
    const analysis_settings settings;
    const auto bands = static_cast<std::size_t>(settings.bands);

    analyser mono_analysis(settings);
    const std::vector<float> left = analyse_all(mono_analysis, left_only, 2);
    // The waveform is the newest audio, half of the left channel.
    const std::size_t used = sine.size() / 735 * 735;
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(0.5f * sine[used - 512 + i], left[bands + i]) << "sample " << i;
    EXPECT_EQ(mono_analysis.bands().band_of(1000), loudest_band(left, settings.bands));

    analyser cancelling(settings);
    const std::vector<float> cancelled = analyse_all(cancelling, opposed, 2);
    EXPECT_EQ(std::vector<float>(cancelled.size(), 0.0f), cancelled);
}

TEST(QuilletAnalysis, FixedGainMovesTheDecibelScale)
{
    // A full-scale sine is 0 dB; the scale shows 60 dB below full scale.
    const struct { double gain_db; float want; } cases[] = {
        {0, 1.0f}, {-15, 0.75f}, {-30, 0.5f}, {-54, 0.1f}, {-70, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gain_db);
        analysis_settings settings;
        settings.fixed_gain_db = c.gain_db;
        analyser analysis(settings);
        const std::vector<float> values = analyse_all(analysis, tone(1000, 1.0, 1, 44100), 2);
        EXPECT_NEAR(c.want, values[static_cast<std::size_t>(analysis.bands().band_of(1000))], 0.02);
    }
}

TEST(QuilletAnalysis, AutomaticGainSettlesWithinTwoSeconds)
{
    // Material before (0: none) and the material that follows for two
    // seconds; the loudest band must then sit near the top of the scale.
    const struct { const char *name; double before, after; } cases[] = {
        {"quiet from the start", 0, 0.01},
        {"loud from the start", 0, 1.0},
        {"loud, then quiet", 1.0, 0.01},
        {"quiet, then loud", 0.01, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        analyser analysis{analysis_settings{}};
        std::vector<float> audio;
        if (c.before > 0)
            audio = tone(1000, c.before, 3, 44100);
        const std::vector<float> after = tone(1000, c.after, 2, 44100);
        audio.insert(audio.end(), after.begin(), after.end());
        const std::vector<float> values = analyse_all(analysis, audio, 2);
        const float peak = *std::max_element(values.begin(), values.begin() + 64);
        EXPECT_GT(peak, 0.88f);
        EXPECT_LE(peak, 1.0f);
    }
}

TEST(QuilletAnalysis, BrokenFloatsDoNotPoisonTheAnalysis)
{
    analyser analysis{analysis_settings{}};
    std::vector<float> audio = tone(1000, 0.5, 1, 44100);
    for (std::size_t i = 0; i < 4000; i += 7)
        audio[i] = i % 2 ? NAN : INFINITY;
    const std::vector<float> values = analyse_all(analysis, audio, 2);
    for (float v : values)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(analysis.bands().band_of(1000), loudest_band(values, 64));
}

} // namespace
