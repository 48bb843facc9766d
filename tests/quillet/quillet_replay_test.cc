// A recording made with --output plays back through the FIFO with --replay
// as the same frames, at the recording's frame rate.
#include <gtest/gtest.h>

#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;
using namespace std::chrono_literals;

TEST(QuilletReplay, RecordingReplaysToTheSameFrames)
{
    scoped_temp_dir dir;
    std::vector<float> audio = tone(440, 0.3, 0.5, 44100);
    const std::vector<float> high = tone(6000, 0.2, 0.5, 44100);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] += i < audio.size() / 2 ? 0 : high[i];
    write_audio_file(dir.file("music.wav"), audio, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // A recording of a file is written as fast as the file is read.
    const process_result made = run_process(
        {QUILLET_BIN, dir.file("music.wav"), "--fps=30", "-o", dir.file("music.rec")});
    ASSERT_EQ(0, made.status) << made.err;
    const stream_contents recorded = read_recording(dir.file("music.rec"));
    EXPECT_TRUE(recorded.rate_record);
    EXPECT_EQ(30.0f, recorded.frames_per_second);
    EXPECT_TRUE(recorded.closed);
    ASSERT_EQ(15u, recorded.frames.size());

    const std::string fifo = dir.file("q.fifo");
    background_process replay({QUILLET_BIN, "--replay=" + dir.file("music.rec"), "-f", fifo});
    const int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0);
    const auto start = std::chrono::steady_clock::now();
    const stream_contents played = read_stream(reader);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    close(reader);

    EXPECT_FALSE(played.rate_record); // the viewer gets frames only
    EXPECT_TRUE(played.closed);
    ASSERT_EQ(recorded.frames.size(), played.frames.size());
    for (std::size_t i = 0; i < played.frames.size(); ++i)
        EXPECT_EQ(recorded.frames[i].bytes, played.frames[i].bytes) << "frame " << i;
    // At the recording's 30 frames per second, not the default 60 (the clock
    // starts at the first frame, so allow one period).
    EXPECT_GE(elapsed, 13 * 33ms);
    EXPECT_EQ(0, replay.wait_for_exit(2s));
}

TEST(QuilletReplay, RecordingFramesEndOnTheSampleClock)
{
    // A ramp whose samples tell their own index; at 47 frames per second a
    // hop is 938.3 samples, so frame k must end at sample
    // floor((k + 1) * 44100 / 47) - 1, the last of its waveform.
    scoped_temp_dir dir;
    std::vector<float> ramp(44100);
    for (std::size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = static_cast<float>(n) / (1 << 17);
    write_file(dir.file("ramp.f32"), std::string(reinterpret_cast<const char *>(ramp.data()),
                                                 ramp.size() * sizeof(float)));
    const process_result made =
        run_process({QUILLET_BIN, "--format=f32", "-c", "1", dir.file("ramp.f32"), "--fps=47",
                     "-b", "4", "-w", "4", "-o", dir.file("ramp.rec")});
    ASSERT_EQ(0, made.status) << made.err;
    const stream_contents recorded = read_recording(dir.file("ramp.rec"));
    ASSERT_EQ(47u, recorded.frames.size());
    for (std::size_t k = 0; k < recorded.frames.size(); ++k) {
        SCOPED_TRACE(k);
        const std::size_t last = (k + 1) * 44100 / 47 - 1;
        const std::vector<float> &values = recorded.frames[k].values;
        ASSERT_GE(values.size(), 8u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(ramp[last - 3 + i], values[4 + i]);
    }
}

// A recording named by a FIFO waits in open() for the other end: for its
// reader when quillet writes it (-o), for its writer when quillet replays
// it. A stop meanwhile is a stop like any other.
TEST(QuilletReplay, StopWhileARecordingFifoWaitsForItsOtherEndIsNoFailure)
{
    for (const bool replayed : {false, true}) {
        SCOPED_TRACE(replayed ? "replayed" : "written");
        scoped_temp_dir dir;
        const std::string recording = dir.file("rec.fifo");
        ASSERT_EQ(0, mkfifo(recording.c_str(), 0600));
        const std::vector<std::string> command =
            replayed ? std::vector<std::string>{QUILLET_BIN, "-q", "--replay=" + recording, "-f",
                                                dir.file("out.fifo")}
                     : std::vector<std::string>{QUILLET_BIN, "-q", "--demo", "-o", recording};
        background_process quillet(command, {}, dir.file("err"));
        std::this_thread::sleep_for(300ms); // waiting for the other end
        EXPECT_EQ(0, quillet.stop(SIGTERM));
        EXPECT_EQ("", read_file(dir.file("err")));
    }
}

} // namespace
