#include "analysis/auto_gain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Per-frame smoothing coefficient of a time constant in seconds.
double coefficient(double seconds, double frames_per_second)
{
    return 1 - std::exp(-1 / (seconds * frames_per_second));
}

} // namespace

auto_gain::auto_gain(double frames_per_second)
    : window_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(frames_per_second))),
              -std::numeric_limits<double>::infinity()),
      fall_(coefficient(0.05, frames_per_second)),
      rise_(coefficient(0.2, frames_per_second))
{
}

double auto_gain::update(double peak_db)
{
    window_[next_] = peak_db;
    next_ = (next_ + 1) % window_.size();
    const double peak = *std::max_element(window_.begin(), window_.end());
    if (peak < silence_db)
        return gain_db_;
    const double wanted = std::clamp(target_db - peak, min_gain_db, max_gain_db);
    gain_db_ += (wanted - gain_db_) * (wanted < gain_db_ ? fall_ : rise_);
    return gain_db_;
}
