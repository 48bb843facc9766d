// The SDL2 library underneath sdl12-compat (the SDL 1.2 interface the viewer
// is built against), found at run time: sdl12-compat loads SDL2 itself, so
// the viewer neither links SDL2 nor needs its headers. Only the few entry
// points and the leading fields of the structures the fast present reads are
// declared here; SDL2 keeps its ABI stable across 2.x.
#ifndef TRELLION_SDL2_RUNTIME_H
#define TRELLION_SDL2_RUNTIME_H

#include <cstdint>

namespace sdl2 {

struct window;   // SDL_Window
struct renderer; // SDL_Renderer

struct pixel_format { // SDL_PixelFormat, leading fields
    uint32_t format;
};

struct surface { // SDL_Surface, leading fields
    uint32_t flags;
    pixel_format *format;
    int w, h;
    int pitch;
    void *pixels;
};

struct rect {
    int x, y, w, h;
};

struct renderer_info { // SDL_RendererInfo, whole
    const char *name;
    uint32_t flags;
    uint32_t num_texture_formats;
    uint32_t texture_formats[16];
    int max_texture_width;
    int max_texture_height;
};

struct window_event { // SDL_WindowEvent, whole
    uint32_t type;
    uint32_t timestamp;
    uint32_t window_id;
    uint8_t event;
    uint8_t padding[3];
    int32_t data1, data2;
};

constexpr uint32_t PIXELFORMAT_RGB565 = 0x15151002u;
constexpr uint32_t PIXELFORMAT_RGB888 = 0x16161804u;   // XRGB8888
constexpr uint32_t PIXELFORMAT_ARGB8888 = 0x16362004u;
constexpr uint32_t WINDOW_FULLSCREEN = 0x00000001u;
constexpr uint32_t WINDOWEVENT = 0x200u;
constexpr uint8_t WINDOWEVENT_SIZE_CHANGED = 6;

using event_filter = int (*)(void *userdata, void *event);

// Entry points; every one is set, or none (see find_sdl2_runtime).
struct runtime {
    window *(*get_compat_window)();          // sdl12-compat's SDL12COMPAT_GetWindow
    surface *(*get_window_surface)(window *);
    int (*update_window_surface_rects)(window *, const rect *, int);
    renderer *(*get_renderer)(window *);
    int (*get_renderer_info)(renderer *, renderer_info *);
    int (*get_renderer_output_size)(renderer *, int *w, int *h);
    uint32_t (*get_window_flags)(window *);
    int (*get_window_display_index)(window *);
    int (*get_display_bounds)(int display_index, rect *);
    void (*add_event_watch)(event_filter, void *userdata);
    int (*convert_pixels)(int w, int h, uint32_t src_format, const void *src, int src_pitch,
                          uint32_t dst_format, void *dst, int dst_pitch);
};

} // namespace sdl2

// The SDL2 entry points of the running process, looked up once: null when
// SDL 1.2 is not sdl12-compat (classic SDL 1.2) or its SDL2 is not loaded
// yet (before SDL_Init).
const sdl2::runtime *find_sdl2_runtime();

#endif
