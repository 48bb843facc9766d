#include "demo_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double beat_seconds = 0.5;
constexpr double bar_seconds = 4 * beat_seconds;
constexpr double sweep_seconds = 8;

// A minor, F major, C major, G major: three voices each, in Hz.
constexpr double chords[4][3] = {
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {196.00, 261.63, 329.63},
    {196.00, 246.94, 293.66},
};
constexpr double bass_notes[4] = {110.00, 87.31, 130.81, 98.00};
constexpr float voice_pan[3] = {0.25f, 0.5f, 0.75f}; // 0 left .. 1 right

double wrap(double phase)
{
    return phase >= 1 ? phase - std::floor(phase) : phase;
}

} // namespace

demo_signal::demo_signal(int rate, int channels) : audio_source(rate, channels) {}

float demo_signal::noise()
{
    // xorshift32: cheap, deterministic, good enough for drums.
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    return static_cast<float>(noise_state_) / 2147483648.0f - 1.0f;
}

void demo_signal::next_sample(float &left, float &right)
{
    const double rate = this->rate();
    const double t = static_cast<double>(sample_++) / rate;
    const double in_beat = std::fmod(t, beat_seconds);
    const auto beat = static_cast<long>(t / beat_seconds);
    const auto chord = static_cast<std::size_t>(static_cast<long>(t / bar_seconds) % 4);

    // Kick: a sine falling from 150 Hz to 45 Hz, on every beat.
    const double kick_hz = 45 + 105 * std::exp(-in_beat * 30);
    kick_phase_ = wrap(kick_phase_ + kick_hz / rate);
    const double kick = 0.55 * std::exp(-in_beat * 9) * std::sin(two_pi * kick_phase_);

    // Snare on beats two and four: noise with a 190 Hz body.
    double snare = 0;
    if (beat % 2 == 1)
        snare = std::exp(-in_beat * 18) * (0.22 * noise() + 0.15 * std::sin(two_pi * 190 * in_beat));

    // Hi-hat on the off-beats: differentiated noise, which is bright.
    const double since_hat = std::fmod(t + beat_seconds / 2, beat_seconds);
    const float white = noise();
    const double hat = 0.12 * std::exp(-since_hat * 45) * (white - hat_memory_);
    hat_memory_ = white;

    // Bass: plucked root note on each beat.
    bass_phase_ = wrap(bass_phase_ + bass_notes[chord] / rate);
    const double bass_wave = std::sin(two_pi * bass_phase_) + 0.3 * std::sin(2 * two_pi * bass_phase_);
    const double bass = 0.18 * std::exp(-in_beat * 4) * bass_wave;

    // Voices glide towards the current chord, with a slow vibrato.
    double voices_left = 0, voices_right = 0;
    for (std::size_t v = 0; v < 3; ++v) {
        voice_hz_[v] += (chords[chord][v] - voice_hz_[v]) * (8.0 / rate);
        const double vibrato = 1 + 0.006 * std::sin(two_pi * (5 + v) * t);
        voice_phase_[v] = wrap(voice_phase_[v] + voice_hz_[v] * vibrato / rate);
        const double p = two_pi * voice_phase_[v];
        const double swell = 0.6 + 0.4 * std::sin(two_pi * t / (3 + v));
        const double voice = 0.07 * swell * (std::sin(p) + 0.4 * std::sin(2 * p) + 0.2 * std::sin(3 * p));
        voices_left += voice * (1 - voice_pan[v]);
        voices_right += voice * voice_pan[v];
    }

    // Sweep: exponential from 100 Hz to 10 kHz, then again.
    const double sweep_hz = 100 * std::pow(100.0, std::fmod(t, sweep_seconds) / sweep_seconds);
    sweep_phase_ = wrap(sweep_phase_ + sweep_hz / rate);
    const double sweep = 0.05 * std::sin(two_pi * sweep_phase_);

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
