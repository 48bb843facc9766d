// The built-in demo: an endless, music-like signal that exercises the whole
// spectrum (demo_synth makes it). The music repeats every 8 s, so it is
// made once into a loop and then copied: after the first pass the demo
// costs a copy a sample, no synthesis.
//
// The loop holds 8 s of float samples, left and right (one mixed channel
// for mono; more channels alternate left and right, so they add nothing):
// 2.8 MB at 44.1 kHz, 24.6 MB at 384 kHz. Up to 8 s at 48 kHz is made at
// construction (about 25 ms), so the common rates copy from the start;
// the rest of a loop at a higher rate is made as the first pass reaches it,
// so that no rate holds up the start.
#ifndef QUILLET_DEMO_SIGNAL_H
#define QUILLET_DEMO_SIGNAL_H

#include <cstddef>
#include <memory>

#include "input/audio_source.h"
#include "input/demo_synth.h"

class demo_signal : public audio_source {
public:
    demo_signal(int rate, int channels);

    // Never ends: always fills all `frames`.
    long read(float *out, std::size_t frames) override;

private:
    void make_loop_up_to(std::size_t frames);

    demo_synth synth_;
    std::size_t loop_frames_;
    std::size_t loop_channels_; // 1 for mono, else 2
    std::unique_ptr<float[]> loop_;
    std::size_t made_ = 0;     // frames of the loop made so far
    std::size_t position_ = 0; // the next frame to read
};

#endif
