// feed_fifo: writes frames of the frame stream into a FIFO, then "[CLOSED]".
// For the display loop's benchmark and for trying the viewer by hand.
//
//   feed_fifo FIFO FRAMES VALUES [RATE]
//
// Waits for a reader, writes FRAMES frames of VALUES values each and a
// "[CLOSED]" record. Without RATE (or with 0) it writes as fast as the pipe
// takes them, in large writes; with RATE it writes one frame per write() at
// RATE frames per second, each stamped with the time of its write(): values 0
// and 1 hold CLOCK_MONOTONIC in nanoseconds (low word first) when VALUES is
// at least 2. Exits 0 when everything was written, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "trellion/frame.h"

namespace {

// A frame of `values` values 0, 1, 2...
std::string frame_bytes(uint32_t values, uint32_t extra)
{
    std::vector<uint32_t> words(values);
    std::iota(words.begin(), words.end(), 0u);
    std::string frame(trellion_frame_size(values), '\0');
    trellion_write_frame(frame.data(), 44100, static_cast<int32_t>(values), extra, words.data());
    return frame;
}

bool write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

uint64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Large writes of whole frames, as fast as the reader takes them.
bool feed_fast(int fd, long frames, const std::string &frame)
{
    const long per_chunk = frame.size() >= 65536 ? 1 : static_cast<long>(65536 / frame.size());
    std::string chunk;
    for (long i = 0; i < per_chunk; ++i)
        chunk += frame;
    for (long left = frames; left > 0; left -= per_chunk) {
        const long now = left < per_chunk ? left : per_chunk;
        if (!write_all(fd, chunk.data(), static_cast<size_t>(now) * frame.size()))
            return false;
    }
    return true;
}

// One write() per frame at the given rate, each stamped just before it.
bool feed_paced(int fd, long frames, std::string frame, double rate, uint32_t values)
{
    const uint64_t interval = static_cast<uint64_t>(1e9 / rate);
    uint64_t next = monotonic_ns();
    for (long i = 0; i < frames; ++i) {
        next += interval;
        const timespec due = {static_cast<time_t>(next / 1000000000u),
                              static_cast<long>(next % 1000000000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        if (values >= 2) {
            const uint64_t stamp = monotonic_ns();
            std::memcpy(frame.data() + TRELLION_VALUES_OFFSET, &stamp, sizeof stamp);
        }
        if (!write_all(fd, frame.data(), frame.size()))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s FIFO FRAMES VALUES [RATE]\n", argv[0]);
        return 2;
    }
    const long frames = std::atol(argv[2]);
    const long values = std::atol(argv[3]);
    const double rate = argc > 4 ? std::atof(argv[4]) : 0;
    if (frames < 0 || values < 0 || values > TRELLION_VIEWER_MAX_VALUES || rate < 0) {
        std::fprintf(stderr, "feed_fifo: FRAMES, VALUES and RATE must not be negative\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a reader that leaves ends the run with an error
    const int fd = open(argv[1], O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "feed_fifo: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::string frame = frame_bytes(static_cast<uint32_t>(values), 0);
    const bool fed = rate > 0 ? feed_paced(fd, frames, frame, rate, static_cast<uint32_t>(values))
                              : feed_fast(fd, frames, frame);
    char closed[TRELLION_TAG_SIZE];
    trellion_write_tag(closed, TRELLION_TAG_CLOSED);
    const bool ok = fed && write_all(fd, closed, sizeof closed);
    close(fd);
    return ok ? 0 : 1;
}
