// The picture SDL's software renderer makes of a streaming texture shown at
// a logical size in a larger output: placed as the renderer's logical size
// places it (bars at the sides or above and below), and stretched with
// SDL's bilinear filter. Worked out for just the part that changed, it
// gives the same pixels as SDL's whole picture, so that full screen can be
// presented rectangle by rectangle. The arithmetic follows SDL 2's
// SDL_RenderSetLogicalSize and SDL_SoftStretchLinear (in the rounding of its
// SSE2 and NEON code, which SDL uses wherever the processor has them).
#ifndef TRELLION_PICTURE_SCALER_H
#define TRELLION_PICTURE_SCALER_H

#include <cstdint>
#include <vector>

struct picture_rect {
    int x, y, w, h;
    bool operator==(const picture_rect &) const = default;
};

// Where the renderer shows a logical_w x logical_h picture in an output of
// output_w x output_h pixels: the whole output when the shapes match.
picture_rect place_logical_picture(int logical_w, int logical_h, int output_w, int output_h);

// How the scaler reads one destination column (its own plan).
struct picture_scaler_column {
    int index;        // the left of the two source pixels
    int frac;         // weight of the right one, of 128
    uint32_t weights; // both weights, 16 bits each: frac in the high half
};

class picture_scaler {
public:
    // Prepares for a src_w x src_h picture (both at least 2) shown as
    // dst_w x dst_h pixels.
    void plan(int src_w, int src_h, int dst_w, int dst_h);

    // The destination pixels that depend on the source pixels of `changed`
    // (clipped to the source), in destination coordinates; empty (w or h 0)
    // for an empty change.
    picture_rect reach(const picture_rect &changed) const;

    // Works out the destination pixels of `area` (destination coordinates,
    // inside the destination) from the whole source: 32-bit pixels of four
    // 8-bit channels, any order. Each result is written as (v & keep) | set.
    void scale(const uint32_t *src, int src_pitch, uint32_t *dst, int dst_pitch,
               const picture_rect &area, uint32_t keep, uint32_t set) const;

private:
    using column = picture_scaler_column;
    struct row {
        int top, bottom; // the two source rows
        int frac;        // weight of the bottom one, of 128
    };
    int src_w_ = 0, src_h_ = 0;
    std::vector<column> columns_;
    std::vector<row> rows_;
    mutable std::vector<uint64_t> vertical_; // scale()'s rows-weighted source columns
};

#endif
