#include "frame_format.h"

#include <cstring>

void encode_tag(const char *text, std::uint8_t *out)
{
    std::memset(out, 0, tag_size);
    std::memcpy(out, text, std::strlen(text));
}

bool is_tag(const std::uint8_t *record, const char *text)
{
    return std::memcmp(record, text, std::strlen(text) + 1) == 0;
}

void encode_frame(std::uint32_t lead, std::uint32_t extra, std::span<const float> values,
                  std::vector<std::uint8_t> &out)
{
    const auto count = static_cast<std::int32_t>(values.size());
    out.resize(frame_size(values.size()));
    std::uint8_t *p = out.data();
    encode_tag(begin_tag, p);
    p += tag_size;
    std::memcpy(p, &lead, 4);
    std::memcpy(p + 4, &count, 4);
    std::memcpy(p + 8, &extra, 4);
    p += frame_header_size;
    if (!values.empty())
        std::memcpy(p, values.data(), 4 * values.size());
    p += 4 * values.size();
    encode_tag(end_tag, p);
}
