// pace_pcm: plays a raw PCM file (16-bit stereo, 44100 Hz) into a FIFO at
// real-time pace, 10 ms at a time, as a player's FIFO output would: cava's
// input in the pipeline benchmark, which reads whatever arrives.
//
//   pace_pcm FILE FIFO
//
// Opening the FIFO waits for its reader. Exits 0 at the end of the file or
// when the reader goes away, 1 when the file or the FIFO cannot be opened.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE FIFO\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int in = open(argv[1], O_RDONLY);
    const int out = in < 0 ? -1 : open(argv[2], O_WRONLY);
    if (in < 0 || out < 0) {
        std::perror("pace_pcm");
        return 1;
    }
    constexpr long chunk_bytes = 44100 / 100 * 4;
    constexpr long chunk_ns = 10000000;
    std::vector<char> chunk(chunk_bytes);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        const ssize_t n = read(in, chunk.data(), chunk.size());
        if (n <= 0 || write(out, chunk.data(), static_cast<size_t>(n)) != n)
            return 0;
        next.tv_nsec += chunk_ns;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}
