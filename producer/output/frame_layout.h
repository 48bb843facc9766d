// Where each part of a frame's values lies. Version 1: the bands, then the
// mono waveform. Version 2 (trellion_plugin.h) goes on with the left and
// right waveforms, the left and right bands, the loudness and the beat,
// then a pad value where needed and a trailer of three words: the section
// flags, the waveform length and TRELLION_FRAME_V2_MAGIC. No frame's
// length in bytes is a multiple of 13: a viewer thrown out of step by a
// stray byte searches in 13-byte steps and would never meet a tag again.
// In version 1 the pad is one more waveform sample, 0.
#ifndef QUILLET_FRAME_LAYOUT_H
#define QUILLET_FRAME_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <span>

class frame_layout {
public:
    // `bands` and `wave` as on the command line; `version` 1 or 2, with
    // every section.
    frame_layout(int bands, int wave, int version);

    int version() const { return version_; }
    std::size_t count() const { return count_; }
    std::uint32_t flags() const { return flags_; }

    // Offsets into the values; the stereo, loudness and beat sections only
    // in version 2.
    std::size_t wave() const { return bands_; }
    std::size_t left_wave() const { return bands_ + wave_; }
    std::size_t right_wave() const { return bands_ + 2 * wave_; }
    std::size_t left_bands() const { return bands_ + 3 * wave_; }
    std::size_t right_bands() const { return 2 * bands_ + 3 * wave_; }
    std::size_t loudness() const { return 3 * bands_ + 3 * wave_; }
    std::size_t beat() const { return loudness() + 3; }

    // Writes the pad value and the trailer at the end of `values`
    // (count() of them).
    void finish(std::span<float> values) const;

private:
    int version_;
    std::size_t bands_, wave_;
    std::uint32_t flags_ = 0;
    std::size_t count_ = 0;
    bool pad_ = false;
};

#endif
