// The frame stream as quillet writes it: 13-byte tag records, and frames
// made of a begin tag, three 32-bit header words (lead, count, extra), the
// values and an end tag, all in native byte order. A frame is built whole
// in one buffer so that it goes out with a single write().
#ifndef QUILLET_FRAME_FORMAT_H
#define QUILLET_FRAME_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t tag_size = 13;
inline constexpr std::size_t frame_header_size = 12;
inline constexpr char begin_tag[] = "[DATA BEGIN]";
inline constexpr char end_tag[] = "[DATA END]";
inline constexpr char closed_tag[] = "[CLOSED]";

// Bytes taken by a frame that carries `count` values.
constexpr std::size_t frame_size(std::size_t count)
{
    return tag_size + frame_header_size + 4 * count + tag_size;
}

// Writes a tag record into out[0..13): the text (at most 12 characters),
// its NUL, and zero bytes up to 13.
void encode_tag(const char *text, std::uint8_t *out);

// True when the 13-byte record begins with the text and its NUL.
bool is_tag(const std::uint8_t *record, const char *text);

// Replaces `out` with the frame: begin tag, lead, count = values.size(),
// extra, the values as 32-bit floats, end tag. `out` keeps its capacity, so
// a buffer reused from frame to frame is allocated once.
void encode_frame(std::uint32_t lead, std::uint32_t extra, std::span<const float> values,
                  std::vector<std::uint8_t> &out);

#endif
