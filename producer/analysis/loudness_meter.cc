#include "analysis/loudness_meter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned block_ms = 10;
constexpr std::size_t momentary_blocks = 400 / block_ms, short_term_blocks = 3000 / block_ms;

} // namespace

loudness_meter::loudness_meter(int rate, int channels)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                          EBUR128_MODE_M)),
      channels_(static_cast<std::size_t>(channels)),
      // The length libebur128 itself gives a window of block_ms.
      block_frames_(static_cast<std::size_t>(rate) * block_ms / 1000),
      energies_(short_term_blocks, 0.0)
{
}

void loudness_meter::add(const float *interleaved, std::size_t frames)
{
    // Four maxima side by side, so that no comparison waits for the one
    // before; the largest is the same in any order.
    const std::size_t samples = frames * channels_;
    float peaks[4] = {peak_, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= samples; i += 4)
        for (std::size_t j = 0; j < 4; ++j)
            peaks[j] = std::max(peaks[j], std::fabs(interleaved[i + j]));
    for (; i < samples; ++i)
        peaks[0] = std::max(peaks[0], std::fabs(interleaved[i]));
    peak_ = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
    if (!state_ || block_frames_ == 0)
        return;
    while (frames > 0) {
        const std::size_t n = std::min(frames, block_frames_ - in_block_);
        ebur128_add_frames_float(state_.get(), interleaved, n);
        interleaved += n * channels_;
        frames -= n;
        in_block_ += n;
        if (in_block_ < block_frames_)
            break;
        in_block_ = 0;
        double lufs = -HUGE_VAL;
        ebur128_loudness_window(state_.get(), block_ms, &lufs);
        // Back from LUFS to the K-weighted mean square.
        energies_[next_] = std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10) : 0.0;
        next_ = (next_ + 1) % energies_.size();
    }
}

float loudness_meter::loudness_of(std::size_t blocks) const
{
    double sum = 0;
    for (std::size_t i = 1; i <= blocks; ++i)
        sum += energies_[(next_ + energies_.size() - i) % energies_.size()];
    const double mean = sum / static_cast<double>(blocks);
    if (!(mean > 0))
        return floor_lufs;
    return std::max(floor_lufs, static_cast<float>(-0.691 + 10 * std::log10(mean)));
}

loudness_meter::reading loudness_meter::read()
{
    const reading r = {loudness_of(momentary_blocks), loudness_of(short_term_blocks), peak_};
    peak_ = 0;
    return r;
}
