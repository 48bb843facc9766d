// The demo's music, made sample by sample: a beat at 120 beats per minute
// (kick, snare on two and four, hi-hat on the off-beats), a bass line,
// three voices gliding through a four-chord progression with vibrato, and a
// slow sweep from 100 Hz to 10 kHz. The voices are spread across the
// stereo field. Envelopes decay by multiplication, each wave is read from a
// table of one cycle (the voices and the bass with their harmonics in it),
// and the slow parameters change every 32 samples.
//
// Everything repeats after loop_frames(), 16 beats (8 s): the progression,
// the sweep, and the voices' vibrato and level, whose periods divide the
// loop. Each oscillator is tuned (by less than a cent) to whole cycles per
// loop and the kick starts each beat at phase 0, so the sample after the
// loop's last is, noise apart, the loop's first: demo_signal plays the loop
// again and again without a seam.
#ifndef QUILLET_DEMO_SYNTH_H
#define QUILLET_DEMO_SYNTH_H

#include <cstddef>
#include <cstdint>

class demo_synth {
public:
    explicit demo_synth(int rate);

    std::size_t loop_frames() const { return static_cast<std::size_t>(loop_frames_); }

    void next(float &left, float &right);

private:
    void tune_to_whole_cycles();
    void start_beat_events();
    void update_slow_parameters();
    float noise();

    double rate_;
    std::uint64_t beat_samples_;
    std::uint64_t bar_samples_;
    std::uint64_t loop_frames_;
    std::uint64_t position_ = 0; // in the loop
    std::uint64_t in_beat_ = 0;  // samples since the beat began, counted instead of divided
    std::uint32_t noise_state_ = 0x9e3779b9u;
    std::size_t chord_ = 0;

    // Envelopes and their per-sample decay factors.
    double kick_level_ = 0, kick_pitch_ = 0, snare_level_ = 0, hat_level_ = 0, bass_level_ = 0;
    double kick_decay_, kick_pitch_decay_, snare_decay_, hat_decay_, bass_decay_;

    // Oscillator phases in cycles, [0, 1).
    double voice_phase_[3] = {};
    double bass_phase_ = 0, kick_phase_ = 0, snare_phase_ = 0, sweep_phase_ = 0;

    // Factors that make each oscillator's cycles per loop whole.
    double voice_tune_[3] = {1, 1, 1};
    double bass_tune_ = 1, sweep_tune_ = 1;

    // Slow parameters, updated every 32 samples.
    double voice_hz_[3];
    double voice_step_[3] = {}; // phase increment per sample, vibrato included
    double voice_level_[3] = {};
    double sweep_step_ = 0;
    double snare_step_, bass_step_ = 0; // phase increments per sample
    double glide_;
    float hat_memory_ = 0;
};

#endif
