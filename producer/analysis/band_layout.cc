#include "analysis/band_layout.h"

#include <algorithm>

#include "trellion_plugin.h"

namespace {

int power_of_two_at_least(double samples)
{
    int size = 256;
    while (size < samples)
        size *= 2;
    return size;
}

} // namespace

std::vector<int> window_ladder(int rate, double frames_per_second)
{
    const double hop = rate / frames_per_second;
    // The band window, about 85 ms for the bass (11 Hz bins at 44.1 kHz),
    // or longer when a hop is.
    const int longest = power_of_two_at_least(std::max(trellion_band_window(rate), hop));
    // Windows shorter than a hop would leave audio between two frames
    // unmeasured; below about 5 ms they resolve too little to be worth it.
    const int shortest = std::min(longest, power_of_two_at_least(std::max(rate / 200.0, hop)));
    std::vector<int> ladder;
    for (int size = longest; size >= shortest; size /= 2)
        ladder.push_back(size);
    return ladder;
}

band_layout::band_layout(int count, double low_hz, double high_hz, int rate)
    : rate_(rate), low_hz_(low_hz), high_hz_(high_hz), edges_(static_cast<std::size_t>(count) + 1)
{
    // The plugin header's rule and helper, so that plugins that place
    // frequencies along the bands use the very same edges.
    trellion_band_edges(count, low_hz, high_hz, trellion_band_min_width(rate), edges_.data());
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
