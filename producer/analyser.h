// The analysis of one frame: mixes the input down to mono, keeps the newest
// audio, and turns it into the frame's values: `bands` spectrum magnitudes
// in [0, 1] (dB scale, gain, attack/decay smoothing) followed by `wave`
// waveform samples in [-1, 1], the newest audio. Start reading at analyse().
#ifndef QUILLET_ANALYSER_H
#define QUILLET_ANALYSER_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "auto_gain.h"
#include "fft_spectrum.h"
#include "log_bands.h"

struct analysis_settings {
    int rate = 44100;
    int channels = 2;
    int bands = 64;
    double low_hz = 30;
    double high_hz = 16000; // lowered to rate / 2 when above it
    double frames_per_second = 60;
    int wave = 512;         // waveform samples per frame
    std::optional<double> fixed_gain_db; // none: automatic gain
};

// Checks the settings an analyser needs. Returns 0, or -2 with one line of
// text in `error` (the frequency range is empty at this rate, or the rate
// gives less than one sample per frame).
int check_analysis_settings(const analysis_settings &settings, std::string &error);

class analyser {
public:
    // The settings must have passed check_analysis_settings.
    explicit analyser(const analysis_settings &settings);

    // Input frames that the next frame advances by: rate / fps, spread so
    // that frame boundaries never drift from the sample clock.
    std::size_t next_hop();

    // Appends interleaved samples of `channels` channels, mixed to mono.
    void add(const float *interleaved, std::size_t frames);

    // Analyses the newest audio into values[0 .. bands + wave).
    void analyse(std::span<float> values);

    std::size_t value_count() const;
    // The gain the last frame got: the fixed one, or the automatic one.
    double gain_db() const { return settings_.fixed_gain_db.value_or(gain_.gain_db()); }
    const log_bands &bands() const { return bands_; }
    int fft_size() const { return spectrum_.size(); }

    // Limits of `bands` and `wave` the command line enforces; a frame then
    // stays small enough to allocate and write without a second thought.
    static constexpr int max_bands = 1024;
    static constexpr int max_wave = 16384;

    // How long after an onset the frame that holds it shows a tone at half
    // its height (measured with bench/playback.sh at the defaults); the
    // player plays that much ahead of the frames.
    static constexpr double onset_delay_seconds = 0.018;

private:
    analysis_settings settings_;
    fft_spectrum spectrum_;
    log_bands bands_;
    auto_gain gain_;
    std::vector<float> history_; // mono, oldest first
    std::vector<float> band_power_;
    std::vector<float> smoothed_;
    double attack_;
    double decay_;
    unsigned long long frames_done_ = 0;
};

#endif
