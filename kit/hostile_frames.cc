// The hostile frames; see hostile_frames.h.
#include "hostile_frames.h"

#include <climits>
#include <limits>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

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
};

const int hostile_frame_count = sizeof hostile_frames / sizeof hostile_frames[0];

std::unique_ptr<float[]> make_hostile_values(const hostile_frame &frame)
{
    if (frame.count <= 0)
        return nullptr;
    std::unique_ptr<float[]> values(new float[frame.count]);
    for (int32_t i = 0; i < frame.count; ++i)
        values[i] = i % 3 == 0 ? frame.fill : 0.5f;
    return values;
}
