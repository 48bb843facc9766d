// The hostile frames; see hostile_frames.h.
#include "hostile_frames.h"

#include <climits>
#include <cstring>
#include <limits>

#include "trellion_plugin.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t every_section = TRELLION_SECTION_STEREO_WAVE | TRELLION_SECTION_STEREO_BANDS |
                                   TRELLION_SECTION_LOUDNESS | TRELLION_SECTION_BEAT;
// Counts of version 2 frames with every section: B + 3 W + 2 B + 3 + 2 + 3.
constexpr int32_t v2_count(int32_t bands, int32_t samples)
{
    return 3 * bands + 3 * samples + 8;
}

} // namespace

const hostile_frame hostile_frames[] = {
    // what                     count       extra         fill
    {"no values",                0,          0,           0.0f},
    {"no values, 64 bands",      0,          64,          0.0f},
    {"negative count",           -1,         64,          0.0f},
    {"most negative count",      INT32_MIN,  0x80000000u, 0.0f},
    {"bands beyond count",       5,          64,          1.0f},
    {"one band beyond count",    8,          9,           nan},
    {"one value, one band",      1,          1,           1.0f},
    {"bands only",               64,         64,          1.0f},
    {"waveform only",            600,        0,           -1.0f},
    {"negative bands",           10,         0xffffffffu, 1.0f},
    {"most negative bands",      10,         0x80000000u, 1.0f},
    {"largest bands",            10,         0x7fffffffu, 1.0f},
    {"NaN",                      80,         64,          nan},
    {"infinity",                 80,         64,          inf},
    {"minus infinity",           80,         64,          -inf},
    {"out of range",             80,         64,          1e30f},
    {"denormal",                 80,         64,          1e-40f},
    {"many bands",               5000,       4000,        0.7f},
    {"long waveform",            100064,     64,          0.3f},
    // Version 2, around quillet's default of 64 bands and 256 samples.
    // what                          count                  extra  fill   trailer: flags, samples
    {"v2, NaN in its sections",     v2_count(64, 256),     64,    nan,   true, every_section, 256},
    {"v2, unknown sections",        v2_count(64, 256),     64,    1.0f,  true, 0xffffffffu, 256},
    {"v2, waveform past count",     v2_count(64, 256),     64,    1.0f,  true, every_section, 1000000},
    {"v2, negative waveform",       v2_count(64, 256),     64,    1.0f,  true, every_section, 0xffffff00u},
    {"v2, count short of trailer",  100,                   64,    1.0f,  true, every_section, 256},
    {"v2, bands beyond count",      v2_count(64, 256),     2000,  1.0f,  true, every_section, 256},
    {"v2, trailer only",            3,                     0,     0.0f,  true, 0, 0},
    {"v2, one band, one sample",    v2_count(1, 1) + 1,    1,     1.0f,  true, every_section | TRELLION_SECTION_PAD, 1},
    {"v2, long sections",           v2_count(2000, 30000), 2000,  -1.0f, true, every_section, 30000},
};

const int hostile_frame_count = sizeof hostile_frames / sizeof hostile_frames[0];

std::unique_ptr<float[]> make_hostile_values(const hostile_frame &frame)
{
    if (frame.count <= 0)
        return nullptr;
    std::unique_ptr<float[]> values(new float[frame.count]);
    for (int32_t i = 0; i < frame.count; ++i)
        values[i] = i % 3 == 0 ? frame.fill : 0.5f;
    if (frame.trailer && frame.count >= 3) {
        const uint32_t words[3] = {frame.flags, frame.samples, TRELLION_FRAME_V2_MAGIC};
        std::memcpy(values.get() + frame.count - 3, words, sizeof words);
    }
    return values;
}
