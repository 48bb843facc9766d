// Finds sdl12-compat's window accessor and the SDL2 library it loaded.
#include "sdl2_runtime.h"

#include <dlfcn.h>

#include "library_symbols.h"

const sdl2::runtime *find_sdl2_runtime()
{
    static sdl2::runtime found{};
    static bool complete = false;
    // Which SDL 1.2 the process runs on never changes: look once.
    static void *const compat_window = dlsym(RTLD_DEFAULT, "SDL12COMPAT_GetWindow");
    if (complete)
        return &found;
    if (!compat_window)
        return nullptr;
    // sdl12-compat opens SDL2 in SDL_Init, privately: only its name finds it.
    void *library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    found.get_compat_window = reinterpret_cast<sdl2::window *(*)()>(compat_window);
    complete = find_symbol(library, "SDL_GetWindowSurface", found.get_window_surface) &&
               find_symbol(library, "SDL_UpdateWindowSurfaceRects", found.update_window_surface_rects) &&
               find_symbol(library, "SDL_GetRenderer", found.get_renderer) &&
               find_symbol(library, "SDL_GetRendererInfo", found.get_renderer_info) &&
               find_symbol(library, "SDL_GetRendererOutputSize", found.get_renderer_output_size) &&
               find_symbol(library, "SDL_GetWindowFlags", found.get_window_flags) &&
               find_symbol(library, "SDL_GetWindowDisplayIndex", found.get_window_display_index) &&
               find_symbol(library, "SDL_GetDisplayBounds", found.get_display_bounds) &&
               find_symbol(library, "SDL_AddEventWatch", found.add_event_watch) &&
               find_symbol(library, "SDL_ConvertPixels", found.convert_pixels);
    if (!complete) {
        dlclose(library); // drops only the reference this lookup took
        return nullptr;
    }
    // The reference stays: the entry points must outlive this call.
    return &found;
}
