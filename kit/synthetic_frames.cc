// The synthetic frame stream; see synthetic_frames.h.
#include "synthetic_frames.h"

#include <algorithm>
#include <cmath>

void make_synthetic_frame(int index, synthetic_frame &frame)
{
    const double t = index / 60.0;
    const double pi = std::acos(-1.0);
    const double low_peak = 18 + 12 * std::sin(0.7 * t);
    const double high_peak = 44 + 10 * std::sin(1.3 * t + 1);
    const double beat = std::exp(-(index % 30) / 6.0); // decays after each beat
    frame.values.resize(synthetic_bands + synthetic_samples);
    frame.extra = synthetic_bands;

    for (int i = 0; i < synthetic_bands; ++i) {
        const double d1 = i - low_peak, d2 = i - high_peak;
        double v = 0.12 + 0.03 * std::sin(i * 1.7 + t * 5)
                   + 0.65 * std::exp(-d1 * d1 / 40) * (0.7 + 0.3 * std::sin(3 * t))
                   + 0.45 * std::exp(-d2 * d2 / 10)
                   + 0.5 * beat * std::exp(-i / 6.0);
        frame.values[i] = static_cast<float>(std::clamp(v, 0.0, 1.0));
    }
    for (int j = 0; j < synthetic_samples; ++j) {
        const double x = 2 * pi * j / synthetic_samples;
        const double s = 0.45 * std::sin(5 * x + 4 * t) * (0.6 + 0.4 * beat)
                         + 0.25 * std::sin(23 * x - 7 * t);
        frame.values[synthetic_bands + j] = static_cast<float>(s);
    }
}
