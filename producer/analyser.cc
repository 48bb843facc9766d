#include "analyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The scale shows this many dB below full scale after gain.
constexpr double range_db = 60;
// Shown values below this count as silence and show as 0.
constexpr float silent_value = 1e-3f;

double nyquist_limited(const analysis_settings &s)
{
    return std::min(s.high_hz, s.rate / 2.0);
}

double coefficient(double seconds, double frames_per_second)
{
    return 1 - std::exp(-1 / (seconds * frames_per_second));
}

// Appends `count` new samples to the end of `history`, dropping the oldest.
void push_back(std::vector<float> &history, const float *samples, std::size_t count)
{
    const std::size_t size = history.size();
    if (count >= size) {
        std::memcpy(history.data(), samples + (count - size), size * sizeof(float));
        return;
    }
    std::memmove(history.data(), history.data() + count, (size - count) * sizeof(float));
    std::memcpy(history.data() + (size - count), samples, count * sizeof(float));
}

} // namespace

int check_analysis_settings(const analysis_settings &s, std::string &error)
{
    if (s.rate / s.frames_per_second < 1) {
        error = "a frame rate of " + std::to_string(s.frames_per_second) +
                " leaves less than one sample per frame at " + std::to_string(s.rate) + " Hz";
        return -2;
    }
    if (s.low_hz >= nyquist_limited(s)) {
        error = "no frequencies between " + std::to_string(std::lround(s.low_hz)) + " and " +
                std::to_string(std::lround(nyquist_limited(s))) + " Hz at a sample rate of " +
                std::to_string(s.rate) + " Hz";
        return -2;
    }
    return 0;
}

band_layout make_band_layout(const analysis_settings &s)
{
    return band_layout(s.bands, s.low_hz, nyquist_limited(s), s.rate,
                       window_ladder(s.rate, s.frames_per_second).front());
}

analyser::analyser(const analysis_settings &settings)
    : settings_(settings),
      layout_(make_band_layout(settings)),
      spectrum_(layout_, window_ladder(settings.rate, settings.frames_per_second)),
      gain_(settings.frames_per_second),
      history_(static_cast<std::size_t>(settings.wave), 0.0f),
      band_power_(static_cast<std::size_t>(settings.bands)),
      shown_(static_cast<std::size_t>(settings.bands), 0.0f),
      fall_(coefficient(0.1, settings.frames_per_second))
{
}

std::size_t analyser::value_count() const
{
    return static_cast<std::size_t>(settings_.bands + settings_.wave);
}

std::size_t analyser::next_hop()
{
    const double per_frame = settings_.rate / settings_.frames_per_second;
    const auto from = static_cast<unsigned long long>(frames_done_ * per_frame);
    ++frames_done_;
    const auto to = static_cast<unsigned long long>(frames_done_ * per_frame);
    return static_cast<std::size_t>(to - from);
}

void analyser::add(const float *interleaved, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(settings_.channels);
    const float share = 1.0f / static_cast<float>(channels);
    std::vector<float> &mono = mixed_;
    mono.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float *frame = interleaved + f * channels;
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += frame[c];
        const float m = sum * share;
        // A broken float stream must not poison the FFT and the gain with
        // NaN or infinities; 24 dB over full scale is beyond any real audio.
        mono[f] = std::isfinite(m) ? std::clamp(m, -16.0f, 16.0f) : 0.0f;
    }
    push_back(history_, mono.data(), frames);
    spectrum_.add(0, mono.data(), frames);
}

void analyser::analyse(std::span<float> values)
{
    const auto bands = static_cast<std::size_t>(settings_.bands);
    float *power = band_power_.data();
    spectrum_.measure(&power);

    float loudest = 0;
    for (float p : band_power_)
        loudest = std::max(loudest, p);
    const double peak_db = loudest > 0 ? 10 * std::log10(loudest) : -HUGE_VAL;
    const double gain_db =
        settings_.fixed_gain_db ? *settings_.fixed_gain_db : gain_.update(peak_db);

    for (std::size_t b = 0; b < bands; ++b) {
        float level = 0;
        if (band_power_[b] > 0) {
            const double db = 10 * std::log10(band_power_[b]) + gain_db;
            level = static_cast<float>(std::clamp((db + range_db) / range_db, 0.0, 1.0));
        }
        // A rise shows in the frame that holds it; a fall is smoothed.
        float &shown = shown_[b];
        shown = level >= shown ? level : shown + (level - shown) * static_cast<float>(fall_);
        if (shown < silent_value)
            shown = 0;
        values[b] = shown;
    }

    const auto wave = static_cast<std::size_t>(settings_.wave);
    const float *newest = history_.data() + history_.size() - wave;
    for (std::size_t i = 0; i < wave; ++i)
        values[bands + i] = std::clamp(newest[i], -1.0f, 1.0f);
}
