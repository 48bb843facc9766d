// The built-in demo: an endless, music-like signal that exercises the whole
// spectrum. A beat at 120 beats per minute (kick, snare on two and four,
// hi-hat on the off-beats), a bass line, three voices gliding through a
// four-chord progression with vibrato, and a slow sweep from 100 Hz to
// 10 kHz. The voices are spread across the stereo field.
#ifndef QUILLET_DEMO_SIGNAL_H
#define QUILLET_DEMO_SIGNAL_H

#include <cstdint>

#include "audio_source.h"

class demo_signal : public audio_source {
public:
    demo_signal(int rate, int channels);

    // Never ends: always fills all `frames`.
    long read(float *out, std::size_t frames) override;

private:
    // One mono sample for the left and one for the right side.
    void next_sample(float &left, float &right);
    float noise();

    std::uint64_t sample_ = 0;
    std::uint32_t noise_state_ = 0x9e3779b9u;
    double voice_phase_[3] = {};
    double voice_hz_[3] = {220, 277, 330};
    double bass_phase_ = 0;
    double kick_phase_ = 0;
    double sweep_phase_ = 0;
    float hat_memory_ = 0;
};

#endif
