// quillet --live on standard input fed in real time by a writer thread, as a
// player's pipe is: the frames show the newest audio, whatever ran ahead of
// them, and a stalled reader finds one old frame, never a backlog.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <numbers>
#include <string>
#include <thread>

#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;
using namespace std::chrono_literals;

// Writes signed 16-bit stereo at 44.1 kHz into a pipe: first `ahead`
// seconds of a 200 Hz tone at once, then a tone of hz() in real time, in
// 5 ms pieces, until stopped.
class real_time_writer {
public:
    real_time_writer(int fd, double ahead) : thread_([this, fd, ahead] { run(fd, ahead); }) {}
    ~real_time_writer() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void set_hz(double hz) { hz_ = hz; }

private:
    void run(int fd, double ahead)
    {
        // quillet may be gone before the writer: EPIPE then, not SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        const std::string burst = s16_bytes(tone(200, 0.5, ahead, 44100));
        if (write(fd, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size())) {
            close(fd);
            return;
        }
        double phase = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            std::vector<float> piece(2 * 220);
            for (std::size_t i = 0; i < piece.size(); i += 2) {
                piece[i] = piece[i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * phase));
                phase += hz_ / 44100;
                phase -= std::floor(phase);
            }
            const std::string bytes = s16_bytes(piece);
            if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                break;
            next += std::chrono::microseconds(220 * 1'000'000 / 44100);
            std::this_thread::sleep_until(next);
        }
        close(fd);
    }

    std::atomic<double> hz_{440};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(QuilletLive, StandardInputShowsTheNewestAudio)
{
    scoped_temp_dir dir;
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    const std::string fifo = dir.file("q.fifo");
    // The pipe becomes quillet's standard input.
    background_process quillet({"/bin/sh", "-c", std::string("exec ") + QUILLET_BIN +
                                                     " --live - -f " + fifo + " <&3"},
                               {}, dir.file("quillet.log"), ends[0]);
    close(ends[0]);
    real_time_writer writer(ends[1], 0.5); // half a second ahead of real time

    const int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0) << read_file(dir.file("quillet.log"));
    const stream_contents first = read_stream(reader, 30);
    ASSERT_EQ(30u, first.frames.size()) << first.error;
    // Past the first frames, which may hold silence from before the
    // writer began, every frame shows what is written now.
    for (std::size_t i = 10; i < first.frames.size(); ++i)
        EXPECT_EQ(default_band_of(440), loudest_band(first.frames[i].values, 64)) << "frame " << i;

    const after_stall back = stall_reader(reader, 1s, [&] { writer.set_hz(5000); }, 4);
    EXPECT_LE(back.waiting_bytes, static_cast<int>(first.frames[0].bytes.size()));
    ASSERT_EQ(4u, back.frames.size());
    // The first may be the frame that waited; the next show the new tone.
    for (std::size_t i = 1; i < back.frames.size(); ++i)
        EXPECT_EQ(default_band_of(5000), loudest_band(back.frames[i].values, 64)) << "frame " << i;
    // The end of the input ends the stream, while the reader is still there
    // to see it: a reader that has gone first is waited for.
    writer.stop();
    EXPECT_TRUE(read_stream(reader).closed);
    close(reader);
    EXPECT_EQ(0, quillet.wait_for_exit(2s));
}

} // namespace
