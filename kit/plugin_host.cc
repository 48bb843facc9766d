// The headless plugin host; see plugin_host.h.
#include "plugin_host.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measures.h"

namespace {

struct malloc_deleter {
    void operator()(void *p) const { std::free(p); }
};

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

headless_sdl::headless_sdl()
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    started_ = SDL_Init(SDL_INIT_VIDEO) == 0;
}

headless_sdl::~headless_sdl()
{
    if (started_)
        SDL_Quit();
}

SDL_Surface *open_host_screen()
{
    return SDL_SetVideoMode(host_width, host_height, host_depth, 0);
}

SDL_Surface *open_host_screen_or_say(const headless_sdl &sdl)
{
    if (!sdl.started()) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_Surface *screen = open_host_screen();
    if (!screen)
        std::fprintf(stderr, "SDL_SetVideoMode: %s\n", SDL_GetError());
    return screen;
}

surface_ptr make_surface(int w, int h, const surface_format &format)
{
    return surface_ptr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, format.depth, format.r, format.g,
                                            format.b, 0),
                       &SDL_FreeSurface);
}

std::string plugin_file(const char *name)
{
    std::string with_directory = name;
    if (std::strchr(name, '/') && name[0] != '/') {
        std::unique_ptr<char, malloc_deleter> here(getcwd(nullptr, 0));
        const char *relative = name;
        while (relative[0] == '.' && relative[1] == '/') // "./x" names the same file as "x"
            relative += 2;
        if (here)
            with_directory = std::string(here.get()) + "/" + relative;
    }
    std::unique_ptr<char, malloc_deleter> path(plugin_path(with_directory.c_str()));
    return path ? path.get() : "";
}

int hosted_plugin::load(const std::string &path)
{
    plugin_.reset();
    load_result_ = load_plugin(path.c_str(), &plugin_.info);
    return load_result_;
}

double hosted_plugin::render_timed(SDL_Surface *surface, const std::vector<float> &values,
                                   uint32_t extra) const
{
    const auto start = std::chrono::steady_clock::now();
    render(surface, values, extra);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Uint32 pixel_at(const SDL_Surface *s, int x, int y)
{
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return *p;
    case 2: { Uint16 v; std::memcpy(&v, p, 2); return v; }
    case 3: return Uint32(p[0]) | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;
    default: { Uint32 v; std::memcpy(&v, p, 4); return v; }
    }
}

rgb colour_at(const SDL_Surface *s, int x, int y)
{
    rgb c{};
    SDL_GetRGB(pixel_at(s, x, y), s->format, &c.r, &c.g, &c.b);
    return c;
}

std::vector<Uint8> picture(const SDL_Surface *s)
{
    std::vector<Uint8> bytes;
    const size_t row = static_cast<size_t>(s->w) * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch;
        bytes.insert(bytes.end(), p, p + row);
    }
    return bytes;
}

uint32_t picture_checksum(const SDL_Surface *s)
{
    uint32_t hash = 2166136261u;
    for (Uint8 byte : picture(s))
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

frames_run run_frames(double seconds, bool paced, const std::function<void(long)> &step)
{
    const double wall0 = monotonic_seconds(), cpu0 = process_cpu_seconds();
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
        wall = monotonic_seconds() - wall0;
    } while (wall < seconds);
    return {frames, wall, process_cpu_seconds() - cpu0};
}
