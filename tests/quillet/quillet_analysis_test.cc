// The analysis on its own: where a tone lands and at what level, what stays
// dark, how fast a rise shows, the waveform in step with the bands, silence,
// the mixdown, the dB scale and the automatic gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/analyser.h"
#include "quillet_test_support.h"

namespace {

using quillet_test::analyse_frames;
using quillet_test::loudest_band;
using quillet_test::tone;

// The analysis of the last frame.
analysed_frame analyse_all(analyser &analysis, const std::vector<float> &audio, int channels)
{
    std::vector<analysed_frame> frames = analyse_frames(analysis, audio, channels);
    return frames.empty() ? analysed_frame{} : frames.back();
}

analysis_settings at_fixed_gain(double gain_db, int channels = 2)
{
    analysis_settings settings;
    settings.fixed_gain_db = gain_db;
    settings.channels = channels;
    return settings;
}

// The mono bands and waveform, one after the other.
std::vector<float> bands_and_wave(const analysed_frame &values)
{
    std::vector<float> out = values.bands;
    out.insert(out.end(), values.wave.begin(), values.wave.end());
    return out;
}

// -6 dBFS: the level of the tone and burst tests.
const double minus_6_db = std::pow(10.0, -6.0 / 20);

TEST(QuilletAnalysis, TonesPeakInTheirOwnBandAtTheirLevel)
{
    // At a gain of 0 dB a band shows (dB + 60) / 60: -6 dBFS reads 0.9.
    const struct { double hz; int band; } cases[] = {
        {40, 0}, {60, 1}, {100, 3}, {440, 17}, {1000, 28}, {4000, 46}, {12000, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hz);
        analyser analysis(at_fixed_gain(0));
        const std::vector<float> values =
            analyse_all(analysis, tone(c.hz, minus_6_db, 0.5, 44100), 2).bands;
        ASSERT_EQ(c.band, analysis.bands().band_of(c.hz));
        const auto band = static_cast<std::size_t>(c.band);
        EXPECT_EQ(c.band, loudest_band(values, 64));
        EXPECT_NEAR(0.9, values[band], 1.0 / 60); // within 1 dB
        for (std::size_t b = 0; b < 64; ++b) {
            if (b != band) {
                EXPECT_LE(values[b], values[band] - 3.0 / 60) << "band " << b; // 3 dB lower
            }
        }
    }
}

TEST(QuilletAnalysis, DcAndSoundBelowTheRangeLightNoBand)
{
    const struct { const char *name; double low_hz, hz; } cases[] = {
        {"DC", 30, 0},
        {"15 Hz", 30, 15},
        {"25 Hz", 30, 25},
        {"50 Hz below a range from 100 Hz", 100, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        analysis_settings settings = at_fixed_gain(0);
        settings.low_hz = c.low_hz;
        analyser analysis(settings);
        std::vector<float> audio = tone(c.hz, 0.5, 1, 44100);
        if (c.hz == 0)
            audio.assign(audio.size(), 0.5f);
        const std::vector<float> bands = analyse_all(analysis, audio, 2).bands;
        EXPECT_LT(*std::max_element(bands.begin(), bands.end()), 0.05f);
    }
}

TEST(QuilletAnalysis, RiseShowsInItsFirstFrameAndTheFallIsSmooth)
{
    // A tone from the start of frame 30's audio until the end of frame 59's.
    // The first frame shows as much as the band's window holds of it: the
    // bass window is the longest (93 ms), the treble's the shortest (23 ms).
    constexpr std::size_t hop = 735, onset = 30, end = 60;
    const struct { double hz; float first_frame; } cases[] = {
        {100, 0.35f}, {1000, 0.68f}, {6000, 0.87f},
    };
    for (const auto &[hz, first_frame] : cases) {
        SCOPED_TRACE(hz);
        analyser analysis(at_fixed_gain(0, 1));
        const std::vector<float> sine = tone(hz, minus_6_db, 1, 44100, 1);
        std::vector<float> audio(hop * 110, 0.0f);
        std::copy(sine.begin(), sine.begin() + (end - onset) * hop, audio.begin() + onset * hop);
        const auto frames = analyse_frames(analysis, audio, 1);
        const auto band = static_cast<std::size_t>(analysis.bands().band_of(hz));
        EXPECT_EQ(0.0f, frames[onset - 1].bands[band]);
        EXPECT_GT(frames[onset].bands[band], first_frame); // no smoothing holds the rise back
        EXPECT_NEAR(0.9, frames[end - 1].bands[band], 0.01);
        // Once the window has let go of the tone, the band falls frame by
        // frame, never by more than a sixth at once, down to nothing.
        for (std::size_t f = end; f + 1 < frames.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_LE(frames[f + 1].bands[band], frames[f].bands[band]);
            if (frames[f].bands[band] > 0.01f) {
                EXPECT_GE(frames[f + 1].bands[band], frames[f].bands[band] * 5 / 6);
            }
        }
        EXPECT_EQ(0.0f, frames.back().bands[band]);
    }
}

TEST(QuilletAnalysis, WaveformAndBandsShowABurstTogether)
{
    // 10 ms bursts that start and end within a frame's audio.
    constexpr std::size_t hop = 735, start = 30 * hop + 200, length = 441;
    for (double hz : {80.0, 1000.0, 6000.0}) {
        SCOPED_TRACE(hz);
        analyser analysis(at_fixed_gain(0, 1));
        const std::vector<float> sine = tone(hz, minus_6_db, 0.01, 44100, 1);
        std::vector<float> audio(hop * 60, 0.0f);
        std::copy(sine.begin(), sine.begin() + length, audio.begin() + start);
        const auto frames = analyse_frames(analysis, audio, 1);
        const auto first = [&](auto shows) {
            for (std::size_t f = 0; f < frames.size(); ++f)
                if (shows(frames[f]))
                    return static_cast<long>(f);
            return -1L;
        };
        const long in_bands = first([](const analysed_frame &v) {
            return *std::max_element(v.bands.begin(), v.bands.end()) > 0.1f;
        });
        const long in_waveform = first([](const analysed_frame &v) {
            return std::any_of(v.wave.begin(), v.wave.end(),
                               [](float x) { return std::fabs(x) > 0.1f; });
        });
        ASSERT_GE(in_bands, 0);
        ASSERT_GE(in_waveform, 0);
        EXPECT_LE(std::labs(in_bands - in_waveform), 1) << "bands " << in_bands << ", waveform " << in_waveform;
    }
}

TEST(QuilletAnalysis, SilenceGivesZeros)
{
    for (std::optional<double> gain : {std::optional<double>(), std::optional<double>(60.0)}) {
        SCOPED_TRACE(gain ? "fixed gain 60 dB" : "automatic gain");
        analysis_settings settings;
        settings.fixed_gain_db = gain;
        analyser analysis(settings);
        const analysed_frame values = analyse_all(analysis, std::vector<float>(44100 * 2, 0.0f), 2);
        EXPECT_EQ(std::vector<float>(64 + 256, 0.0f), bands_and_wave(values));
    }
}

TEST(QuilletAnalysis, SilenceAfterSoundFallsBackToZero)
{
    analyser analysis{analysis_settings{}};
    std::vector<float> audio = tone(1000, 0.5, 1, 44100);
    audio.resize(audio.size() + 44100 * 2, 0.0f); // one second of silence after it
    const analysed_frame values = analyse_all(analysis, audio, 2);
    EXPECT_EQ(std::vector<float>(64 + 256, 0.0f), bands_and_wave(values));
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

    analyser mono_analysis(settings);
    const analysed_frame left = analyse_all(mono_analysis, left_only, 2);
    // The waveform is the newest audio, half of the left channel.
    const std::size_t used = sine.size() / 735 * 735;
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(0.5f * sine[used - 256 + i], left.wave[i]) << "sample " << i;
    EXPECT_EQ(mono_analysis.bands().band_of(1000), loudest_band(left.bands, settings.bands));

    analyser cancelling(settings);
    const analysed_frame cancelled = analyse_all(cancelling, opposed, 2);
    EXPECT_EQ(std::vector<float>(64 + 256, 0.0f), bands_and_wave(cancelled));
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
        const std::vector<float> bands = analyse_all(analysis, tone(1000, 1.0, 1, 44100), 2).bands;
        EXPECT_NEAR(c.want, bands[static_cast<std::size_t>(analysis.bands().band_of(1000))], 0.02);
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
        const std::vector<float> bands = analyse_all(analysis, audio, 2).bands;
        const float peak = *std::max_element(bands.begin(), bands.end());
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
    const analysed_frame values = analyse_all(analysis, audio, 2);
    const struct { const char *name; std::vector<float> part; } parts[] = {
        {"bands", values.bands},           {"wave", values.wave},
        {"left wave", values.left_wave},   {"right wave", values.right_wave},
        {"left bands", values.left_bands}, {"right bands", values.right_bands},
        {"loudness", {values.loudness.momentary, values.loudness.short_term, values.loudness.peak}},
        {"beat", {values.beat.strength, values.beat.since_beat}},
    };
    for (const auto &part : parts)
        for (std::size_t i = 0; i < part.part.size(); ++i)
            ASSERT_TRUE(std::isfinite(part.part[i])) << part.name << " " << i;
    EXPECT_EQ(analysis.bands().band_of(1000), loudest_band(values.bands, 64));
}

} // namespace
