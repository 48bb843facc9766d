#include "analysis/high_pass.h"

#include <cmath>
#include <numbers>

high_pass::high_pass(double cutoff_hz, int rate)
{
    const double w0 = 2 * std::numbers::pi * cutoff_hz / rate;
    const double cos_w0 = std::cos(w0);
    for (std::size_t k = 0; k < stages_.size(); ++k) {
        // The pole pairs of an 8th-order Butterworth filter.
        const double q =
            1 / (2 * std::cos((2.0 * static_cast<double>(k) + 1) * std::numbers::pi / 16));
        const double alpha = std::sin(w0) / (2 * q);
        const double a0 = 1 + alpha;
        biquad &s = stages_[k];
        s.b0 = (1 + cos_w0) / 2 / a0;
        s.b1 = -(1 + cos_w0) / a0;
        s.b2 = s.b0;
        s.a1 = -2 * cos_w0 / a0;
        s.a2 = (1 - alpha) / a0;
    }
}

float high_pass::filter(float sample)
{
    double x = sample;
    for (biquad &s : stages_) {
        const double y = s.b0 * x + s.z1;
        s.z1 = s.b1 * x - s.a1 * y + s.z2;
        s.z2 = s.b2 * x - s.a2 * y;
        // A decaying state would otherwise end in denormals, which are slow.
        if (std::fabs(s.z1) < 1e-30 && std::fabs(s.z2) < 1e-30)
            s.z1 = s.z2 = 0;
        x = y;
    }
    return static_cast<float>(x);
}
