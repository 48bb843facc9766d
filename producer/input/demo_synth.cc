#include "input/demo_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr std::uint64_t slow_interval = 32;

// A minor, F major, C major, G major: three voices each, in Hz, a bar each.
constexpr double chords[4][3] = {
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {196.00, 261.63, 329.63},
    {196.00, 246.94, 293.66},
};
constexpr double bass_notes[4] = {110.00, 87.31, 130.81, 98.00};
constexpr double voice_pan[3] = {0.25, 0.5, 0.75}; // 0 left .. 1 right

// Cycles per loop of 8 s: the vibrato at 5, 6 and 7 Hz, the voices' levels
// every 8/3, 4 and 8 s.
constexpr double vibrato_cycles[3] = {40, 48, 56};
constexpr double level_cycles[3] = {3, 2, 1};

constexpr int table_size = 4096;

// One cycle of a wave in table_size steps, the first value repeated at the
// end, read with linear interpolation.
using wave_table = std::array<float, table_size + 1>;

template <class Wave>
wave_table make_table(Wave wave)
{
    wave_table t{};
    for (int i = 0; i <= table_size; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(wave(two_pi * i / table_size));
    return t;
}

// Filled before main(); no demo_synth is a static object.
const wave_table sine_wave = make_table([](double p) { return std::sin(p); });

// The voices' timbre, a fundamental with two harmonics, and the bass's, the
// root with its octave: one look-up a sample each instead of a sine per
// partial and the arithmetic to combine them.
const wave_table voice_wave =
    make_table([](double p) { return std::sin(p) + 0.4 * std::sin(2 * p) + 0.2 * std::sin(3 * p); });
const wave_table bass_wave = make_table([](double p) { return std::sin(p) + 0.3 * std::sin(2 * p); });

// The wave at phase in [0, 1), interpolated from its table.
double look_up(const wave_table &t, double phase)
{
    const double position = phase * table_size;
    // Through int: conversions between double and a 64-bit unsigned type
    // take branches on x86-64, for every one of a sample's look-ups.
    const int whole = static_cast<int>(position);
    const double fraction = position - whole;
    const auto i = static_cast<std::size_t>(whole);
    return t[i] + fraction * (t[i + 1] - t[i]);
}

// sin(2 pi phase) for phase in [0, 1).
double fast_sine(double phase)
{
    return look_up(sine_wave, phase);
}

double advance(double phase, double step)
{
    phase += step;
    return phase >= 1 ? phase - std::floor(phase) : phase;
}

double decay_factor(double per_second, double rate)
{
    return std::exp(-per_second / rate);
}

} // namespace


demo_synth::demo_synth(int rate)
    : rate_(rate),
      beat_samples_(static_cast<std::uint64_t>(std::lround(rate * 0.5))),
      bar_samples_(4 * beat_samples_),
      loop_frames_(4 * bar_samples_),
      kick_decay_(decay_factor(9, rate)),
      kick_pitch_decay_(decay_factor(30, rate)),
      snare_decay_(decay_factor(18, rate)),
      hat_decay_(decay_factor(45, rate)),
      bass_decay_(decay_factor(4, rate)),
      // The last chord, as the glide leaves it at the end of a loop.
      voice_hz_{chords[3][0], chords[3][1], chords[3][2]},
      snare_step_(190.0 / rate),
      glide_(1 - std::exp(-8.0 * slow_interval / rate))
{
    tune_to_whole_cycles();
}

// Runs the slow parameters through one loop to count the cycles each
// oscillator makes, then scales its frequency to the nearest whole number.
void demo_synth::tune_to_whole_cycles()
{
    const double start_hz[3] = {voice_hz_[0], voice_hz_[1], voice_hz_[2]};
    double voice_cycles[3] = {}, sweep_cycles = 0;
    for (position_ = 0; position_ < loop_frames_; position_ += slow_interval) {
        chord_ = static_cast<std::size_t>(position_ / bar_samples_);
        update_slow_parameters();
        const auto samples = static_cast<double>(std::min(slow_interval, loop_frames_ - position_));
        for (std::size_t v = 0; v < 3; ++v)
            voice_cycles[v] += samples * voice_step_[v];
        sweep_cycles += samples * sweep_step_;
    }
    double bass_cycles = 0;
    for (const double hz : bass_notes)
        bass_cycles += static_cast<double>(bar_samples_) * hz / rate_;

    // At least one cycle, so that no rate makes a factor of zero.
    const auto whole = [](double cycles) { return std::max(1.0, std::round(cycles)) / cycles; };
    for (std::size_t v = 0; v < 3; ++v) {
        voice_tune_[v] = whole(voice_cycles[v]);
        voice_hz_[v] = start_hz[v];
    }
    sweep_tune_ = whole(sweep_cycles);
    bass_tune_ = whole(bass_cycles);
    position_ = 0;
    chord_ = 0;
}

// Inline: these two run for every sample, from next() alone.
inline float demo_synth::noise()
{
    // xorshift32: cheap, deterministic, good enough for drums.
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    return static_cast<float>(noise_state_) / 2147483648.0f - 1.0f;
}

inline void demo_synth::start_beat_events()
{
    if (in_beat_ == beat_samples_)
        in_beat_ = 0;
    const std::uint64_t in_beat = in_beat_++;
    if (in_beat == 0) {
        const std::uint64_t beat = position_ / beat_samples_;
        chord_ = static_cast<std::size_t>(beat / 4);
        bass_step_ = bass_notes[chord_] * bass_tune_ / rate_;
        kick_level_ = 0.55;
        kick_pitch_ = 1;
        kick_phase_ = 0;
        bass_level_ = 0.18;
        if (beat % 2 == 1) {
            snare_level_ = 1;
            snare_phase_ = 0;
        }
    } else if (in_beat == beat_samples_ / 2) {
        hat_level_ = 0.12;
    }
}

void demo_synth::update_slow_parameters()
{
    // How far through the loop, [0, 1): every slow parameter repeats with it.
    const double cycle = static_cast<double>(position_) / static_cast<double>(loop_frames_);
    for (std::size_t v = 0; v < 3; ++v) {
        voice_hz_[v] += (chords[chord_][v] - voice_hz_[v]) * glide_;
        const double vibrato = 1 + 0.006 * std::sin(two_pi * vibrato_cycles[v] * cycle);
        voice_step_[v] = voice_hz_[v] * vibrato * voice_tune_[v] / rate_;
        voice_level_[v] = 0.07 * (0.6 + 0.4 * std::sin(two_pi * level_cycles[v] * cycle));
    }
    const double sweep_hz = 100 * std::pow(100.0, cycle);
    sweep_step_ = sweep_hz * sweep_tune_ / rate_;
}

void demo_synth::next(float &left, float &right)
{
    const double rate = rate_;
    start_beat_events();
    if (position_ % slow_interval == 0)
        update_slow_parameters();
    if (++position_ == loop_frames_)
        position_ = 0;

    // Kick: a sine falling from 150 Hz to 45 Hz.
    kick_phase_ = advance(kick_phase_, (45 + 105 * kick_pitch_) / rate);
    const double kick = kick_level_ * fast_sine(kick_phase_);
    kick_level_ *= kick_decay_;
    kick_pitch_ *= kick_pitch_decay_;

    // Snare: noise with a 190 Hz body.
    snare_phase_ = advance(snare_phase_, snare_step_);
    const double snare = snare_level_ * (0.22 * noise() + 0.15 * fast_sine(snare_phase_));
    snare_level_ *= snare_decay_;

    // Hi-hat: differentiated noise, which is bright.
    const float white = noise();
    const double hat = hat_level_ * (white - hat_memory_);
    hat_memory_ = white;
    hat_level_ *= hat_decay_;

    // Bass: the chord's root with its octave, plucked on each beat.
    bass_phase_ = advance(bass_phase_, bass_step_);
    const double bass = bass_level_ * look_up(bass_wave, bass_phase_);
    bass_level_ *= bass_decay_;

    // Voices: a fundamental with two harmonics.
    double voices_left = 0, voices_right = 0;
    for (std::size_t v = 0; v < 3; ++v) {
        voice_phase_[v] = advance(voice_phase_[v], voice_step_[v]);
        const double voice = voice_level_[v] * look_up(voice_wave, voice_phase_[v]);
        voices_left += voice * (1 - voice_pan[v]);
        voices_right += voice * voice_pan[v];
    }

    sweep_phase_ = advance(sweep_phase_, sweep_step_);
    const double sweep = 0.05 * fast_sine(sweep_phase_);

    // The parts can meet at their peaks; keep the sum inside full scale.
    constexpr double master = 0.9;
    const double centre = kick + snare + hat + bass + sweep;
    left = static_cast<float>(std::clamp(master * (centre + 2 * voices_left), -1.0, 1.0));
    right = static_cast<float>(std::clamp(master * (centre + 2 * voices_right), -1.0, 1.0));
}
