#include "output/frame_format.h"

void encode_frame(std::uint32_t lead, std::uint32_t extra, std::span<const float> values,
                  std::vector<std::uint8_t> &out)
{
    out.resize(frame_size(values.size()));
    encode_frame_bytes(out.data(), lead, values.size(), extra, values.data());
}
