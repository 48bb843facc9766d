// A headless plugin host for the tests, the tools and the benchmarks: SDL's
// video with the dummy driver, the viewer's 800x600 16-bit screen or an
// off-screen surface, a plugin loaded by path with the viewer's own loader,
// frames fed to its render (timed when asked), and the picture read back.
// Start with headless_sdl, then hosted_plugin.
#ifndef TRELLION_KIT_PLUGIN_HOST_H
#define TRELLION_KIT_PLUGIN_HOST_H

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin.h"

// The viewer's window: what every harness renders into unless it asks for
// another size or format.
inline constexpr int host_width = 800, host_height = 600, host_depth = 16;

// SDL's video subsystem for as long as the object lives, with the dummy
// driver unless SDL_VIDEODRIVER already names one. started() false: SDL
// could not start (SDL_GetError() says why).
class headless_sdl {
public:
    headless_sdl();
    ~headless_sdl();
    headless_sdl(const headless_sdl &) = delete;
    headless_sdl &operator=(const headless_sdl &) = delete;

    bool started() const { return started_; }

private:
    bool started_ = false;
};

// The viewer's 800x600 16-bit window as SDL's video surface (owned by SDL,
// gone with headless_sdl); none when SDL refused it (SDL_GetError()).
SDL_Surface *open_host_screen();

// For a program: the host screen once `sdl` has started, or none after one
// line on standard error that names the SDL call that failed and why.
SDL_Surface *open_host_screen_or_say(const headless_sdl &sdl);

// The pixel formats a plugin may be handed: the viewer's window format
// first, then others a full-screen switch or another driver may give.
struct surface_format {
    const char *name;
    int depth;
    Uint32 r, g, b;
};
inline const surface_format surface_formats[] = {
    {"16-bit 565", 16, 0xf800, 0x07e0, 0x001f},
    {"15-bit 555", 15, 0x7c00, 0x03e0, 0x001f},
    {"32-bit 888", 32, 0xff0000, 0x00ff00, 0x0000ff},
    {"24-bit 888", 24, 0xff0000, 0x00ff00, 0x0000ff},
};

using surface_ptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// An off-screen surface; it holds none when SDL could not make it. A plugin
// brings its picture to the screen itself, and SDL_UpdateRects on a surface
// that is not the video surface does nothing, so rendering into it is safe.
surface_ptr make_surface(int w, int h, const surface_format &format = surface_formats[0]);

// The file a harness loads for `name`. A name holding a '/' is a path,
// taken from the working directory unless it begins with '/'
// ("./myviz.so"); any other name is looked for in the plugin directory.
// ".so" is added as the viewer adds it. Empty when memory runs out.
std::string plugin_file(const char *name);

// A plugin loaded with the viewer's loader, owned: unloaded, with the
// descriptor it malloc'ed freed, when it goes or another is loaded.
class hosted_plugin {
public:
    hosted_plugin() = default;
    explicit hosted_plugin(const std::string &path) { load(path); }
    hosted_plugin(const hosted_plugin &) = delete;
    hosted_plugin &operator=(const hosted_plugin &) = delete;

    // Unloads what is loaded, then loads the library at `path` (see
    // load_plugin for the name rules). Returns load_plugin's result.
    int load(const std::string &path);
    void unload() { plugin_.reset(); }
    // Trades plugins with `other`, which unloads the previous one when it goes.
    void swap(hosted_plugin &other) { std::swap(plugin_.info, other.plugin_.info); }

    int load_result() const { return load_result_; }
    const plugin_info *info() const { return plugin_.info; }
    // Loaded, with a render function.
    bool ok() const { return plugin_.info && plugin_.info->render; }

    // One frame: `count` values, `extra` of them bands. Call only when ok().
    void render(SDL_Surface *surface, int32_t count, const void *values, uint32_t extra) const
    {
        plugin_.info->render(plugin_.info->data, surface, count, values, extra);
    }
    // A frame of values; `count` is all of them.
    void render(SDL_Surface *surface, const std::vector<float> &values, uint32_t extra) const
    {
        render(surface, static_cast<int32_t>(values.size()), values.empty() ? nullptr : values.data(),
               extra);
    }
    // As render(), and returns the milliseconds the call took.
    double render_timed(SDL_Surface *surface, const std::vector<float> &values, uint32_t extra) const;

private:
    plugin_guard plugin_;
    int load_result_ = -1;
};

// The raw pixel at (x, y) and its colour.
Uint32 pixel_at(const SDL_Surface *surface, int x, int y);
struct rgb {
    Uint8 r, g, b;
};
rgb colour_at(const SDL_Surface *surface, int x, int y);

// The visible bytes of every row, without the pitch's padding.
std::vector<Uint8> picture(const SDL_Surface *surface);
// FNV-1a over picture(surface): equal pictures, equal checksums.
uint32_t picture_checksum(const SDL_Surface *surface);

// How long a stretch of frames took.
struct frames_run {
    long frames;
    double wall_seconds;
    double cpu_seconds; // this process's CPU time, every thread
};

// Calls step(i) for i = 0, 1, ..., then pumps SDL's events (where
// sdl12-compat presents a partly updated screen), until `seconds` have
// passed; paced: one call every 1/60 s, as the viewer's frames come.
frames_run run_frames(double seconds, bool paced, const std::function<void(long)> &step);

#endif
