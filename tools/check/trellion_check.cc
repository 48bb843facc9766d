// trellion-check, a plugin checker for plugin authors. It loads a plugin the
// way the viewer does (same name resolution, same loader), feeds it a few
// edge-case frames, then renders synthetic frames into an off-screen
// 800x600 16-bit surface and prints the mean and worst render time against
// the frame budget of 60 frames per second and a checksum of the final
// picture. Start reading at main().
#include <SDL.h>
#include <getopt.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "plugin.h"
#include "report.h"
#include "synthetic_frames.h"

namespace {

constexpr int width = 800, height = 600, depth = 16;
constexpr double budget_ms = 1000.0 / 60.0;
constexpr int default_frames = 300;

const char usage_text[] =
    "\nUsage:\n\n      %s [options] PLUGIN\n\n"
    "   Loads PLUGIN (a path, or a name looked for in " PLUGIN_DIR ")\n"
    "   as trellion does, renders synthetic frames into an off-screen\n"
    "   800x600 16-bit surface and prints the render times and a checksum\n"
    "   of the final picture.\n\n   Options:\n"
    "      -n, --frames=N   Number of frames to render (default 300)\n"
    "      -o, --save=FILE  Save the final picture as a BMP image\n"
    "      -h, --help       Print this text\n"
    "      --version        Print the version\n\n"
    "   Exit status: 0 checked, 1 the plugin cannot be loaded or used,\n"
    "   2 the mean render time is over the budget of 16.7 ms.\n\n";

const option long_options[] = {
    {"frames", required_argument, nullptr, 'n'},
    {"save",   required_argument, nullptr, 'o'},
    {"help",   no_argument,       nullptr, 'h'},
    {"version", no_argument,      nullptr, 'V'},
    {nullptr,  0,                 nullptr, 0},
};

// The loaded plugin: closes the library, then frees the descriptor.
struct plugin_guard {
    plugin_info *info = nullptr;
    ~plugin_guard()
    {
        unload_plugin(info);
        std::free(info);
    }
};

// Whatever is written to standard error while it lives is kept, not shown.
class captured_stderr {
public:
    captured_stderr() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (file_ && saved_ >= 0)
            dup2(fileno(file_), STDERR_FILENO);
    }
    ~captured_stderr()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }
    captured_stderr(const captured_stderr &) = delete;
    captured_stderr &operator=(const captured_stderr &) = delete;

    // Ends the capture and returns what was written, lines joined by "; ".
    std::string text()
    {
        restore();
        std::string result;
        if (!file_)
            return result;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            result += static_cast<char>(c);
        while (!result.empty() && result.back() == '\n')
            result.pop_back();
        for (size_t at; (at = result.find('\n')) != std::string::npos;)
            result.replace(at, 1, "; ");
        return result;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    FILE *file_;
    int saved_ = -1;
};

// Loads `name` into guard.info; false after one error line.
bool load(const char *name, plugin_guard &guard)
{
    captured_stderr capture;
    const int result = load_plugin(name, &guard.info);
    std::string loader_text = capture.text();
    if (result == 0) {
        if (!loader_text.empty()) // the plugin's own words while starting
            std::fprintf(stderr, "%s\n", loader_text.c_str());
        if (!guard.info->render) {
            report_error("The plugin '%s' has no render function\n", name);
            return false;
        }
        return true;
    }
    if (result == -3) {
        guard.info = nullptr;
        report_error("Could not init the plugin '%s': init_plugin returned no descriptor\n", name);
    } else if (result == -1) {
        report_error("Could not load plugin '%s': out of memory\n", name);
    } else {
        report_error("Could not load plugin '%s': %s\n", name,
                     loader_text.empty() ? "unknown loader error" : loader_text.c_str());
    }
    return false;
}

// FNV-1a over the visible bytes of every row (the pitch's padding is left out).
uint32_t checksum(const SDL_Surface *surface)
{
    uint32_t hash = 2166136261u;
    const auto *pixels = static_cast<const unsigned char *>(surface->pixels);
    const size_t row_bytes = static_cast<size_t>(surface->w) * surface->format->BytesPerPixel;
    for (int y = 0; y < surface->h; ++y)
        for (size_t i = 0; i < row_bytes; ++i)
            hash = (hash ^ pixels[static_cast<size_t>(y) * surface->pitch + i]) * 16777619u;
    return hash;
}

// Frames a producer may send that a plugin must survive.
void render_edge_cases(const plugin_info *plugin, SDL_Surface *surface)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> odd = {nan, inf, -inf, 2.0f, -2.0f, 1e30f, -0.0f, 0.5f};
    const struct { int32_t count; uint32_t extra; } cases[] = {
        {0, 0}, {0, 64}, {8, 0}, {8, 8}, {8, 9}, {8, 0xffffffffu}, {8, 0x80000000u},
        {8, 0x7fffffffu}, {1, 1},
    };
    for (const auto &c : cases) {
        // An exact-size copy, so that a read past `count` leaves the buffer.
        std::vector<float> values(odd.begin(), odd.begin() + c.count);
        plugin->render(plugin->data, surface, c.count, c.count ? values.data() : nullptr, c.extra);
    }
    plugin->render(plugin->data, surface, -1, nullptr, 64);
}

struct sdl_session {
    bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    ~sdl_session()
    {
        if (started)
            SDL_Quit();
    }
};

int check(const char *name, int frames, const char *save_path)
{
    plugin_guard plugin;
    if (!load(name, plugin))
        return 1;
    print_plugin_info(plugin.info);

    sdl_session sdl;
    if (!sdl.started) {
        report_error("Could not init SDL: %s\n", SDL_GetError());
        return 1;
    }
    // A plugin brings its picture to the screen itself; SDL_UpdateRects on a
    // surface that is not the video surface does nothing, so this stays safe.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, depth, 0xf800, 0x07e0, 0x001f, 0),
        &SDL_FreeSurface);
    if (!surface) {
        report_error("Could not create an off-screen surface: %s\n", SDL_GetError());
        return 1;
    }

    render_edge_cases(plugin.info, surface.get());
    std::printf("Edge-case frames (no values, bands beyond count, NaN, infinity): survived\n");

    synthetic_frame frame;
    double total_ms = 0, worst_ms = 0;
    for (int i = 0; i < frames; ++i) {
        make_synthetic_frame(i, frame);
        const auto start = std::chrono::steady_clock::now();
        plugin.info->render(plugin.info->data, surface.get(),
                            static_cast<int32_t>(frame.values.size()), frame.values.data(),
                            frame.extra);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        total_ms += took.count();
        worst_ms = std::max(worst_ms, took.count());
    }
    const double mean_ms = total_ms / frames;
    std::printf("Rendered %d frames into an off-screen %dx%d %d-bit surface\n", frames, width,
                height, depth);
    std::printf("Mean render time: %.3f ms, worst: %.3f ms (budget %.1f ms at 60 fps): %s\n",
                mean_ms, worst_ms, budget_ms,
                mean_ms > budget_ms   ? "mean OVER BUDGET"
                : worst_ms > budget_ms ? "worst frame over budget"
                                       : "within budget");
    std::printf("Checksum of the final picture: %08x\n", checksum(surface.get()));
    if (save_path && SDL_SaveBMP(surface.get(), save_path) != 0) {
        report_error("Could not save the picture to '%s': %s\n", save_path, SDL_GetError());
        return 1;
    }
    return mean_ms > budget_ms ? 2 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    int frames = default_frames;
    const char *save_path = nullptr;
    for (int c; (c = getopt_long(argc, argv, "n:o:h", long_options, nullptr)) != -1;) {
        if (c == 'n') {
            char *end = nullptr;
            const long n = std::strtol(optarg, &end, 10);
            if (!*optarg || *end || n < 1 || n > 1000000) {
                report_error("The number of frames must be 1 to 1000000, not '%s'\n", optarg);
                return 1;
            }
            frames = static_cast<int>(n);
        } else if (c == 'o') {
            save_path = optarg;
        } else if (c == 'h') {
            std::printf(usage_text, argv[0]);
            return 0;
        } else if (c == 'V') {
            std::printf("trellion-check %s\n", TRELLION_VERSION);
            return 0;
        } else {
            return 1; // getopt_long has printed its own line
        }
    }
    if (optind != argc - 1) {
        report_error("Name one plugin to check (see %s --help)\n", argv[0]);
        return 1;
    }
    // Off-screen rendering needs no display; keep a caller's choice.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    return check(argv[optind], frames, save_path);
}
