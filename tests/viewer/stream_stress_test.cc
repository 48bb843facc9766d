// The viewer as a real process through long streams on a real FIFO: every
// frame of a long run rendered, and a flood of random bytes costing no more
// than the frames the reader needs to get back in step. bench/stress.sh runs
// the same streams at full size for its figures (memory, time).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stream_script.h"
#include "test_support.h"

namespace {

// The extra word of every render line, in order.
std::vector<long> rendered_extras(const std::string &log)
{
    std::vector<long> extras;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" extra=");
        extras.push_back(at == std::string::npos ? -1 : std::stol(line.substr(at + 7)));
    }
    return extras;
}

std::string random_bytes(size_t size)
{
    std::mt19937 random(2024);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

TEST(StreamStress, EveryFrameAfterTheJunkIsRenderedInOrder)
{
    // A frame of 4 values is 54 bytes, 2 more than a whole number of 13-byte
    // tag reads, so a reader out of step meets a begin tag in step within
    // 13 frames; before the junk every frame counts.
    const struct { const char *name; uint32_t frames; size_t junk; long most_lost; } cases[] = {
        {"100,000 small frames", 100000, 0, 0},
        {"4 MB of random bytes, then 20,000 frames", 20000, 4 << 20, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scoped_temp_dir home;
        const std::string fifo = home.file("fifo"), log = home.file("renders.log");
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        write_file(home.file("trellion.conf"), "");

        std::string frames;
        for (uint32_t i = 0; i < c.frames; ++i)
            frames += frame_bytes({i, 1, 2, 3}, i);
        fifo_writer writer(fifo, {send(random_bytes(c.junk)), send(frames), send(closed_record())});
        const process_result r =
            run_process({TRELLION_BIN, "-p", FIXTURE_PLUGIN_DIR "recorder.so", "-f", fifo},
                        {"HOME=" + home.path(), "RECORDER_LOG=" + log}, 120);
        EXPECT_TRUE(writer.finished());
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("Reading data from quillet through fifo: '" + fifo + "'\n", r.err);

        const std::vector<long> extras = rendered_extras(read_file(log));
        const long lost = static_cast<long>(c.frames) - static_cast<long>(extras.size());
        EXPECT_GE(lost, 0);
        EXPECT_LE(lost, c.most_lost);
        // The frames rendered are the last ones written, each once, in order.
        for (size_t i = 0; i < extras.size(); ++i)
            ASSERT_EQ(lost + static_cast<long>(i), extras[i]) << "render " << i;
    }
}

} // namespace
