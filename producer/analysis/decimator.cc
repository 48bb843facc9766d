#include "decimator.h"

#include <cmath>
#include <numbers>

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
    delay_.assign(2 * taps_.size(), 0.0f);
}

void decimator::push(const float *samples, std::size_t count, std::vector<float> &out)
{
    const std::size_t length = taps_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Each input goes in twice, so the newest `length` inputs always lie
        // contiguous at delay_[position_ + 1 ..].
        position_ = position_ == 0 ? length - 1 : position_ - 1;
        delay_[position_] = delay_[position_ + length] = samples[i];
        if (++phase_ < factor_)
            continue;
        phase_ = 0;
        const float *recent = delay_.data() + position_;
        // Four sums side by side: the compiler may not reorder one.
        float sum[4] = {};
        std::size_t t = 0;
        for (; t + 4 <= length; t += 4)
            for (std::size_t j = 0; j < 4; ++j)
                sum[j] += taps_[t + j] * recent[t + j];
        for (; t < length; ++t)
            sum[0] += taps_[t] * recent[t];
        out.push_back((sum[0] + sum[1]) + (sum[2] + sum[3]));
    }
}
