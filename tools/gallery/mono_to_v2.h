// Gives the frames of a version-1 recording (mono bands and waveform) the
// sections of version 2, so that the gallery shows the stereo, loudness and
// beat features of the plugins before the producer writes them itself. The
// stereo is made up from the mono: a slowly wandering balance and a little
// width from a delayed copy. Loudness and peak are measured on the mono
// waveform without K-weighting, beats found in the rise of the low bands:
// good enough for pictures, not for measurements.
#ifndef TRELLION_MONO_TO_V2_H
#define TRELLION_MONO_TO_V2_H

#include <cstdint>
#include <deque>
#include <vector>

class mono_to_v2 {
public:
    explicit mono_to_v2(double frames_per_second = 60) : frames_per_second_(frames_per_second) {}

    // The version-2 frame for the next frame of the stream (count values,
    // extra bands); a frame that is version 2 already comes back unchanged.
    std::vector<float> next(int32_t count, const float *values, uint32_t extra);

private:
    double frames_per_second_;
    long index_ = 0;
    std::deque<double> energies_; // mean square per frame, newest last
    double last_low_ = 0;
    double since_beat_ = 10;
    float strength_ = 0;
};

#endif
