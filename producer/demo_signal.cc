#include "demo_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double sweep_seconds = 8;
constexpr std::uint64_t slow_interval = 32;

// A minor, F major, C major, G major: three voices each, in Hz.
constexpr double chords[4][3] = {
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {196.00, 261.63, 329.63},
    {196.00, 246.94, 293.66},
};
constexpr double bass_notes[4] = {110.00, 87.31, 130.81, 98.00};
constexpr double voice_pan[3] = {0.25, 0.5, 0.75}; // 0 left .. 1 right

constexpr int table_size = 4096;

const std::array<float, table_size + 1> &sine_table()
{
    static const std::array<float, table_size + 1> table = [] {
        std::array<float, table_size + 1> t{};
        for (int i = 0; i <= table_size; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(two_pi * i / table_size));
        return t;
    }();
    return table;
}

// sin(2 pi phase) for phase in [0, 1), interpolated from the table.
double fast_sine(double phase)
{
    const double position = phase * table_size;
    const auto i = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(i);
    const auto &t = sine_table();
    return t[i] + fraction * (t[i + 1] - t[i]);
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

demo_signal::demo_signal(int rate, int channels)
    : audio_source(rate, channels),
      beat_samples_(static_cast<std::uint64_t>(std::lround(rate * 0.5))),
      bar_samples_(4 * beat_samples_),
      kick_decay_(decay_factor(9, rate)),
      kick_pitch_decay_(decay_factor(30, rate)),
      snare_decay_(decay_factor(18, rate)),
      hat_decay_(decay_factor(45, rate)),
      bass_decay_(decay_factor(4, rate)),
      glide_(1 - std::exp(-8.0 * slow_interval / rate))
{
    sine_table();
}

float demo_signal::noise()
{
    // xorshift32: cheap, deterministic, good enough for drums.
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    return static_cast<float>(noise_state_) / 2147483648.0f - 1.0f;
}

void demo_signal::start_beat_events()
{
    const std::uint64_t in_beat = sample_ % beat_samples_;
    if (in_beat == 0) {
        const std::uint64_t beat = sample_ / beat_samples_;
        chord_ = static_cast<std::size_t>((sample_ / bar_samples_) % 4);
        kick_level_ = 0.55;
        kick_pitch_ = 1;
        bass_level_ = 0.18;
        if (beat % 2 == 1) {
            snare_level_ = 1;
            snare_phase_ = 0;
        }
    } else if (in_beat == beat_samples_ / 2) {
        hat_level_ = 0.12;
    }
}

void demo_signal::update_slow_parameters()
{
    const double rate = this->rate();
    const double t = static_cast<double>(sample_) / rate;
    for (std::size_t v = 0; v < 3; ++v) {
        voice_hz_[v] += (chords[chord_][v] - voice_hz_[v]) * glide_;
        const double vibrato = 1 + 0.006 * std::sin(two_pi * (5.0 + static_cast<double>(v)) * t);
        voice_step_[v] = voice_hz_[v] * vibrato / rate;
        voice_level_[v] = 0.07 * (0.6 + 0.4 * std::sin(two_pi * t / (3.0 + static_cast<double>(v))));
    }
    const double sweep_hz = 100 * std::pow(100.0, std::fmod(t, sweep_seconds) / sweep_seconds);
    sweep_step_ = sweep_hz / rate;
}

void demo_signal::next_sample(float &left, float &right)
{
    const double rate = this->rate();
    start_beat_events();
    if (sample_ % slow_interval == 0)
        update_slow_parameters();
    ++sample_;

    // Kick: a sine falling from 150 Hz to 45 Hz.
    kick_phase_ = advance(kick_phase_, (45 + 105 * kick_pitch_) / rate);
    const double kick = kick_level_ * fast_sine(kick_phase_);
    kick_level_ *= kick_decay_;
    kick_pitch_ *= kick_pitch_decay_;

    // Snare: noise with a 190 Hz body.
    snare_phase_ = advance(snare_phase_, 190 / rate);
    const double snare = snare_level_ * (0.22 * noise() + 0.15 * fast_sine(snare_phase_));
    snare_level_ *= snare_decay_;

    // Hi-hat: differentiated noise, which is bright.
    const float white = noise();
    const double hat = hat_level_ * (white - hat_memory_);
    hat_memory_ = white;
    hat_level_ *= hat_decay_;

    // Bass: the chord's root with its octave, plucked on each beat.
    bass_phase_ = advance(bass_phase_, bass_notes[chord_] / rate);
    const double bass_sine = fast_sine(bass_phase_);
    const double bass_octave = fast_sine(bass_phase_ < 0.5 ? 2 * bass_phase_ : 2 * bass_phase_ - 1);
    const double bass = bass_level_ * (bass_sine + 0.3 * bass_octave);
    bass_level_ *= bass_decay_;

    // Voices: a fundamental with two harmonics (sin 2p = 2 sin p cos p,
    // sin 3p = sin p (3 - 4 sin^2 p)).
    double voices_left = 0, voices_right = 0;
    for (std::size_t v = 0; v < 3; ++v) {
        voice_phase_[v] = advance(voice_phase_[v], voice_step_[v]);
        const double s = fast_sine(voice_phase_[v]);
        const double c = fast_sine(voice_phase_[v] < 0.75 ? voice_phase_[v] + 0.25 : voice_phase_[v] - 0.75);
        const double voice = voice_level_[v] * (s + 0.4 * 2 * s * c + 0.2 * s * (3 - 4 * s * s));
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

long demo_signal::read(float *out, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(this->channels());
    for (std::size_t f = 0; f < frames; ++f) {
        float left = 0, right = 0;
        next_sample(left, right);
        float *frame = out + f * channels;
        if (channels == 1) {
            frame[0] = 0.5f * (left + right);
            continue;
        }
        for (std::size_t c = 0; c < channels; ++c)
            frame[c] = c % 2 == 0 ? left : right;
    }
    return static_cast<long>(frames);
}
