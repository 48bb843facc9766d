// The sections of a version 2 frame: left and right apart and consistent
// with the mono mix, loudness against the reference values of BS.1770,
// beats on a click track; and the first layout on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/analyser.h"
#include "quillet_test_support.h"
#include "test_support.h"
#include "trellion_plugin.h"

namespace {

using quillet_test::analyse_frames;
using quillet_test::loudest_band;
using quillet_test::tone;

// A part of a frame's values.
std::vector<float> part(const std::vector<float> &values, std::size_t from, std::size_t count)
{
    return std::vector<float>(values.begin() + static_cast<long>(from),
                              values.begin() + static_cast<long>(from + count));
}

TEST(QuilletSections, LeftAndRightStandApartAndMixToMono)
{
    // 440 Hz on the left, 5 kHz on the right.
    const std::vector<float> low = tone(440, 0.5, 1, 44100, 1), high = tone(5000, 0.25, 1, 44100, 1);
    std::vector<float> audio(2 * low.size());
    for (std::size_t i = 0; i < low.size(); ++i) {
        audio[2 * i] = low[i];
        audio[2 * i + 1] = high[i];
    }
    analysis_settings settings;
    settings.fixed_gain_db = 0;
    analyser analysis(settings);
    const std::vector<float> v = analyse_frames(analysis, audio, 2).back();
    const frame_layout &f = analysis.layout();
    const band_layout &bands = analysis.bands();

    const std::vector<float> left = part(v, f.left_bands(), 64), right = part(v, f.right_bands(), 64);
    EXPECT_EQ(bands.band_of(440), loudest_band(left, 64));
    EXPECT_EQ(bands.band_of(5000), loudest_band(right, 64));
    EXPECT_LT(left[static_cast<std::size_t>(bands.band_of(5000))], 0.05f);
    EXPECT_LT(right[static_cast<std::size_t>(bands.band_of(440))], 0.05f);
    // Mono is the mean of the two: each tone 6 dB (0.1 on the scale) down.
    for (double hz : {440.0, 5000.0}) {
        SCOPED_TRACE(hz);
        const auto b = static_cast<std::size_t>(bands.band_of(hz));
        EXPECT_NEAR(std::max(left[b], right[b]) - 0.1f, v[b], 0.01);
    }
    // The waveforms: the newest samples of each channel and of their mean.
    const std::size_t used = low.size() / 735 * 735;
    for (std::size_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const std::size_t n = used - 256 + i;
        ASSERT_FLOAT_EQ(low[n], v[f.left_wave() + i]);
        ASSERT_FLOAT_EQ(high[n], v[f.right_wave() + i]);
        ASSERT_FLOAT_EQ(0.5f * (low[n] + high[n]), v[f.wave() + i]);
    }
}

TEST(QuilletSections, LoudnessOfASineMatchesTheStandard)
{
    // BS.1770: a 1 kHz sine at 0 dBFS in one channel reads -3.01 LUFS; the
    // same in both channels of a stereo signal adds 3 dB.
    const struct { const char *name; int channels; double amplitude; bool right_too; double lufs; } cases[] = {
        {"mono, 0 dBFS", 1, 1.0, false, -3.01},
        {"stereo, 0 dBFS in both", 2, 1.0, true, 0.0},
        {"stereo, -20 dBFS in both", 2, 0.1, true, -20.0},
        {"stereo, 0 dBFS on the left only", 2, 1.0, false, -3.01},
        {"mono, -40 dBFS", 1, 0.01, false, -43.01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio = tone(1000, c.amplitude, 4, 44100, c.channels);
        if (c.channels == 2 && !c.right_too)
            for (std::size_t i = 1; i < audio.size(); i += 2)
                audio[i] = 0;
        analysis_settings settings;
        settings.channels = c.channels;
        analyser analysis(settings);
        const auto frames = analyse_frames(analysis, audio, c.channels);
        const std::size_t at = analysis.layout().loudness();
        // 400 ms and 3 s of tone fill the two windows.
        EXPECT_NEAR(c.lufs, frames[30][at], 0.05) << "momentary";
        EXPECT_NEAR(c.lufs, frames.back()[at], 0.05) << "momentary";
        EXPECT_NEAR(c.lufs, frames.back()[at + 1], 0.05) << "short-term";
        EXPECT_LT(frames[90][at + 1], c.lufs - 1) << "short-term still filling";
        EXPECT_NEAR(c.amplitude, frames.back()[at + 2], 0.001 * c.amplitude) << "peak";
    }

    analyser silent{analysis_settings{}};
    const std::vector<float> quiet = analyse_frames(silent, std::vector<float>(2 * 44100, 0.0f), 2).back();
    EXPECT_EQ(std::vector<float>({-200.0f, -200.0f, 0.0f}), part(quiet, silent.layout().loudness(), 3));
}

TEST(QuilletSections, BeatsFollowTheClicks)
{
    // Clicks (5 ms of noise-like chirp) at 120 beats per minute over a
    // quiet tone, a steady tone, and silence.
    std::vector<float> clicks = tone(220, 0.05, 6, 44100, 1);
    for (std::size_t beat = 22050; beat + 220 < clicks.size(); beat += 22050)
        for (std::size_t i = 0; i < 220; ++i)
            clicks[beat + i] += static_cast<float>(0.8 * std::sin(0.002 * static_cast<double>(i * i)));
    const struct { const char *name; std::vector<float> audio; int least, most; } cases[] = {
        {"clicks at 120 bpm", clicks, 10, 12},
        {"a steady tone", tone(440, 0.5, 6, 44100, 1), 0, 1},
        {"silence", std::vector<float>(6 * 44100, 0.0f), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        analysis_settings settings;
        settings.channels = 1;
        analyser analysis(settings);
        const auto frames = analyse_frames(analysis, c.audio, 1);
        const std::size_t at = analysis.layout().beat();
        int beats = 0;
        float previous_since = 0;
        for (const std::vector<float> &v : frames) {
            ASSERT_GE(v[at], 0.0f);
            ASSERT_LE(v[at], 1.0f);
            if (v[at + 1] < previous_since) {
                ++beats;
                EXPECT_GT(v[at], 0.5f) << "a beat is a strong onset";
            }
            previous_since = v[at + 1];
        }
        EXPECT_GE(beats, c.least);
        EXPECT_LE(beats, c.most);
        if (c.most > 0 && c.least > 0) {
            // The last click came 0.5 s before the end, or less.
            EXPECT_LE(frames.back()[at + 1], 0.55f);
        } else {
            EXPECT_GT(frames.back()[at + 1], 4.0f);
        }
    }
}

TEST(QuilletSections, TheFirstLayoutOnRequest)
{
    scoped_temp_dir dir;
    write_file(dir.file("tone.raw"), quillet_test::s16_bytes(tone(1000, 0.5, 0.2, 44100)));
    const struct { const char *option; int count; bool trailer; } cases[] = {
        {"--frame-version=2", 968, true},
        {"--frame-version=1", 64 + 256, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        const process_result r =
            run_process({QUILLET_BIN, dir.file("tone.raw"), "--format=s16", c.option, "-o", dir.file("rec")});
        ASSERT_EQ(0, r.status) << r.err;
        const quillet_test::stream_contents got = quillet_test::read_recording(dir.file("rec"));
        ASSERT_FALSE(got.frames.empty());
        for (const recorded_frame &frame : got.frames) {
            ASSERT_EQ(c.count, frame.count);
            std::uint32_t magic = 0;
            std::memcpy(&magic, &frame.values.back(), 4);
            EXPECT_EQ(c.trailer, magic == TRELLION_FRAME_V2_MAGIC);
        }
        EXPECT_EQ(quillet_test::default_band_of(1000), loudest_band(got.frames.back().values, 64));
    }
}

} // namespace
