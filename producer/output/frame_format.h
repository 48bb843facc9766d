// The frame stream as quillet writes it; the layout and the tag helpers are
// the shared ones of stream_format.h. A frame is built whole in one buffer
// so that it goes out with a single write().
#ifndef QUILLET_FRAME_FORMAT_H
#define QUILLET_FRAME_FORMAT_H

#include <cstdint>
#include <span>
#include <vector>

#include "stream_format.h"

// Replaces `out` with the frame: begin tag, lead, count = values.size(),
// extra, the values as 32-bit floats, end tag. `out` keeps its capacity, so
// a buffer reused from frame to frame is allocated once.
void encode_frame(std::uint32_t lead, std::uint32_t extra, std::span<const float> values,
                  std::vector<std::uint8_t> &out);

#endif
