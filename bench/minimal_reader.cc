// The yardstick for the display loop's benchmark: the least a viewer must do
// for each frame. It makes the same reads of the same stream as the viewer
// (a 13-byte tag, three header words, the values in one read, the end tag),
// on a blocking FIFO, and polls one SDL event per frame, but checks nothing
// and calls no plugin. Prints the report line the benchmark plugin writes:
//   frames=N first_to_last_s=S
//
//   minimal_reader FIFO      (with SDL_VIDEODRIVER=dummy)
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "trellion/frame.h"

namespace {

// Blocking reads until size bytes or end of file, as a reader that keeps
// in step must.
bool read_full(int fd, void *buffer, size_t size)
{
    auto *bytes = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

double monotonic_s()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FIFO\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || SDL_Init(SDL_INIT_VIDEO) < 0 || !SDL_SetVideoMode(800, 600, 16, 0)) {
        std::perror("minimal_reader");
        return 1;
    }
    std::vector<uint32_t> values;
    long frames = 0;
    double first = 0, last = 0;
    char tag[TRELLION_TAG_SIZE];
    while (read_full(fd, tag, sizeof tag) && !trellion_is_tag(tag, TRELLION_TAG_CLOSED)) {
        if (!trellion_is_tag(tag, TRELLION_TAG_BEGIN))
            continue;
        uint32_t header[3];
        for (uint32_t &word : header)
            read_full(fd, &word, sizeof word);
        const uint32_t count = header[1];
        if (count > TRELLION_VIEWER_MAX_VALUES)
            continue;
        if (values.size() < count)
            values.resize(count);
        if (count > 0)
            read_full(fd, values.data(), count * sizeof(uint32_t));
        read_full(fd, tag, sizeof tag);
        const double now = monotonic_s();
        if (frames++ == 0)
            first = now;
        last = now;
        SDL_Event event;
        SDL_PollEvent(&event);
    }
    std::printf("frames=%ld first_to_last_s=%.6f\n", frames, last - first);
    SDL_Quit();
    return 0;
}
