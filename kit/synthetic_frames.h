// A deterministic stream of frames shaped like quillet's: moving spectrum
// bands followed by a waveform. Shared by trellion-check and the plugin
// benchmark, so that both drive a plugin the same way.
#ifndef TRELLION_SYNTHETIC_FRAMES_H
#define TRELLION_SYNTHETIC_FRAMES_H

#include <cstdint>
#include <vector>

constexpr int synthetic_bands = 64;
constexpr int synthetic_samples = 512;

struct synthetic_frame {
    std::vector<float> values; // bands in [0, 1], then samples in [-1, 1]
    uint32_t extra = 0;        // the number of bands
};

// Fills `frame` with frame number `index` of the stream (60 frames a second
// of made-up music: two wandering peaks, a beat every half second, a
// waveform of two tones). The same index always gives the same frame.
void make_synthetic_frame(int index, synthetic_frame &frame);

#endif
