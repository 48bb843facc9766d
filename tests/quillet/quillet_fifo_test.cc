// quillet writing into a real FIFO: it creates the FIFO, waits for a reader,
// survives a reader that goes away, and ends the stream with "[CLOSED]".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;
using namespace std::chrono_literals;

void expect_demo_frames(const stream_contents &got, std::size_t want)
{
    EXPECT_EQ("", got.error);
    ASSERT_EQ(want, got.frames.size());
    for (const recorded_frame &frame : got.frames) {
        EXPECT_EQ(44100u, frame.lead);
        EXPECT_EQ(64u, frame.extra);
        EXPECT_EQ(968, frame.count); // the default frame of version 2
    }
}

TEST(QuilletFifo, ReaderThatGoesAwayAndComesBack)
{
    scoped_temp_dir home;
    // The default path, in directories that do not exist yet.
    const std::string fifo = home.path() + "/.mplayer/quillet.fifo";
    background_process quillet({QUILLET_BIN, "--demo"}, {"HOME=" + home.path()});

    int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0) << "no frames arrived";
    struct stat status = {};
    ASSERT_EQ(0, stat(fifo.c_str(), &status));
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    expect_demo_frames(read_stream(reader, 5), 5);
    close(reader);

    std::this_thread::sleep_for(300ms); // long enough to meet EPIPE and wait again
    ASSERT_TRUE(quillet.running());

    reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0) << "no frames after the reader came back";
    // The new reader starts on a frame boundary.
    expect_demo_frames(read_stream(reader, 5), 5);

    kill(quillet.pid(), SIGTERM);
    const stream_contents rest = read_stream(reader);
    EXPECT_TRUE(rest.closed) << rest.error;
    EXPECT_EQ("", rest.error);
    close(reader);
    EXPECT_EQ(0, quillet.wait_for_exit(2s));
}

TEST(QuilletFifo, ClosedEndsTheStreamAtTheEndOfTheInput)
{
    scoped_temp_dir dir;
    write_audio_file(dir.file("tone.wav"), tone(1000, 0.5, 0.25, 44100), 44100, 2,
                     SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string fifo = dir.file("q.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)); // an existing FIFO is used as it is
    background_process quillet({QUILLET_BIN, "--silent", dir.file("tone.wav"), "-f", fifo});

    const int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0);
    const auto start = std::chrono::steady_clock::now();
    const stream_contents got = read_stream(reader);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(15u, got.frames.size()); // 11025 samples, 735 per frame
    EXPECT_EQ(default_band_of(1000), loudest_band(got.frames.back().values, 64));
    // Paced to real time: 15 frames at 60 per second take 14 periods; the
    // clock starts at the first frame, so allow one.
    EXPECT_GE(elapsed, 13 * 16ms);
    char after;
    EXPECT_EQ(0, read(reader, &after, 1)) << "nothing follows [CLOSED]";
    close(reader);
    EXPECT_EQ(0, quillet.wait_for_exit(2s));
}

TEST(QuilletFifo, StopWithoutReaderEndsQuietly)
{
    scoped_temp_dir dir;
    const std::string fifo = dir.file("q.fifo");
    background_process quillet({QUILLET_BIN, "--demo", "-f", fifo}, {},
                               dir.file("stdout"));
    ASSERT_TRUE(wait_for_path(fifo));
    std::this_thread::sleep_for(150ms); // waiting for a reader
    EXPECT_EQ(0, quillet.stop(SIGINT));
}

TEST(QuilletFifo, OneWriterPerFifoAndAKilledOneBlocksNoOne)
{
    scoped_temp_dir dir;
    const std::string fifo = dir.file("q.fifo"), lock = fifo + ".lock";
    auto first = std::make_unique<background_process>(
        std::vector<std::string>{QUILLET_BIN, "--demo", "-f", fifo}, std::vector<std::string>{},
        dir.file("first.err"));
    ASSERT_TRUE(wait_for_path(lock));
    std::this_thread::sleep_for(100ms);

    const process_result second = run_process({QUILLET_BIN, "--demo", "-f", fifo}, {}, 10);
    EXPECT_EQ(1, second.status);
    EXPECT_EQ("quillet: " + fifo + ": process " + std::to_string(first->pid()) +
                  " (quillet) is writing into it already; stop it, or give this one another "
                  "FIFO with -f\n",
              second.err);

    // Killed, the first leaves its lock file behind, but not its lock.
    first->stop(SIGKILL);
    first.reset();
    struct stat status = {};
    ASSERT_EQ(0, stat(lock.c_str(), &status));
    background_process third({QUILLET_BIN, "--demo", "-f", fifo}, {}, dir.file("third.err"));
    const int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0) << read_file(dir.file("third.err"));
    expect_demo_frames(read_stream(reader, 3), 3);
    EXPECT_EQ(std::to_string(third.pid()) + "\n", read_file(lock));
    EXPECT_EQ(0, third.stop(SIGTERM));
    close(reader);
    EXPECT_NE(0, stat(lock.c_str(), &status)) << "a quillet that ends removes its lock file";
}

// A FIFO path that is a link to nothing can be neither opened nor made:
// quillet says so in one line and fails, instead of trying again for ever.
TEST(QuilletFifo, FifoPathThatLeadsNowhereIsRefused)
{
    scoped_temp_dir dir;
    const std::string dangling = dir.file("dangling"), loop = dir.file("loop");
    ASSERT_EQ(0, symlink(dir.file("nowhere/q.fifo").c_str(), dangling.c_str()));
    ASSERT_EQ(0, symlink(loop.c_str(), loop.c_str()));
    const struct { std::string fifo, line; } cases[] = {
        {dangling, dangling + ": is a broken symbolic link to " + dir.file("nowhere/q.fifo")},
        {loop, loop + ": Too many levels of symbolic links"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fifo);
        const process_result r = run_process({QUILLET_BIN, "--demo", "-f", c.fifo}, {}, 10);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("quillet: " + c.line + "\n", r.err);
    }
}

} // namespace
