// Frames of version 2; see v2_frame.h.
#include "v2_frame.h"

#include <algorithm>
#include <cstring>

#include "trellion_plugin.h"

namespace {

// Appends exactly n values of `part`, zeros where it is shorter.
void append(std::vector<float> &out, const std::vector<float> &part, size_t n)
{
    out.insert(out.end(), part.begin(), part.begin() + static_cast<long>(std::min(n, part.size())));
    out.resize(out.size() + (n - std::min(n, part.size())), 0.0f);
}

void append_word(std::vector<float> &out, uint32_t word)
{
    float v;
    std::memcpy(&v, &word, sizeof v);
    out.push_back(v);
}

} // namespace

std::vector<float> compose_v2_frame(const v2_sections &s)
{
    // Two tags of 13 bytes and a 12-byte header around the values.
    constexpr size_t frame_bytes_besides_values = 13 + 12 + 13;
    const size_t bands = s.bands.size(), samples = s.wave.size();
    uint32_t flags = s.sections & ~TRELLION_SECTION_PAD;
    std::vector<float> out = s.bands;
    append(out, s.wave, samples);
    if (flags & TRELLION_SECTION_STEREO_WAVE) {
        append(out, s.left_wave, samples);
        append(out, s.right_wave, samples);
    }
    if (flags & TRELLION_SECTION_STEREO_BANDS) {
        append(out, s.left_bands, bands);
        append(out, s.right_bands, bands);
    }
    if (flags & TRELLION_SECTION_LOUDNESS)
        out.insert(out.end(), {s.momentary, s.short_term, s.peak});
    if (flags & TRELLION_SECTION_BEAT)
        out.insert(out.end(), {s.strength, s.since_beat});
    if ((frame_bytes_besides_values + 4 * (out.size() + 3)) % 13 == 0) {
        flags |= TRELLION_SECTION_PAD;
        out.push_back(0.0f);
    }
    append_word(out, flags);
    append_word(out, static_cast<uint32_t>(samples));
    append_word(out, TRELLION_FRAME_V2_MAGIC);
    return out;
}
