// The frame stream's layout, for every program that reads or writes it: the
// viewer, quillet and the benchmark writers. A stream is a sequence of
// 13-byte tag records and frames; a frame is a begin tag, a 12-byte header
// of three native 32-bit words (lead, count, extra), count 4-byte values and
// an end tag. A tag record is the tag's text, its NUL and filler up to 13
// bytes; only the text and its NUL are compared.
#ifndef TRELLION_STREAM_FORMAT_H
#define TRELLION_STREAM_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t tag_size = 13;
inline constexpr std::size_t frame_header_size = 12;
// Where a frame's values start, counted from its begin tag.
inline constexpr std::size_t frame_values_offset = tag_size + frame_header_size;

inline constexpr char begin_tag[] = "[DATA BEGIN]";
inline constexpr char end_tag[] = "[DATA END]";
inline constexpr char closed_tag[] = "[CLOSED]";
static_assert(sizeof begin_tag <= tag_size && sizeof end_tag <= tag_size &&
              sizeof closed_tag <= tag_size);

// Bytes taken by a frame that carries `count` values, both tags included.
constexpr std::size_t frame_size(std::size_t count)
{
    return frame_values_offset + 4 * count + tag_size;
}

// Writes a tag record into out[0..tag_size): the text (at most 12
// characters), its NUL, and zero bytes up to tag_size.
inline void encode_tag(const char *text, void *out)
{
    std::memset(out, 0, tag_size);
    std::memcpy(out, text, std::strlen(text));
}

// True when the tag record begins with the text and its NUL.
inline bool is_tag(const void *record, const char *text)
{
    return std::memcmp(record, text, std::strlen(text) + 1) == 0;
}

// Writes a whole frame into out[0..frame_size(count)): begin tag, lead,
// count, extra, the count 4-byte values at `values`, end tag. `values` may
// be none when count is 0; count must fit the header's signed 32-bit word.
inline void encode_frame_bytes(void *out, std::uint32_t lead, std::size_t count,
                               std::uint32_t extra, const void *values)
{
    auto *bytes = static_cast<unsigned char *>(out);
    const auto header_count = static_cast<std::int32_t>(count);
    encode_tag(begin_tag, bytes);
    std::memcpy(bytes + tag_size, &lead, 4);
    std::memcpy(bytes + tag_size + 4, &header_count, 4);
    std::memcpy(bytes + tag_size + 8, &extra, 4);
    if (count > 0)
        std::memcpy(bytes + frame_values_offset, values, 4 * count);
    encode_tag(end_tag, bytes + frame_values_offset + 4 * count);
}

#endif
