// Made-up version-2 sections for mono frames; see mono_to_v2.h.
#include "mono_to_v2.h"

#include <algorithm>
#include <cmath>

#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

// LUFS of a mean square over both channels of a centred (mono) signal.
float lufs_of(double mean_square)
{
    return mean_square > 1e-20 ? static_cast<float>(-0.691 + 10 * std::log10(2 * mean_square)) : -200.0f;
}

} // namespace

std::vector<float> mono_to_v2::next(int32_t count, const float *values, uint32_t extra)
{
    trellion_frame f;
    if (trellion_read_frame(count, values, extra, &f) == 2)
        return std::vector<float>(values, values + count);

    const double t = index_++ / frames_per_second_;
    v2_sections s;
    s.sections = TRELLION_SECTION_STEREO_WAVE | TRELLION_SECTION_STEREO_BANDS |
                 TRELLION_SECTION_LOUDNESS | TRELLION_SECTION_BEAT;
    s.bands.assign(values, values + f.bands);
    s.wave.assign(values + f.wave, values + f.wave + f.samples);

    // Balance wanders slowly; width comes from the difference of the signal
    // and its copy a few samples later, added to one side, taken from the other.
    const float balance = static_cast<float>(0.18 * std::sin(0.5 * t));
    double sum = 0, peak = 0;
    for (int32_t i = 0; i < f.samples; ++i) {
        const float m = s.wave[i], later = s.wave[std::min(i + 9, f.samples - 1)];
        const float side = 0.35f * (m - later);
        s.left_wave.push_back(std::clamp(m * (1 - balance) + side, -1.0f, 1.0f));
        s.right_wave.push_back(std::clamp(m * (1 + balance) - side, -1.0f, 1.0f));
        sum += double(m) * m;
        peak = std::max(peak, double(std::fabs(m)));
    }
    for (int32_t k = 0; k < f.bands; ++k) {
        const float lean = static_cast<float>(0.07 * std::sin(0.23 * k + 1.1 * t) - balance * 0.3);
        s.left_bands.push_back(std::clamp(s.bands[k] * (1 + lean), 0.0f, 1.0f));
        s.right_bands.push_back(std::clamp(s.bands[k] * (1 - lean), 0.0f, 1.0f));
    }

    // Momentary: the last 0.4 s; short-term: the last 3 s.
    energies_.push_back(f.samples > 0 ? sum / f.samples : 0.0);
    const size_t momentary = std::max<size_t>(1, size_t(0.4 * frames_per_second_ + 0.5));
    const size_t short_term = std::max<size_t>(1, size_t(3 * frames_per_second_ + 0.5));
    while (energies_.size() > short_term)
        energies_.pop_front();
    double m_sum = 0, s_sum = 0;
    for (size_t i = 0; i < energies_.size(); ++i) {
        s_sum += energies_[i];
        if (i + momentary >= energies_.size())
            m_sum += energies_[i];
    }
    s.momentary = lufs_of(m_sum / std::min(momentary, energies_.size()));
    s.short_term = lufs_of(s_sum / energies_.size());
    s.peak = static_cast<float>(peak);

    // A beat is a clear rise of the lowest sixth of the bands.
    double low = 0;
    const int32_t low_bands = std::max<int32_t>(1, f.bands / 6);
    for (int32_t k = 0; k < std::min(low_bands, f.bands); ++k)
        low += s.bands[k];
    low /= low_bands;
    const double rise = low - last_low_;
    last_low_ = low;
    since_beat_ += 1 / frames_per_second_;
    strength_ *= 0.85f;
    if (rise > 0.04 && since_beat_ > 0.25) {
        since_beat_ = 0;
        strength_ = static_cast<float>(std::min(1.0, rise * 6));
    }
    s.strength = strength_;
    s.since_beat = static_cast<float>(since_beat_);
    return compose_v2_frame(s);
}
