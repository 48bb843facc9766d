// The layout of quillet's frames for its settings: the bands and the mono
// waveform, and in version 2 every section after them, planned by the
// frame writer of trellion/frame.h (where the order, the pad that keeps a
// frame's length off multiples of 13 and the trailer are defined).
#ifndef QUILLET_FRAME_LAYOUT_H
#define QUILLET_FRAME_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "trellion/frame.h"

class frame_layout {
public:
    // `bands` and `wave` as on the command line (within the analyser's
    // limits); `version` 1 or 2.
    frame_layout(int bands, int wave, int version);

    int version() const { return plan_.version; }
    // Values in a frame, pad and trailer included.
    std::size_t count() const { return static_cast<std::size_t>(plan_.count); }
    // Bytes in a frame, both tags included.
    std::size_t size() const { return trellion_frame_size(count()); }
    // The section bits the trailer carries (0 in version 1).
    std::uint32_t flags() const { return plan_.sections; }
    const trellion_frame_plan &plan() const { return plan_; }

private:
    trellion_frame_plan plan_;
};

#endif
