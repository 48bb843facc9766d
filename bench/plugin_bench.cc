// Each plugin named on the command line rendering the synthetic frame stream
// into the viewer's own 800x600 16-bit window, as the viewer runs it: the
// plugin draws and updates, then the events are pumped. Every frame counts
// only with its present: sdl12-compat presents a partly updated screen at
// most once per 15 ms, in the next event pump, so frames are paced to 60 a
// second, where it presents every frame, and the CPU time a frame takes is
// measured. With the viewer's fast present (on unless
// TRELLION_FAST_PRESENT=0) every update presents at once, so the frames are
// also run unpaced, and the presents per frame are counted to show it.
// Prints one line per measurement:
//   baseline whole unpaced FRAMES_PER_SECOND
//   PLUGIN KIND paced CPU_MS_PER_FRAME
//   PLUGIN KIND unpaced FRAMES_PER_SECOND PRESENTS_PER_FRAME
// Usage: plugin_bench [-s SECONDS] PLUGIN...  (SDL_VIDEODRIVER=dummy)
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fast_present.h"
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
    long frames;
    double wall; // seconds
    double cpu;  // seconds of this process's CPU time, every thread
};

// Calls step(i), then pumps the events, until `duration` seconds have
// passed; paced: one call every 1/60 s.
template <typename Step> rate measure(double duration, bool paced, Step step)
{
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    long frames = 0;
    double wall = 0;
    do {
        step(frames++);
        SDL_PumpEvents();
        if (paced) {
            next.tv_nsec += 1000000000L / 60;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        wall = seconds(CLOCK_MONOTONIC) - wall0;
    } while (wall < duration);
    return {frames, wall, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0};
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

    // A whole-screen update presents at once on either path.
    const rate whole = measure(duration / 2, false, [&](long) { SDL_UpdateRect(screen, 0, 0, 0, 0); });
    std::printf("baseline whole unpaced %.0f\n", whole.frames / whole.wall);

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
            for (const bool paced : {true, false}) {
                plugin_guard plugin;
                if (load_plugin(argv[i], &plugin.info) != 0 || !plugin.info->render) {
                    std::fprintf(stderr, "cannot load %s\n", argv[i]);
                    return 1;
                }
                const char *name = plugin.info->name ? plugin.info->name : argv[i];
                const long direct_before = get_present_counts().direct;
                const rate r = measure(duration, paced, [&](long k) {
                    const synthetic_frame &f = frames[kind][k % per_kind];
                    plugin.info->render(plugin.info->data, screen, static_cast<int32_t>(f.values.size()),
                                        f.values.data(), f.extra);
                });
                const double presents = static_cast<double>(get_present_counts().direct - direct_before) / r.frames;
                if (paced)
                    std::printf("%s %s paced %.4f\n", name, kind_names[kind], 1000 * r.cpu / r.frames);
                else if (presents > 0.99) // unpaced frames count only when each was presented
                    std::printf("%s %s unpaced %.0f %.2f\n", name, kind_names[kind], r.frames / r.wall, presents);
            }
        }
    }
    return 0;
}
