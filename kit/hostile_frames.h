// Frames a producer may send that a plugin must survive: no values, counts
// and band counts that disagree, NaN and infinity, sizes far beyond
// quillet's, and version 2 frames with a trailer that lies, or with sections
// far shorter or longer than quillet's. One list, fed by trellion-check to
// the plugin under check and by the tests to every bundled plugin.
#ifndef TRELLION_HOSTILE_FRAMES_H
#define TRELLION_HOSTILE_FRAMES_H

#include <cstdint>
#include <memory>

struct hostile_frame {
    const char *what;
    int32_t count;
    uint32_t extra;
    float fill;           // every third value; the others are 0.5
    bool trailer = false; // the last three words are a version 2 trailer:
    uint32_t flags = 0;   // its flags,
    uint32_t samples = 0; // its waveform length, then the magic
};

extern const hostile_frame hostile_frames[];
extern const int hostile_frame_count;

// The frame's values in a heap buffer of exactly `count` floats, so that a
// read past them leaves the buffer (and the sanitizers see it); none when
// count <= 0.
std::unique_ptr<float[]> make_hostile_values(const hostile_frame &frame);

#endif
