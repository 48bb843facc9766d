// Frames per second of each plugin named on the command line, rendering the
// synthetic frame stream into the viewer's own 800x600 16-bit window, with
// drawing and bringing the picture to the screen included. For context it
// first measures how often this SDL brings the whole window to the screen.
// Usage: plugin_bench [-s SECONDS] PLUGIN...  (SDL_VIDEODRIVER=dummy)
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin.h"
#include "synthetic_frames.h"

namespace {

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

struct rate {
    double per_second;     // frames per wall-clock second
    double per_cpu_second; // frames per second of this process's CPU time
};

// Calls step(i) until `duration` seconds have passed.
template <typename Step> rate measure(double duration, Step step)
{
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    long frames = 0;
    double wall = 0;
    do {
        for (int i = 0; i < 100; ++i)
            step(frames++);
        wall = seconds(CLOCK_MONOTONIC) - wall0;
    } while (wall < duration);
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    return {frames / wall, frames / cpu};
}

} // namespace

int main(int argc, char **argv)
{
    double duration = 2;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "-s") {
        duration = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [-s SECONDS] PLUGIN...\n", argv[0]);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    std::atexit(SDL_Quit);
    SDL_Surface *screen = SDL_SetVideoMode(800, 600, 16, 0);
    if (!screen) {
        std::fprintf(stderr, "SDL_SetVideoMode: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(screen, nullptr, 0);
    std::printf("window 800x600, %d bits per pixel, video driver %s\n",
                screen->format->BitsPerPixel, std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "(default)");

    const rate full = measure(duration, [&](long) { SDL_UpdateRect(screen, 0, 0, 0, 0); });
    std::printf("%-10s %8.0f frames/s  (whole window brought to the screen, nothing drawn)\n",
                "baseline", full.per_second);

    // The frames are made beforehand so that only the plugin is timed: the
    // synthetic stream, and noise (every band and sample jumps every frame).
    constexpr int kinds = 2, per_kind = 600;
    static synthetic_frame frames[kinds][per_kind];
    unsigned seed = 1;
    for (int k = 0; k < per_kind; ++k) {
        make_synthetic_frame(k, frames[0][k]);
        frames[1][k] = frames[0][k];
        for (float &v : frames[1][k].values) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<float>(seed >> 8) / (1 << 24);
        }
        for (int j = synthetic_bands; j < static_cast<int>(frames[1][k].values.size()); ++j)
            frames[1][k].values[j] = frames[1][k].values[j] * 2 - 1;
    }
    const char *kind_names[kinds] = {"music-like", "noise"};

    for (int i = first; i < argc; ++i) {
        for (int kind = 0; kind < kinds; ++kind) {
            plugin_guard plugin;
            if (load_plugin(argv[i], &plugin.info) != 0 || !plugin.info->render) {
                std::fprintf(stderr, "cannot load %s\n", argv[i]);
                return 1;
            }
            const rate r = measure(duration, [&](long k) {
                const synthetic_frame &f = frames[kind][k % per_kind];
                plugin.info->render(plugin.info->data, screen, static_cast<int32_t>(f.values.size()),
                                    f.values.data(), f.extra);
            });
            std::printf("%-10s %8.0f frames/s  (%s frames; %.0f per CPU second, %.3f ms a frame)\n",
                        plugin.info->name ? plugin.info->name : argv[i], r.per_second,
                        kind_names[kind], r.per_cpu_second, 1000.0 / r.per_second);
        }
    }
    return 0;
}
