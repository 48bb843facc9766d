#include "output/frame_layout.h"

#include <cstring>

#include "output/frame_format.h"
#include "trellion_plugin.h"

frame_layout::frame_layout(int bands, int wave, int version)
    : version_(version), bands_(static_cast<std::size_t>(bands)), wave_(static_cast<std::size_t>(wave))
{
    count_ = bands_ + wave_;
    if (version == 2) {
        flags_ = TRELLION_SECTION_STEREO_WAVE | TRELLION_SECTION_STEREO_BANDS |
                 TRELLION_SECTION_LOUDNESS | TRELLION_SECTION_BEAT;
        count_ = beat() + 2 + 3; // the beat, then the trailer
    }
    pad_ = frame_size(count_) % tag_size == 0;
    if (pad_) {
        ++count_; // four more bytes: the length is then 4 past a multiple of 13
        flags_ |= version == 2 ? TRELLION_SECTION_PAD : 0;
    }
}

void frame_layout::finish(std::span<float> values) const
{
    if (version_ != 2) {
        if (pad_)
            values[count_ - 1] = 0.0f;
        return;
    }
    if (pad_)
        values[count_ - 4] = 0.0f;
    const std::uint32_t trailer[3] = {flags_, static_cast<std::uint32_t>(wave_),
                                      TRELLION_FRAME_V2_MAGIC};
    std::memcpy(values.data() + count_ - 3, trailer, sizeof trailer);
}
