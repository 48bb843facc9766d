// The stream reader on plain pipes and files, without a window: what each
// read meets, records arriving in pieces, failed reads and allocations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_stream.h"
#include "stream_script.h"
#include "test_support.h"

namespace {

struct received {
    int32_t count;
    uint32_t lead, extra;
    std::vector<uint32_t> values;
    const void *pointer;
};

void collect(void *context, const frame &complete)
{
    const auto *first = static_cast<const uint32_t *>(complete.values);
    static_cast<std::vector<received> *>(context)->push_back(
        {complete.count, complete.lead, complete.extra,
         std::vector<uint32_t>(first, first + complete.count), complete.values});
}

const char *name_of(stream_record record)
{
    switch (record) {
    case stream_record::frame: return "frame";
    case stream_record::broken_frame: return "broken";
    case stream_record::closed: return "closed";
    case stream_record::passed_over: return "passed";
    case stream_record::no_data: return "no_data";
    case stream_record::end_of_file: return "eof";
    case stream_record::read_error: return "error";
    case stream_record::in_progress: return "in_progress";
    }
    return "?";
}

// A non-blocking pipe, as the viewer opens its FIFO.
class pipe_pair {
public:
    pipe_pair()
    {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        read_end = fds[0];
        write_end = fds[1];
        fcntl(write_end, F_SETFL, 0); // the writer blocks
    }
    ~pipe_pair()
    {
        close(read_end);
        close_writer();
    }
    void write(const std::string &bytes) const
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(write_end, bytes.data(), bytes.size()));
    }
    void close_writer()
    {
        if (write_end >= 0)
            close(write_end);
        write_end = -1;
    }
    int read_end = -1, write_end = -1;
};

// How long a call of read_record may take in these tests.
constexpr int budget_ms = 20;

// Reads records until the stream has nothing more to give.
std::string read_all(frame_stream &stream)
{
    std::string seen;
    for (;;) {
        const stream_record record = stream.read_record(budget_ms);
        if (record == stream_record::in_progress)
            continue;
        seen += std::string(seen.empty() ? "" : " ") + name_of(record);
        if (record == stream_record::no_data || record == stream_record::end_of_file ||
            record == stream_record::read_error || seen.size() > 200)
            return seen;
    }
}

TEST(FrameStream, WhatEachReadMeets)
{
    const struct {
        const char *name;
        std::string bytes;
        bool writer_stays;
        const char *want;
    } cases[] = {
        {"nothing yet", "", true, "no_data"},
        {"no writer", "", false, "eof"},
        {"frame then closed", frame_bytes({1}, 2) + closed_record(), false, "frame closed eof"},
        {"stray block", "thirteen byte", false, "passed eof"},
        {"record cut by end of file", "[DATA", false, "passed eof"},
        {"closed then more", closed_record() + frame_bytes({}, 0), false, "closed frame eof"},
        {"short header", begin_record() + "12345", false, "broken eof"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_pair pipe;
        pipe.write(c.bytes);
        if (!c.writer_stays)
            pipe.close_writer();
        std::vector<received> frames;
        frame_stream stream(pipe.read_end, collect, &frames, 20);
        EXPECT_EQ(c.want, read_all(stream));
    }
}

TEST(FrameStream, FrameFieldsReachTheSinkAndTheBufferIsReused)
{
    pipe_pair pipe;
    pipe.write(begin_record() + frame_header(2, 77, 48000) + words({10, 20}) + end_record() +
               frame_bytes({30}, 78) + frame_bytes(value_run(5000, 3), 79));
    pipe.close_writer();
    std::vector<received> frames;
    frame_stream stream(pipe.read_end, collect, &frames);
    EXPECT_EQ("frame frame frame eof", read_all(stream));
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(48000u, frames[0].lead);
    EXPECT_EQ(77u, frames[0].extra);
    EXPECT_EQ((std::vector<uint32_t>{10, 20}), frames[0].values);
    EXPECT_EQ((std::vector<uint32_t>{30}), frames[1].values);
    EXPECT_EQ(frames[0].pointer, frames[1].pointer); // a smaller frame keeps the buffer
    EXPECT_EQ(value_run(5000, 3), frames[2].values);
}

// Pieces closer together than the piece timeout are joined into one record,
// however many there are; a piece that comes later, or a read that goes on
// for longer than the record timeout, leaves the record short.
TEST(FrameStream, RecordsArrivingInPieces)
{
    const std::string frame = frame_bytes(value_run(3, 1), 5); // values at 25..37
    const struct {
        const char *name;
        std::vector<size_t> cuts; // offsets in the frame where a pause falls
        int pause_ms, piece_timeout_ms, record_timeout_ms;
        const char *want;
        const char *want_message;
    } cases[] = {
        {"inside the begin tag", {5}, 10, 50, 1000, "frame", ""},
        {"between header words and inside values", {15, 21, 27, 30}, 10, 50, 1000, "frame", ""},
        {"late end tag", {37}, 10, 50, 1000, "frame", ""},
        {"late values", {25}, 250, 50, 1000, "broken passed passed",
         "We was supposed to read 12 bytes, but 0 was read\n"},
        {"late tail of the values", {29}, 250, 50, 1000, "broken passed passed",
         "We was supposed to read 12 bytes, but 4 was read\n"},
        // Each pause restarts the piece timeout, which all three together exceed.
        {"three pauses inside the values", {27, 31, 35}, 100, 200, 1000, "frame", ""},
        // The record timeout falls between the second and the third word.
        {"values read for longer than the record timeout", {29, 33}, 200, 400, 300, "broken",
         "We was supposed to read 12 bytes, but 8 was read\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_pair pipe;
        std::thread writer([&] {
            size_t from = 0;
            for (const size_t cut : c.cuts) {
                pipe.write(frame.substr(from, cut - from));
                from = cut;
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
            }
            pipe.write(frame.substr(from));
            pipe.close_writer();
        });
        std::vector<received> frames;
        frame_stream stream(pipe.read_end, collect, &frames, c.piece_timeout_ms,
                            c.record_timeout_ms);
        testing::internal::CaptureStderr();
        std::string seen;
        for (stream_record r; (r = stream.read_record(budget_ms)) != stream_record::end_of_file;) {
            if (r == stream_record::no_data) {
                pollfd readable = {pipe.read_end, POLLIN, 0};
                poll(&readable, 1, 10);
            } else if (r != stream_record::in_progress) {
                seen += std::string(seen.empty() ? "" : " ") + name_of(r);
            }
        }
        writer.join();
        EXPECT_EQ(c.want_message, testing::internal::GetCapturedStderr());
        EXPECT_EQ(c.want, seen);
        if (std::string(c.want) == "frame") {
            ASSERT_EQ(1u, frames.size());
            EXPECT_EQ(value_run(3, 1), frames[0].values);
        }
    }
}

// A record the writer keeps open (pieces that keep coming, a search that
// never meets its end tag) hands control back within the budget again and
// again, and loses the frames it lost before: the search stays in step.
TEST(FrameStream, RecordsThatGoOnGiveControlBack)
{
    constexpr auto held_for = std::chrono::milliseconds(700);
    constexpr int record_timeout_ms = 300;
    for (const held_stream &h : streams_that_hold_a_record()) {
        SCOPED_TRACE(h.name);
        scoped_temp_dir dir;
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<received> frames;
        frame_stream stream(fd, collect, &frames, DEFAULT_PIECE_TIMEOUT_MS, record_timeout_ms);
        testing::internal::CaptureStderr();
        auto longest = std::chrono::steady_clock::duration::zero();
        {
            fifo_writer writer(fifo, h.script);
            const auto start = std::chrono::steady_clock::now();
            for (auto last = start; last - start < held_for;) {
                if (stream.read_record(budget_ms) == stream_record::no_data) {
                    pollfd readable = {fd, POLLIN, 0};
                    poll(&readable, 1, budget_ms);
                }
                const auto now = std::chrono::steady_clock::now();
                longest = std::max(longest, now - last);
                last = now;
            }
            close(fd); // the writer's next write fails and its script ends
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_LT(longest, std::chrono::milliseconds(100));
        if (h.renders >= 0) {
            EXPECT_EQ(static_cast<size_t>(h.renders), frames.size());
        }
        if (*h.cut_message) {
            EXPECT_TRUE(messages.starts_with(h.cut_message)) << messages;
        } else {
            EXPECT_EQ("", messages);
        }
    }
}

TEST(FrameStream, FailedTagReadTellsWhy)
{
    pipe_pair pipe;
    frame_stream stream(pipe.write_end, collect, nullptr); // not open for reading
    EXPECT_EQ(stream_record::read_error, stream.read_record(budget_ms));
    EXPECT_EQ(EBADF, stream.read_error_code());
}

TEST(FrameStream, ReadsAFileToItsEnd)
{
    scoped_temp_dir dir;
    write_file(dir.file("recording"), frame_bytes({1, 2}, 3) + "junk" + frame_bytes({4}, 5));
    const int fd = open(dir.file("recording").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<received> frames;
    frame_stream stream(fd, collect, &frames);
    // "junk" shifts the rest out of step: the second frame is never met.
    EXPECT_EQ("frame passed passed passed passed eof", read_all(stream));
    close(fd);
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

// A values buffer that cannot be allocated drops the frame with a message.
TEST(FrameStreamDeathTest, BufferThatCannotBeAllocated)
{
#ifdef UNDER_ASAN
    GTEST_SKIP() << "an address space limit breaks the sanitizer's shadow memory";
#else
    const auto drop_after_limit = [] {
        // Room for what the process has now, not for 64 MiB more.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + 32ul * 1024 * 1024;
        const rlimit address_space = {limit, limit};
        setrlimit(RLIMIT_AS, &address_space);
        pipe_pair pipe;
        pipe.write(begin_record() + frame_header(TRELLION_VIEWER_MAX_VALUES, 0) + end_record() +
                   frame_bytes({1}, 0));
        pipe.close_writer();
        std::vector<received> frames;
        frame_stream stream(pipe.read_end, collect, &frames);
        const std::string seen = read_all(stream);
        std::fprintf(stderr, "%s; %zu frames\n", seen.c_str(), frames.size());
        std::exit(0);
    };
    EXPECT_EXIT(drop_after_limit(), testing::ExitedWithCode(0),
                "^Dropped a frame announcing 16777216 values: out of memory\n"
                "broken frame eof; 1 frames\n$");
#endif
}

} // namespace
