// The spectrum bands of a frame: where each band starts and ends, and the
// analysis window it is measured with. A band is never narrower than the
// band window can resolve (min_bins of its bins), so the bass gets a
// few wide, evenly spaced bands and the rest is spaced evenly in log
// frequency. Each band is then measured with the shortest window of the
// ladder that still resolves it: long windows for the bass, short ones,
// which react fast, for the mids and the treble. The edges come from
// trellion_band_edges() in the plugin header, which plugins use too.
#ifndef QUILLET_BAND_LAYOUT_H
#define QUILLET_BAND_LAYOUT_H

#include <cstdio>
#include <vector>

#include "trellion/bands.h"

// Window sizes in samples, longest first: powers of two from the band
// window (trellion_band_window(): 4096 samples at 44.1 and 48 kHz), or a
// hop when that is longer, down to the
// shortest that still covers one frame's hop, so no audio goes unseen.
std::vector<int> window_ladder(int rate, double frames_per_second);

class band_layout {
public:
    // `count` bands from low_hz to high_hz (at most rate / 2) at `rate`,
    // none narrower than trellion_band_min_width(rate).
    band_layout(int count, double low_hz, double high_hz, int rate);

    int count() const { return static_cast<int>(edges_.size()) - 1; }
    int rate() const { return rate_; }
    double low_hz() const { return low_hz_; }
    double high_hz() const { return high_hz_; }
    double low(int band) const { return edges_[static_cast<std::size_t>(band)]; }
    double high(int band) const { return edges_[static_cast<std::size_t>(band) + 1]; }

    // The band that holds `hz`, or -1 outside the range.
    int band_of(double hz) const;

    // The shortest of `ladder` (longest first) whose bins resolve the
    // band; the longest when none does.
    int window_for(int band, const std::vector<int> &ladder) const;

    // One line per band: "INDEX LOW_HZ HIGH_HZ".
    void print(std::FILE *out) const;

    // A band spans at least this many bins of its window (the header's
    // TRELLION_BANDS_MIN_BINS).
    static constexpr double min_bins = TRELLION_BANDS_MIN_BINS;

private:
    int rate_;
    double low_hz_, high_hz_;
    std::vector<double> edges_;
};

#endif
