// quillet's frames as bytes: one frame's analysis written in its layout by
// the frame writer of trellion/frame.h, begin tag to end tag, into a buffer
// allocated once, so that a frame goes out with a single write() and
// costs no allocation.
#ifndef QUILLET_FRAME_FORMAT_H
#define QUILLET_FRAME_FORMAT_H

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/analysed_frame.h"
#include "output/frame_layout.h"

class frame_encoder {
public:
    explicit frame_encoder(const frame_layout &layout);

    // The frame of `analysis`, which comes from an analyser of the layout's
    // bands, waveform length and version: begin tag, `lead`, the count,
    // B as extra, the values, end tag. Valid until the next call.
    std::span<const std::uint8_t> encode(std::uint32_t lead, const analysed_frame &analysis);

    const frame_layout &layout() const { return layout_; }

private:
    frame_layout layout_;
    std::vector<std::uint8_t> bytes_;
};

#endif
