// The frame layout helpers of trellion_plugin.h: frames of version 2 with
// every combination of sections are found as written, and frames that only
// look like version 2, or have hostile counts, are read as version 1 with
// every index inside the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

std::vector<float> ramp(size_t n, float start)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = start + static_cast<float>(i);
    return v;
}

float word_as_float(uint32_t word)
{
    float v;
    std::memcpy(&v, &word, sizeof v);
    return v;
}

// Every section's first and last value, read through the indices found,
// is the one written there.
TEST(FrameLayout, FindsEverySectionOfEveryCombination)
{
    const struct { size_t bands, samples; } sizes[] = {{64, 256}, {3, 0}, {0, 5}, {1, 518}};
    for (const auto &size : sizes) {
        for (unsigned combination = 0; combination < 16; ++combination) {
            SCOPED_TRACE(testing::Message() << size.bands << " bands, " << size.samples
                                            << " samples, sections " << combination);
            v2_sections s;
            s.sections = combination;
            s.bands = ramp(size.bands, 1000);
            s.wave = ramp(size.samples, 2000);
            if (combination & TRELLION_SECTION_STEREO_WAVE) {
                s.left_wave = ramp(size.samples, 3000);
                s.right_wave = ramp(size.samples, 4000);
            }
            if (combination & TRELLION_SECTION_STEREO_BANDS) {
                s.left_bands = ramp(size.bands, 5000);
                s.right_bands = ramp(size.bands, 6000);
            }
            s.momentary = -14, s.short_term = -16, s.peak = 0.9f;
            s.strength = 0.75f, s.since_beat = 0.25f;
            const std::vector<float> values = compose_v2_frame(s);
            const auto count = static_cast<int32_t>(values.size());
            EXPECT_NE(0u, (38 + 4 * values.size()) % 13);

            trellion_frame f;
            ASSERT_EQ(2, trellion_read_frame(count, values.data(), size.bands, &f));
            EXPECT_EQ(2, f.version);
            EXPECT_EQ(combination, f.sections & ~TRELLION_SECTION_PAD);
            EXPECT_EQ(int32_t(size.bands), f.bands);
            EXPECT_EQ(int32_t(size.bands), f.wave);
            EXPECT_EQ(int32_t(size.samples), f.samples);

            // {index found, length, first value written}
            const struct { const char *what; int32_t at; size_t n; float first; bool present; } parts[] = {
                {"left wave",   f.left_wave,   size.samples, 3000, bool(combination & 1)},
                {"right wave",  f.right_wave,  size.samples, 4000, bool(combination & 1)},
                {"left bands",  f.left_bands,  size.bands,   5000, bool(combination & 2)},
                {"right bands", f.right_bands, size.bands,   6000, bool(combination & 2)},
                {"loudness",    f.loudness,    3,            -14,  bool(combination & 4)},
                {"beat",        f.beat,        2,            0.75f, bool(combination & 8)},
            };
            for (const auto &part : parts) {
                SCOPED_TRACE(part.what);
                if (!part.present) {
                    EXPECT_EQ(-1, part.at);
                    continue;
                }
                ASSERT_GE(part.at, 0);
                ASSERT_LE(part.at + int32_t(part.n), count - 3);
                if (part.n == 0)
                    continue;
                EXPECT_EQ(part.first, trellion_value(values.data(), part.at));
                if (part.n > 3) {
                    EXPECT_EQ(part.first + float(part.n - 1),
                              trellion_value(values.data(), part.at + int32_t(part.n) - 1));
                }
            }
            if (f.loudness >= 0) {
                EXPECT_EQ(-16.0f, trellion_value(values.data(), f.loudness + 1));
                EXPECT_EQ(0.9f, trellion_value(values.data(), f.loudness + 2));
            }
            if (f.beat >= 0) {
                EXPECT_EQ(0.25f, trellion_value(values.data(), f.beat + 1));
            }
        }
    }
}

// Frames that are not version 2, whatever their last words say, are read as
// bands then waveform, with the band count clamped into the frame.
TEST(FrameLayout, ReadsEverythingElseAsVersionOne)
{
    const uint32_t magic = TRELLION_FRAME_V2_MAGIC;
    // A valid frame to start from: 4 bands, 6 samples, loudness: 4+6+3+3 = 16.
    const struct {
        const char *what;
        int32_t count;
        uint32_t extra, flags, samples, last;
        int want_bands;
    } cases[] = {
        {"the valid frame itself",        16, 4, 4, 6, magic, -2},
        {"no trailer",                    16, 4, 4, 6, 0, 4},
        {"magic off by one bit",          16, 4, 4, 6, magic ^ 1, 4},
        {"one value too many",            17, 4, 4, 6, magic, 4},
        {"one value too few",             15, 4, 4, 6, magic, 4},
        {"unknown section bit",           16, 4, 4 | 32, 6, magic, 4},
        {"top bit set in the flags",      16, 4, 4 | 0x80000000u, 6, magic, 4},
        {"waveform longer than the frame", 16, 4, 4, 0xffffffffu, magic, 4},
        {"stereo waveform of 2^31",       16, 4, 5, 0x80000000u, magic, 4},
        {"bands beyond count",            16, 40, 4, 6, magic, 16},
        {"negative bands",                16, 0xfffffff0u, 4, 6, magic, 0},
        {"most negative bands",           16, 0x80000000u, 4, 6, magic, 0},
        {"stereo bands that wrap",        16, 0x7fffffffu, 2, 6, magic, 16},
        {"trailer alone, nothing else",   3, 0, 0, 0, magic, -2},
        {"two words",                     2, 0, 0, 0, magic, 0},
        {"bands leave no trailer",        16, 14, 0, 0, magic, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> values(c.count, 0.5f);
        if (c.count >= 3) {
            values[c.count - 3] = word_as_float(c.flags);
            values[c.count - 2] = word_as_float(c.samples);
        }
        if (c.count >= 1)
            values[c.count - 1] = word_as_float(c.last);
        trellion_frame f;
        const int version = trellion_read_frame(c.count, values.data(), c.extra, &f);
        if (c.want_bands == -2) { // the valid ones
            EXPECT_EQ(2, version);
            continue;
        }
        EXPECT_EQ(1, version);
        EXPECT_EQ(1, f.version);
        EXPECT_EQ(0u, f.sections);
        EXPECT_EQ(c.want_bands, f.bands);
        EXPECT_EQ(c.want_bands, f.wave);
        EXPECT_EQ(c.count - c.want_bands, f.samples);
        for (const int32_t at : {f.left_wave, f.right_wave, f.left_bands, f.right_bands, f.loudness, f.beat})
            EXPECT_EQ(-1, at);
    }
}

TEST(FrameLayout, NoValuesOrANegativeCountIsAnEmptyFrame)
{
    const uint32_t magic = TRELLION_FRAME_V2_MAGIC;
    const float trailer[3] = {0, 0, word_as_float(magic)};
    const struct { const char *what; int32_t count; const void *values; } cases[] = {
        {"count 0",                0,         trailer},
        {"negative count",         -3,        trailer},
        {"most negative count",    INT32_MIN, trailer},
        {"no values, count 3",     3,         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        trellion_frame f;
        EXPECT_EQ(1, trellion_read_frame(c.count, c.values, 64, &f));
        EXPECT_EQ(0, f.bands);
        EXPECT_EQ(0, f.samples);
    }
}

} // namespace
