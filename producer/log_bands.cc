#include "log_bands.h"

#include <algorithm>
#include <cmath>

namespace {

// Integral from -inf to t of the unit triangle centred on 0 with half
// width 1: how much of one bin's interpolated power lies left of t.
double triangle_area_below(double t)
{
    if (t <= -1)
        return 0;
    if (t <= 0)
        return (t + 1) * (t + 1) / 2;
    if (t <= 1)
        return 1 - (1 - t) * (1 - t) / 2;
    return 1;
}

} // namespace

log_bands::log_bands(int count, double low_hz, double high_hz, int fft_size, int rate)
{
    const double ratio = std::pow(high_hz / low_hz, 1.0 / count);
    for (int i = 0; i <= count; ++i)
        edges_.push_back(low_hz * std::pow(ratio, i));
    edges_.back() = high_hz;

    const double bin_hz = static_cast<double>(rate) / fft_size;
    const auto last_bin = static_cast<long>(fft_size / 2);
    for (int i = 0; i < count; ++i) {
        const double from = edges_[static_cast<std::size_t>(i)] / bin_hz;
        const double to = edges_[static_cast<std::size_t>(i) + 1] / bin_hz;
        const long first = std::max(0L, static_cast<long>(std::floor(from)));
        const long last = std::min(last_bin, static_cast<long>(std::ceil(to)));
        first_bin_.push_back(static_cast<std::size_t>(first));
        offset_.push_back(weights_.size());
        for (long k = first; k <= last; ++k) {
            const double kd = static_cast<double>(k);
            weights_.push_back(static_cast<float>(triangle_area_below(to - kd) -
                                                  triangle_area_below(from - kd)));
        }
    }
    offset_.push_back(weights_.size());
}

int log_bands::band_of(double hz) const
{
    if (hz < edges_.front() || hz >= edges_.back())
        return -1;
    const auto above = std::upper_bound(edges_.begin(), edges_.end(), hz);
    return static_cast<int>(above - edges_.begin()) - 1;
}

void log_bands::measure(const float *power, float *out) const
{
    for (std::size_t band = 0; band < first_bin_.size(); ++band) {
        const float *p = power + first_bin_[band];
        float sum = 0;
        for (std::size_t w = offset_[band]; w < offset_[band + 1]; ++w)
            sum += weights_[w] * *p++;
        out[band] = sum;
    }
}
