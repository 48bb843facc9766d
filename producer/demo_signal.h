// The built-in demo: an endless, music-like signal that exercises the whole
// spectrum. A beat at 120 beats per minute (kick, snare on two and four,
// hi-hat on the off-beats), a bass line, three voices gliding through a
// four-chord progression with vibrato, and a slow sweep from 100 Hz to
// 10 kHz. The voices are spread across the stereo field. Cheap to make:
// envelopes decay by multiplication, each wave is read from a table of one
// cycle (the voices and the bass with their harmonics in it), and the slow
// parameters change every 32 samples, so the demo costs little more CPU
// than reading a file.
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
    void start_beat_events();
    void update_slow_parameters();
    void next_sample(float &left, float &right);
    float noise();

    std::uint64_t sample_ = 0;
    std::uint64_t beat_samples_;
    std::uint64_t bar_samples_;
    std::uint64_t in_beat_ = 0; // samples since the beat began, counted instead of divided
    std::uint32_t noise_state_ = 0x9e3779b9u;
    std::size_t chord_ = 0;

    // Envelopes and their per-sample decay factors.
    double kick_level_ = 0, kick_pitch_ = 0, snare_level_ = 0, hat_level_ = 0, bass_level_ = 0;
    double kick_decay_, kick_pitch_decay_, snare_decay_, hat_decay_, bass_decay_;

    // Oscillator phases in cycles, [0, 1).
    double voice_phase_[3] = {};
    double bass_phase_ = 0, kick_phase_ = 0, snare_phase_ = 0, sweep_phase_ = 0;

    // Slow parameters, updated every 32 samples.
    double voice_hz_[3] = {220, 277, 330};
    double voice_step_[3] = {};  // phase increment per sample, vibrato included
    double voice_level_[3] = {};
    double sweep_step_ = 0;
    double snare_step_, bass_step_ = 0; // phase increments per sample
    double glide_;
    float hat_memory_ = 0;
};

#endif
