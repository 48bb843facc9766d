/* myviz: spectrum bars that flash on the beat. */
#include <math.h>
#include <stdlib.h>

#include <SDL.h>
#include <trellion_plugin.h>

static void render(void *data, struct SDL_Surface *screen,
                   int32_t count, const void *values, uint32_t extra)
{
    trellion_frame frame;
    Uint32 background = 0, colour;
    int32_t i;

    (void)data;
    trellion_read_frame(count, values, extra, &frame);
    /* Values come from a stream: compare them, then clamp them. */
    if (frame.beat >= 0 && trellion_value(values, frame.beat) > 0.5f)
        background = SDL_MapRGB(screen->format, 40, 40, 90);
    colour = SDL_MapRGB(screen->format, 90, 200, 255);
    SDL_FillRect(screen, NULL, background);
    for (i = 0; i < frame.bands; ++i) {
        float v = trellion_value(values, i); /* NaN fails v > 0 */
        /* The square root lifts quiet bands into sight. */
        int h = v > 0 ? (v < 1 ? (int)(sqrtf(v) * screen->h) : screen->h) : 0;
        int x0 = (int)((int64_t)i * screen->w / frame.bands);
        int x1 = (int)((int64_t)(i + 1) * screen->w / frame.bands);
        SDL_Rect bar;
        bar.x = (Sint16)x0;
        bar.y = (Sint16)(screen->h - h);
        bar.w = (Uint16)(x1 - x0);
        bar.h = (Uint16)h;
        SDL_FillRect(screen, &bar, colour);
    }
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

plugin_info *init_plugin(void)
{
    plugin_info *info = calloc(1, sizeof *info);
    if (info) {
        info->render = render;
        info->name = "myviz";
        info->description = "Spectrum bars that flash on the beat";
    }
    return info;
}
