// Writes a stress stream into a FIFO for bench/stress.sh: JUNK_BYTES of
// random bytes, FRAMES frames of four values each (extra = the frame's
// number), then "[CLOSED]". Ten times along the way, and at the end, it
// prints the resident memory of the viewer with process id PID.
// Usage: stress_feed FIFO PID FRAMES JUNK_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trellion/frame.h"

namespace {

bool write_all(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A field of /proc/PID/status in kB, or -1.
long status_kb(long pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

// Opens the FIFO for blocking writes once the viewer has opened it; -1 when
// the viewer went away first.
int open_writer(const char *path, long pid)
{
    const std::string alive = "/proc/" + std::to_string(pid);
    while (access(alive.c_str(), F_OK) == 0) {
        const int fd = open(path, O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) // ENXIO: no reader yet
            return -1;
        usleep(10000);
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FIFO PID FRAMES JUNK_BYTES\n", argv[0]);
        return 2;
    }
    const long pid = std::strtol(argv[2], nullptr, 10);
    const long frames = std::strtol(argv[3], nullptr, 10);
    const long junk = std::strtol(argv[4], nullptr, 10);
    const int fd = open_writer(argv[1], pid);
    if (fd < 0) {
        std::fprintf(stderr, "%s: the viewer never opened it\n", argv[1]);
        return 1;
    }

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::mt19937 random(2024);
    std::vector<uint32_t> block(1 << 16);
    for (long left = junk; left > 0;) {
        for (uint32_t &word : block)
            word = random();
        const size_t n = std::min<size_t>(left, block.size() * 4);
        if (!write_all(fd, block.data(), n))
            return 1;
        left -= static_cast<long>(n);
    }
    if (junk > 0)
        std::printf("  after %ld bytes of junk: viewer RSS %ld kB\n", junk, status_kb(pid, "VmRSS:"));

    // Frames go out in batches of whole frames.
    std::string batch;
    std::string frame(trellion_frame_size(4), '\0');
    const long step = frames >= 10 ? frames / 10 : 1;
    for (long i = 0; i < frames; ++i) {
        const uint32_t values[4] = {static_cast<uint32_t>(i), 1, 2, 3};
        trellion_write_frame(frame.data(), 44100, 4, static_cast<uint32_t>(i), values);
        batch += frame;
        if (batch.size() >= 4096 || i + 1 == frames) {
            if (!write_all(fd, batch.data(), batch.size()))
                return 1;
            batch.clear();
        }
        if ((i + 1) % step == 0)
            std::printf("  %9ld frames written: viewer RSS %ld kB\n", i + 1, status_kb(pid, "VmRSS:"));
    }
    std::printf("  viewer peak RSS %ld kB\n", status_kb(pid, "VmHWM:"));
    std::fflush(stdout);
    char closed[TRELLION_TAG_SIZE];
    trellion_write_tag(closed, TRELLION_TAG_CLOSED);
    return write_all(fd, closed, sizeof closed) ? 0 : 1;
}
