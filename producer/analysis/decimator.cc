#include "analysis/decimator.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Four floats that the compiler keeps in one vector register.
using lanes = float __attribute__((vector_size(16)));

lanes load(const float *from)
{
    lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

} // namespace

decimator::decimator(int factor) : factor_(factor)
{
    // A transition band half the new rate wide; Blackman needs about 5.5
    // taps per unit of inverse transition width for 74 dB of stop band.
    const int length = 11 * factor + 1;
    const double cutoff = 0.5 / factor; // cycles per input sample
    taps_.resize(static_cast<std::size_t>(length));
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i - (length - 1) / 2.0;
        const double sinc = t == 0 ? 2 * cutoff
                                   : std::sin(2 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double x = 2 * std::numbers::pi * i / (length - 1);
        const double blackman = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
        taps_[static_cast<std::size_t>(i)] = static_cast<float>(sinc * blackman);
        sum += sinc * blackman;
    }
    for (float &tap : taps_)
        tap = static_cast<float>(tap / sum); // unity gain at DC
    // Zero taps up to a whole number of partial sums (see push), so that no
    // tap is left for a loop of its own; they add nothing.
    taps_.resize((taps_.size() + partial_sums - 1) / partial_sums * partial_sums, 0.0f);
    delay_.assign(2 * taps_.size(), 0.0f);
}

void decimator::push(const float *samples, std::size_t count, std::vector<float> &out)
{
    const std::size_t length = taps_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Each input goes in twice, so the newest `length` inputs always lie
        // contiguous at delay_[position_ ..], newest first.
        position_ = position_ == 0 ? length - 1 : position_ - 1;
        delay_[position_] = delay_[position_ + length] = samples[i];
        if (++phase_ < factor_)
            continue;
        phase_ = 0;
        const float *recent = delay_.data() + position_;
        const float *taps = taps_.data();
        // Sixteen sums side by side in four registers, which the compiler
        // may not make of one sum: no addition waits for the one before.
        lanes a = {}, b = {}, c = {}, d = {};
        for (std::size_t t = 0; t < length; t += partial_sums) {
            a += load(taps + t) * load(recent + t);
            b += load(taps + t + 4) * load(recent + t + 4);
            c += load(taps + t + 8) * load(recent + t + 8);
            d += load(taps + t + 12) * load(recent + t + 12);
        }
        const lanes total = (a + b) + (c + d);
        out.push_back((total[0] + total[1]) + (total[2] + total[3]));
    }
}
