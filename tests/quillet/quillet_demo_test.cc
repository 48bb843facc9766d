// The demo plays one loop of its music again and again: across each seam it
// goes on as the endless synthesis would, so no click marks the repeat, and
// every channel layout carries the same music.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "input/demo_signal.h"
#include "input/demo_synth.h"

namespace {

// Reads `frames` frames in pieces of an awkward size, as quillet's hops are.
std::vector<float> read_demo(demo_signal &demo, std::size_t frames)
{
    std::vector<float> out(frames * static_cast<std::size_t>(demo.channels()));
    for (std::size_t done = 0; done < frames;) {
        const std::size_t piece = std::min<std::size_t>(735, frames - done);
        EXPECT_EQ(static_cast<long>(piece),
                  demo.read(out.data() + done * static_cast<std::size_t>(demo.channels()), piece));
        done += piece;
    }
    return out;
}

TEST(QuilletDemo, RepeatsItsLoopWithoutASeam)
{
    // An odd rate (8016 frames a loop, not a whole number of the slow
    // parameters' steps) and one whose loop is made partly as it plays.
    for (const int rate : {1001, 44100, 96000}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        demo_synth synth(rate);
        const std::size_t loop = synth.loop_frames();
        ASSERT_EQ(static_cast<std::size_t>(std::lround(rate * 0.5)) * 16, loop); // 16 beats
        const std::size_t frames = 2 * loop + loop / 16;
        std::vector<float> endless(2 * frames);
        for (std::size_t f = 0; f < frames; ++f)
            synth.next(endless[2 * f], endless[2 * f + 1]);

        demo_signal demo(rate, 2);
        const std::vector<float> played = read_demo(demo, frames);
        // Up to the hi-hat, half a beat after each seam, the voices, bass,
        // kick and sweep go on as they would; only the noise differs, and
        // the drums' noise has died down to below a 16-bit step by the seam.
        for (std::size_t f = 0; f < frames; ++f) {
            const bool after_a_seam = f >= loop && f % loop < loop / 40;
            const float tolerance = f < loop ? 0.0f : after_a_seam ? 1e-4f : 2.0f;
            for (std::size_t c = 0; c < 2; ++c)
                ASSERT_NEAR(endless[2 * f + c], played[2 * f + c], tolerance) << "frame " << f << ", channel " << c;
        }
    }
}

TEST(QuilletDemo, MonoMixesLeftAndRightAndMoreChannelsAlternate)
{
    constexpr int rate = 8000;
    demo_signal stereo(rate, 2);
    const std::size_t frames = 70000; // past the 64000-frame loop's end
    const std::vector<float> left_right = read_demo(stereo, frames);
    for (const int channels : {1, 3, 6}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        demo_signal demo(rate, channels);
        const std::vector<float> got = read_demo(demo, frames);
        const auto n = static_cast<std::size_t>(channels);
        for (std::size_t f = 0; f < frames; ++f) {
            const float left = left_right[2 * f], right = left_right[2 * f + 1];
            for (std::size_t c = 0; c < n; ++c) {
                const float want = n == 1 ? 0.5f * (left + right) : c % 2 == 0 ? left : right;
                ASSERT_EQ(want, got[f * n + c]) << "frame " << f << ", channel " << c;
            }
        }
    }
}

} // namespace
