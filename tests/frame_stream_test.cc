// The stream reader on plain pipes and files, without a window: what each
// read meets, records arriving in pieces, failed reads and allocations.
#include <gtest/gtest.h>

#include <fcntl.h>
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

// Reads records until the stream has nothing more to give.
std::string read_all(frame_stream &stream)
{
    std::string seen;
    for (;;) {
        const stream_record record = stream.read_record();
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

// Pieces closer together than the piece timeout are joined into one record;
// a piece that comes later leaves the record short.
TEST(FrameStream, RecordsArrivingInPieces)
{
    const std::string frame = frame_bytes(value_run(3, 1), 5);
    const struct {
        const char *name;
        std::vector<size_t> cuts; // offsets in the frame where a pause falls
        int pause_ms;
        const char *want;
        const char *want_message;
    } cases[] = {
        {"inside the begin tag", {5}, 10, "frame", ""},
        {"between header words and inside values", {15, 21, 27, 30}, 10, "frame", ""},
        {"late end tag", {37}, 10, "frame", ""},
        {"late values", {25}, 250, "broken passed passed", "We was supposed to read 12 bytes, but 0 was read\n"},
        {"late tail of the values", {29}, 250, "broken passed passed", "We was supposed to read 12 bytes, but 4 was read\n"},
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
        frame_stream stream(pipe.read_end, collect, &frames, 50);
        testing::internal::CaptureStderr();
        std::string seen;
        for (stream_record r; (r = stream.read_record()) != stream_record::end_of_file;) {
            if (r == stream_record::no_data) {
                pollfd readable = {pipe.read_end, POLLIN, 0};
                poll(&readable, 1, 10);
            } else {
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

TEST(FrameStream, FailedTagReadTellsWhy)
{
    pipe_pair pipe;
    frame_stream stream(pipe.write_end, collect, nullptr); // not open for reading
    EXPECT_EQ(stream_record::read_error, stream.read_record());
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
        pipe.write(begin_record() + frame_header(MAX_FRAME_VALUES, 0) + end_record() +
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
