#include "band_layout.h"

#include <algorithm>
#include <cmath>

namespace {

int power_of_two_at_least(double samples)
{
    int size = 256;
    while (size < samples)
        size *= 2;
    return size;
}

// The top edge after `count` bands from `low` whose widths are
// max(min_width, f * (ratio - 1)), f being each band's low edge.
double top_edge(double low, double min_width, double ratio, int count)
{
    double f = low;
    for (int i = 0; i < count; ++i)
        f += std::max(min_width, f * (ratio - 1));
    return f;
}

} // namespace

std::vector<int> window_ladder(int rate, double frames_per_second)
{
    const double hop = rate / frames_per_second;
    // About 85 ms for the bass: 11 Hz bins at 44.1 kHz.
    const int longest = power_of_two_at_least(std::max(rate / 12.0, hop));
    // Windows shorter than a hop would leave audio between two frames
    // unmeasured; below about 5 ms they resolve too little to be worth it.
    const int shortest = std::min(longest, power_of_two_at_least(std::max(rate / 200.0, hop)));
    std::vector<int> ladder;
    for (int size = longest; size >= shortest; size /= 2)
        ladder.push_back(size);
    return ladder;
}

band_layout::band_layout(int count, double low_hz, double high_hz, int rate, int longest_window)
    : rate_(rate)
{
    const double min_width = min_bins * rate / longest_window;
    const double span = high_hz - low_hz;
    edges_.push_back(low_hz);
    if (min_width * count >= span) {
        // More bands than the range can resolve: as wide as they can be.
        for (int i = 1; i <= count; ++i)
            edges_.push_back(low_hz + span * i / count);
    } else {
        // The ratio of the log-spaced part: bisection between equal
        // widths (1) and pure log spacing, which overshoots.
        double below = 1, above = std::pow(high_hz / low_hz, 1.0 / count);
        for (int i = 0; i < 100; ++i) {
            const double ratio = (below + above) / 2;
            (top_edge(low_hz, min_width, ratio, count) < high_hz ? below : above) = ratio;
        }
        double f = low_hz;
        for (int i = 1; i <= count; ++i) {
            f += std::max(min_width, f * (above - 1));
            edges_.push_back(f);
        }
    }
    edges_.back() = high_hz;
}

int band_layout::band_of(double hz) const
{
    if (hz < edges_.front() || hz >= edges_.back())
        return -1;
    const auto above = std::upper_bound(edges_.begin(), edges_.end(), hz);
    return static_cast<int>(above - edges_.begin()) - 1;
}

int band_layout::window_for(int band, const std::vector<int> &ladder) const
{
    const double width = high(band) - low(band);
    for (auto size = ladder.rbegin(); size != ladder.rend(); ++size)
        if (width * *size >= min_bins * rate_)
            return *size;
    return ladder.front();
}

void band_layout::print(std::FILE *out) const
{
    for (int b = 0; b < count(); ++b)
        std::fprintf(out, "%d %.2f %.2f\n", b, low(b), high(b));
}
