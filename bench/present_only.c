/* A plugin that changes one pixel a frame and brings just that pixel to the
 * screen: what the pipeline benchmark measures against, the cost of SDL
 * presenting a frame at all, whatever a plugin draws. */
#include <SDL.h>
#include <stdlib.h>

#include "trellion_plugin.h"

static void render(void *data, struct SDL_Surface *screen, int32_t count,
                   const void *values, uint32_t extra)
{
    static Uint8 level;
    SDL_Rect one = {0, 0, 1, 1};
    (void)data; (void)count; (void)values; (void)extra;
    if (!screen)
        return;
    SDL_FillRect(screen, &one, SDL_MapRGB(screen->format, level, level, level));
    ++level;
    SDL_UpdateRects(screen, 1, &one);
}

plugin_info *init_plugin(void)
{
    plugin_info *info = calloc(1, sizeof *info);
    if (info) {
        info->render = render;
        info->name = "present_only";
    }
    return info;
}
