// Every way into quillet carries the audio through: raw PCM and audio files,
// from a path, a redirect or a pipe. Each case records a 1 kHz tone and
// checks the rate and the band the tone lands in.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <vector>

#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;

TEST(QuilletInput, ToneComesThroughEveryInput)
{
    scoped_temp_dir dir;
    const std::vector<float> stereo = tone(1000, 0.5, 0.5, 44100);
    write_file(dir.file("tone.s16"), s16_bytes(stereo));
    const std::vector<float> mono48 = tone(1000, 0.5, 0.5, 48000, 1);
    write_file(dir.file("tone.f32"), std::string(reinterpret_cast<const char *>(mono48.data()),
                                                 mono48.size() * sizeof(float)));
    write_audio_file(dir.file("tone.wav"), tone(1000, 0.5, 0.5, 48000, 1), 48000, 1,
                     SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_audio_file(dir.file("tone.flac"), stereo, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_audio_file(dir.file("tone.ogg"), stereo, 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);

    const std::string bin = QUILLET_BIN, rec = " -o " + dir.file("rec");
    const struct { const char *name; std::string command; std::uint32_t rate; } cases[] = {
        {"raw s16 path", bin + " --format=s16 " + dir.file("tone.s16") + rec, 44100},
        {"raw s16 pipe", "cat " + dir.file("tone.s16") + " | " + bin + " -" + rec, 44100},
        {"raw f32 redirect", bin + " --format=f32 -r 48000 -c 1 - <" + dir.file("tone.f32") + rec, 48000},
        {"raw f32 pipe", "cat " + dir.file("tone.f32") + " | " + bin + " --format f32 -r 48000 -c 1 -" + rec, 48000},
        {"wav path", bin + " " + dir.file("tone.wav") + rec, 48000},
        {"wav pipe", "cat " + dir.file("tone.wav") + " | " + bin + " -" + rec, 48000},
        {"wav redirect", bin + " - <" + dir.file("tone.wav") + rec, 48000},
        {"flac path", bin + " " + dir.file("tone.flac") + rec, 44100},
        {"ogg pipe", "cat " + dir.file("tone.ogg") + " | " + bin + " -" + rec, 44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const process_result r = run_process({"/bin/sh", "-c", c.command}, {}, 20);
        ASSERT_EQ(0, r.status) << r.err;
        const stream_contents got = read_recording(dir.file("rec"));
        EXPECT_TRUE(got.closed);
        EXPECT_EQ("", got.error);
        // Half a second at 60 frames per second, the last one maybe partial.
        ASSERT_GE(got.frames.size(), 29u);
        ASSERT_LE(got.frames.size(), 31u);
        const recorded_frame &last = got.frames.back();
        EXPECT_EQ(c.rate, last.lead);
        EXPECT_EQ(64u, last.extra);
        ASSERT_EQ(968, last.count);
        EXPECT_EQ(default_band_of(1000, static_cast<int>(c.rate)), loudest_band(last.values, 64));
    }
}

TEST(QuilletInput, FlacThroughAPipeIsRefusedClearly)
{
    scoped_temp_dir dir;
    write_audio_file(dir.file("tone.flac"), tone(1000, 0.5, 0.1, 44100), 44100, 2,
                     SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const process_result r = run_process(
        {"/bin/sh", "-c", "cat " + dir.file("tone.flac") + " | " + QUILLET_BIN + " - -o " + dir.file("rec")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("quillet: standard input: FLAC cannot be read from a pipe; give the file's path instead\n",
              r.err);
}

} // namespace
