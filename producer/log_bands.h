// Spectrum bands spaced evenly in log frequency. Band i spans
// [edge(i), edge(i + 1)). Its power is the integral of the spectrum over
// that span, with the power linearly interpolated between bin centres, so
// bands narrower than a bin (the bass, with the default settings) still
// follow the spectrum smoothly instead of repeating one bin's value.
#ifndef QUILLET_LOG_BANDS_H
#define QUILLET_LOG_BANDS_H

#include <cstddef>
#include <vector>

class log_bands {
public:
    // `count` bands from low_hz to high_hz over the bins of an FFT of
    // fft_size samples at `rate`; high_hz at most rate / 2.
    log_bands(int count, double low_hz, double high_hz, int fft_size, int rate);

    int count() const { return static_cast<int>(first_bin_.size()); }
    double edge(int i) const { return edges_[static_cast<std::size_t>(i)]; }

    // The band that holds `hz`, or -1 outside the range.
    int band_of(double hz) const;

    // Band powers from bin powers (fft_size / 2 + 1 of them) into out[0..count).
    void measure(const float *power, float *out) const;

private:
    std::vector<double> edges_;
    std::vector<std::size_t> first_bin_; // per band
    std::vector<std::size_t> offset_;    // per band, into weights_; one more at the end
    std::vector<float> weights_;
};

#endif
