// The power spectrum of one stretch of audio: a Hann window and a real FFT
// (kissfft). Power is scaled so that the bins of a sine add up to its mean
// square times two: a full-scale sine sums to 1, that is 0 dB.
#ifndef QUILLET_FFT_SPECTRUM_H
#define QUILLET_FFT_SPECTRUM_H

#include <memory>
#include <vector>

#include "kiss_fftr.h"

class fft_spectrum {
public:
    // `size` must be even; the analyser uses powers of two.
    explicit fft_spectrum(int size);

    int size() const { return size_; }

    // Windows samples[0..size) and returns the power of bins 0..size/2.
    const std::vector<float> &power(const float *samples);

private:
    struct config_free {
        void operator()(kiss_fftr_state *config) const { kiss_fftr_free(config); }
    };

    int size_;
    std::unique_ptr<kiss_fftr_state, config_free> config_;
    std::vector<float> window_;
    std::vector<float> windowed_;
    std::vector<kiss_fft_cpx> bins_;
    std::vector<float> power_;
    float scale_;
};

#endif
