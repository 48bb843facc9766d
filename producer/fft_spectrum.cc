#include "fft_spectrum.h"

#include <cmath>
#include <numbers>

fft_spectrum::fft_spectrum(int size)
    : size_(size),
      config_(kiss_fftr_alloc(size, 0, nullptr, nullptr)),
      window_(static_cast<std::size_t>(size)),
      windowed_(static_cast<std::size_t>(size)),
      bins_(static_cast<std::size_t>(size / 2 + 1)),
      power_(static_cast<std::size_t>(size / 2 + 1))
{
    double sum_of_squares = 0;
    for (int i = 0; i < size; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / size);
        window_[static_cast<std::size_t>(i)] = static_cast<float>(w);
        sum_of_squares += w * w;
    }
    // Parseval: the one-sided bins of a windowed signal hold
    // size * sum(w^2) / 2 times its mean square.
    scale_ = static_cast<float>(4.0 / (size * sum_of_squares));
}

const std::vector<float> &fft_spectrum::power(const float *samples)
{
    for (std::size_t i = 0; i < windowed_.size(); ++i)
        windowed_[i] = samples[i] * window_[i];
    kiss_fftr(config_.get(), windowed_.data(), bins_.data());
    for (std::size_t k = 0; k < bins_.size(); ++k)
        power_[k] = scale_ * (bins_[k].r * bins_[k].r + bins_[k].i * bins_[k].i);
    return power_;
}
