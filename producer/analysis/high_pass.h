// A steep high-pass filter (8th-order Butterworth, four biquads in double
// precision) that keeps DC and everything well below the lowest band out
// of the spectrum: a window's sidelobes would otherwise carry them into
// the bass bands.
#ifndef QUILLET_HIGH_PASS_H
#define QUILLET_HIGH_PASS_H

#include <array>
#include <cstddef>

class high_pass {
public:
    // Cut-off (-3 dB) at `cutoff_hz` for audio at `rate`; below rate / 2.
    high_pass(double cutoff_hz, int rate);

    float filter(float sample);

private:
    struct biquad {
        double b0, b1, b2, a1, a2; // normalised by a0
        double z1 = 0, z2 = 0;     // transposed direct form II state
    };
    std::array<biquad, 4> stages_{};
};

#endif
