// The analysis of one frame: mixes the input down to mono, keeps the newest
// audio, and turns it into the frame's values: `bands` spectrum magnitudes
// in [0, 1] (dB scale and gain; a rise shows at once, a fall is smoothed)
// followed by `wave` waveform samples in [-1, 1], the newest audio. Every
// band's window ends at the newest sample, as the waveform does, so both
// show the same moment. Start reading at analyse().
#ifndef QUILLET_ANALYSER_H
#define QUILLET_ANALYSER_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/band_layout.h"
#include "analysis/band_spectrum.h"
#include "auto_gain.h"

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

// The bands an analyser with these settings measures.
band_layout make_band_layout(const analysis_settings &settings);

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
    const band_layout &bands() const { return layout_; }
    const band_spectrum &spectrum() const { return spectrum_; }

    // Limits of `bands` and `wave` the command line enforces; a frame then
    // stays small enough to allocate and write without a second thought.
    static constexpr int max_bands = 1024;
    static constexpr int max_wave = 16384;

private:
    analysis_settings settings_;
    band_layout layout_;
    band_spectrum spectrum_;
    auto_gain gain_;
    std::vector<float> history_; // mono, oldest first: the waveform
    std::vector<float> band_power_;
    std::vector<float> shown_;
    std::vector<float> mixed_; // scratch for add()
    double fall_;
    unsigned long long frames_done_ = 0;
};

#endif
