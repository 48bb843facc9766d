// Why this exists: the SDL 1.2 the viewer runs on is sdl12-compat, which
// shows the 800x600 16-bit screen through an SDL2 renderer. SDL_UpdateRects
// converts only the rectangles it is given, into a texture, but every present
// then clears the whole window, copies the whole texture into it and puts the
// whole window to the display (XShmPutImage and XSync under X11). For a
// plugin that updates a few bars a frame that is most of the viewer's work:
// with stavelet 2.8 of 4.15 million instructions a frame, and no SDL hint
// changes it. So the executable defines SDL_UpdateRects, SDL_UpdateRect and
// SDL_Flip itself and exports them (fast_present.dynamic-list): a plugin's
// calls resolve here first.
//
// When SDL's software renderer draws into the window's own surface, unscaled,
// not full screen, from a 565 screen into a 32-bit window, the rectangles are
// converted straight into that surface and only they are put. In every other
// case the calls go on to SDL's functions. Whenever the setup changes (the
// first call, a mode or size change, the other path), one whole-screen update
// goes through SDL first, so that its texture and the window both hold the
// whole picture and either path can go on from there. Start at
// present_rects().
#include "fast_present.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdl2_runtime.h"

namespace {

// SDL's own definitions, the next ones after this executable's.
template <typename Function> Function sdl_function(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void sdl_update_rects(SDL_Surface *screen, int count, SDL_Rect *rects)
{
    static const auto next = sdl_function<void (*)(SDL_Surface *, int, SDL_Rect *)>("SDL_UpdateRects");
    next(screen, count, rects);
}

void sdl_update_rect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    static const auto next =
        sdl_function<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
    next(screen, x, y, w, h);
}

int sdl_flip(SDL_Surface *screen)
{
    static const auto next = sdl_function<int (*)(SDL_Surface *)>("SDL_Flip");
    return next(screen);
}

present_counts counts;

bool enabled()
{
    static const bool on = [] {
        const char *setting = std::getenv("TRELLION_FAST_PRESENT");
        return !setting || std::strcmp(setting, "0") != 0;
    }();
    return on;
}

// Every 565 pixel as the window shows it, converted by SDL itself as its own
// present does: into the texture's ARGB8888, then into the window's format.
// SDL's 5- and 6-bit expansions are tables of its own, not bit copies, but
// each byte of the pixel maps on its own: two tables of 256 entries, small
// enough to stay in the cache (a table of all 65536 pixels would not).
class rgb565_table {
public:
    // False when SDL fails or its conversion does not split by bytes.
    bool make(const sdl2::runtime &sdl, uint32_t window_format)
    {
        if (window_format == format_)
            return true;
        format_ = 0;
        std::vector<uint16_t> all(65536);
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<uint16_t>(i);
        std::vector<uint32_t> texture(all.size()), shown(all.size());
        if (sdl.convert_pixels(65536, 1, sdl2::PIXELFORMAT_RGB565, all.data(), 65536 * 2,
                               sdl2::PIXELFORMAT_ARGB8888, texture.data(), 65536 * 4) != 0 ||
            sdl.convert_pixels(65536, 1, sdl2::PIXELFORMAT_ARGB8888, texture.data(), 65536 * 4,
                               window_format, shown.data(), 65536 * 4) != 0)
            return false;
        for (uint32_t byte = 0; byte < 256; ++byte) {
            low_[byte] = shown[byte];
            high_[byte] = shown[byte << 8];
        }
        for (uint32_t pixel = 0; pixel < 65536; ++pixel)
            if ((*this)(static_cast<uint16_t>(pixel)) != shown[pixel])
                return false;
        format_ = window_format;
        return true;
    }
    uint32_t operator()(uint16_t pixel) const { return low_[pixel & 0xff] | high_[pixel >> 8]; }

private:
    uint32_t low_[256] = {}, high_[256] = {};
    uint32_t format_ = 0;
};

// Everything the path and the picture depend on; any difference from the
// last call means a whole-screen update through SDL first.
struct present_setup {
    bool direct = false;
    SDL_Surface *screen = nullptr;
    int screen_w = 0, screen_h = 0, screen_pitch = 0;
    void *screen_pixels = nullptr;
    sdl2::window *window = nullptr;
    sdl2::surface *window_surface = nullptr;
    int window_w = 0, window_h = 0, window_pitch = 0;
    void *window_pixels = nullptr;
    uint32_t window_format = 0;
    uint32_t window_flags = 0;

    bool operator==(const present_setup &) const = default;
};

bool is_565(const SDL_Surface *screen)
{
    const SDL_PixelFormat *f = screen->format;
    return f && f->BytesPerPixel == 2 && f->Rmask == 0xf800 && f->Gmask == 0x07e0 &&
           f->Bmask == 0x001f && !(screen->flags & SDL_OPENGL);
}

// The software renderer, streaming from an ARGB8888 texture: what
// sdl12-compat makes of a 565 screen without a GPU.
bool software_renderer(const sdl2::runtime &sdl, sdl2::window *window)
{
    sdl2::renderer *renderer = sdl.get_renderer(window);
    sdl2::renderer_info info{};
    return renderer && sdl.get_renderer_info(renderer, &info) == 0 && info.name &&
           std::strcmp(info.name, "software") == 0 && info.num_texture_formats > 0 &&
           info.texture_formats[0] == sdl2::PIXELFORMAT_ARGB8888;
}

present_setup find_setup(SDL_Surface *screen, const sdl2::runtime &sdl)
{
    present_setup setup;
    setup.screen = screen;
    setup.screen_w = screen->w;
    setup.screen_h = screen->h;
    setup.screen_pitch = screen->pitch;
    setup.screen_pixels = screen->pixels;
    setup.window = sdl.get_compat_window();
    // Asking for the window's surface is only safe once the renderer is
    // known to draw into it: for another renderer it would make one.
    if (!setup.window || !software_renderer(sdl, setup.window))
        return setup;
    setup.window_flags = sdl.get_window_flags(setup.window);
    sdl2::surface *surface = sdl.get_window_surface(setup.window);
    if (!surface || !surface->pixels || !surface->format)
        return setup;
    setup.window_surface = surface;
    setup.window_w = surface->w;
    setup.window_h = surface->h;
    setup.window_pitch = surface->pitch;
    setup.window_pixels = surface->pixels;
    setup.window_format = surface->format->format;
    setup.direct = is_565(screen) && screen->pixels &&
                   (setup.window_format == sdl2::PIXELFORMAT_RGB888 ||
                    setup.window_format == sdl2::PIXELFORMAT_ARGB8888) &&
                   !(setup.window_flags & sdl2::WINDOW_FULLSCREEN) &&
                   setup.window_w == screen->w && setup.window_h == screen->h;
    return setup;
}

// A resize replaces the window's surface, perhaps at the same address.
std::atomic<bool> window_resized{false};

int watch_resizes(void *, void *event)
{
    const auto *e = static_cast<const sdl2::window_event *>(event);
    if (e->type == sdl2::WINDOWEVENT && e->event == sdl2::WINDOWEVENT_SIZE_CHANGED)
        window_resized = true;
    return 1;
}

// The rectangle as sdl12-compat takes it: clipped to the screen, and all
// zeros for the whole screen.
sdl2::rect clip_to_screen(const SDL_Rect &r, const SDL_Surface *screen)
{
    if (r.x == 0 && r.y == 0 && r.w == 0 && r.h == 0)
        return {0, 0, screen->w, screen->h};
    const int x0 = r.x > 0 ? r.x : 0, y0 = r.y > 0 ? r.y : 0;
    const int x1 = r.x + r.w < screen->w ? r.x + r.w : screen->w;
    const int y1 = r.y + r.h < screen->h ? r.y + r.h : screen->h;
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// Converts the rectangles into the window's surface and puts just them.
void present_direct(const present_setup &setup, const sdl2::runtime &sdl, int count,
                    SDL_Rect *rects)
{
    static rgb565_table convert;
    if (!convert.make(sdl, setup.window_format)) {
        ++counts.library;
        sdl_update_rects(setup.screen, count, rects);
        return;
    }
    static std::vector<sdl2::rect> updated;
    updated.clear();
    for (int i = 0; i < count; ++i) {
        const sdl2::rect r = clip_to_screen(rects[i], setup.screen);
        if (r.w <= 0 || r.h <= 0)
            continue;
        for (int y = r.y; y < r.y + r.h; ++y) {
            const auto *from = reinterpret_cast<const uint16_t *>(
                                   static_cast<const uint8_t *>(setup.screen_pixels) +
                                   static_cast<size_t>(y) * setup.screen_pitch) + r.x;
            auto *to = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(setup.window_pixels) +
                                                    static_cast<size_t>(y) * setup.window_pitch) + r.x;
            for (int x = 0; x < r.w; ++x)
                to[x] = convert(from[x]);
        }
        updated.push_back(r);
    }
    if (!updated.empty())
        sdl.update_window_surface_rects(setup.window, updated.data(), static_cast<int>(updated.size()));
}

void present_rects(SDL_Surface *screen, int count, SDL_Rect *rects)
{
    const sdl2::runtime *sdl = enabled() ? find_sdl2_runtime() : nullptr;
    if (!sdl || !screen || screen != SDL_GetVideoSurface()) {
        ++counts.library;
        sdl_update_rects(screen, count, rects);
        return;
    }
    static bool watching = false;
    if (!watching) {
        sdl->add_event_watch(watch_resizes, nullptr);
        watching = true;
    }
    static present_setup last;
    const present_setup setup = find_setup(screen, *sdl);
    if (!(setup == last) || window_resized.exchange(false)) {
        last = setup;
        ++counts.full;
        SDL_Rect whole = {0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(screen->h)};
        sdl_update_rects(screen, 1, &whole); // converts and presents it all at once
        return;
    }
    if (setup.direct) {
        ++counts.direct;
        present_direct(setup, *sdl, count, rects);
    } else {
        ++counts.library;
        sdl_update_rects(screen, count, rects);
    }
}

bool on_sdl12_compat()
{
    static const bool compat = dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow") != nullptr;
    return compat;
}

} // namespace

present_counts get_present_counts()
{
    return counts;
}

// The three entry points. On classic SDL 1.2 they are SDL's own; on
// sdl12-compat they take the rectangles exactly as it does.
extern "C" {

void SDL_UpdateRects(SDL_Surface *screen, int numrects, SDL_Rect *rects)
{
    present_rects(screen, numrects, rects);
}

void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    if (!on_sdl12_compat()) {
        sdl_update_rect(screen, x, y, w, h);
        return;
    }
    if (!screen)
        return;
    SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y),
                  static_cast<Uint16>(w ? w : static_cast<Uint32>(screen->w)),
                  static_cast<Uint16>(h ? h : static_cast<Uint32>(screen->h))};
    present_rects(screen, 1, &r);
}

int SDL_Flip(SDL_Surface *screen)
{
    if (!on_sdl12_compat() || !screen || screen != SDL_GetVideoSurface())
        return sdl_flip(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    return 0;
}

} // extern "C"
