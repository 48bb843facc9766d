// Loudness after ITU-R BS.1770: momentary (400 ms) and short-term (3 s)
// loudness in LUFS, K-weighted and summed over the channels with
// libebur128's default channel map (left, right, centre, LFE unused,
// surrounds). Neither is gated; gating applies only to integrated
// loudness. Also the sample peak of the audio since the last reading.
//
// libebur128 measures each 10 ms block of the audio as it arrives; the
// mean of the blocks' energies over 400 ms and 3 s is the mean square of
// those windows. Asking libebur128 for the long windows at every frame
// would sum three seconds of audio sixty times a second.
#ifndef QUILLET_LOUDNESS_METER_H
#define QUILLET_LOUDNESS_METER_H

#include <ebur128.h>

#include <cstddef>
#include <memory>
#include <vector>

class loudness_meter {
public:
    // Silence, or no audio yet, reads this instead of minus infinity.
    static constexpr float floor_lufs = -200.0f;

    loudness_meter(int rate, int channels);

    // Adds interleaved samples (finite, as the analyser hands them over).
    void add(const float *interleaved, std::size_t frames);

    struct reading {
        float momentary, short_term; // LUFS, at least floor_lufs
        float peak;                  // largest |sample| since the last reading
    };
    reading read();

private:
    struct state_free {
        void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
    };

    // The mean energy of the newest `blocks` blocks, as LUFS.
    float loudness_of(std::size_t blocks) const;

    std::unique_ptr<ebur128_state, state_free> state_;
    std::size_t channels_;
    std::size_t block_frames_;
    std::size_t in_block_ = 0;          // frames of the block under way
    std::vector<double> energies_;      // the last 3 s of blocks, a ring
    std::size_t next_ = 0;
    float peak_ = 0;
};

#endif
