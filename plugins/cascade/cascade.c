/* cascade: a scrolling spectrogram. Time runs from right to left, frequency
 * from the bottom (low) to the top (high), and a band's magnitude is a
 * colour on a heat scale. Each frame moves the picture left by STEP columns
 * and paints the newest bands into the freed columns at the right edge; the
 * whole surface changes, so it is brought to the screen whole. A change of
 * the surface (pointer, size, pitch or pixel format) starts an empty
 * picture. Start at render(). */
#include <SDL.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "trellion_plugin.h"

enum {
    STEP = 2,           /* columns per frame: 800 columns hold 6.7 s at 60 fps */
    LEVELS = 256,       /* colours on the heat scale */
    MIN_SIZE = 16,      /* surfaces outside [MIN_SIZE, MAX_SIZE] are left alone */
    MAX_SIZE = 8192,
};

struct state {
    SDL_Surface *screen;            /* the surface the picture was drawn on */
    int w, h, pitch, bpp;
    Uint32 rmask, gmask, bmask;
    Uint32 heat[LEVELS];            /* heat[0] is the background */
    struct state *next;
};

/* Every state made by init_plugin, released when the library is closed. */
static struct state *states;

__attribute__((destructor)) static void release_states(void)
{
    while (states) {
        struct state *next = states->next;
        free(states);
        states = next;
    }
}

/* The heat scale's stops, from silence to full scale. */
static const Uint8 stops[][3] = {
    {8, 8, 24}, {30, 40, 150}, {150, 40, 160}, {240, 110, 40}, {250, 230, 90}, {255, 255, 240},
};

static void map_heat(struct state *s, const SDL_PixelFormat *format)
{
    const int spans = (int)(sizeof stops / sizeof stops[0]) - 1;
    int i;
    for (i = 0; i < LEVELS; ++i) {
        const int at = i * spans * 256 / LEVELS; /* position in 1/256 of a span */
        const int k = at / 256, t = at % 256;
        const Uint8 *a = stops[k], *b = stops[k + 1];
        s->heat[i] = SDL_MapRGB(format, (Uint8)(a[0] + (b[0] - a[0]) * t / 256),
                                (Uint8)(a[1] + (b[1] - a[1]) * t / 256),
                                (Uint8)(a[2] + (b[2] - a[2]) * t / 256));
    }
}

static int same_surface(const struct state *s, const SDL_Surface *screen)
{
    const SDL_PixelFormat *f = screen->format;
    return s->screen == screen && s->w == screen->w && s->h == screen->h &&
           s->pitch == screen->pitch && s->bpp == f->BytesPerPixel &&
           s->rmask == f->Rmask && s->gmask == f->Gmask && s->bmask == f->Bmask;
}

static void put_pixel(Uint8 *p, int bpp, Uint32 pixel)
{
    switch (bpp) {
    case 1:
        *p = (Uint8)pixel;
        break;
    case 2:
        *(Uint16 *)p = (Uint16)pixel;
        break;
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        p[0] = (Uint8)(pixel >> 16); p[1] = (Uint8)(pixel >> 8); p[2] = (Uint8)pixel;
#else
        p[0] = (Uint8)pixel; p[1] = (Uint8)(pixel >> 8); p[2] = (Uint8)(pixel >> 16);
#endif
        break;
    default:
        *(Uint32 *)p = pixel;
        break;
    }
}

/* The magnitude of bands [first, last) at their loudest, as a heat level. */
static int heat_level(const void *values, int32_t first, int32_t last)
{
    float best = 0.0f;
    int32_t i;
    for (i = first; i < last; ++i) {
        float v;
        memcpy(&v, (const unsigned char *)values + 4 * (size_t)i, sizeof v);
        if (v > best) /* false for NaN */
            best = v;
    }
    if (best > 1.0f)
        best = 1.0f;
    return (int)(best * (LEVELS - 1) + 0.5f);
}

static void render(void *data, struct SDL_Surface *screen, int32_t count,
                   const void *values, uint32_t extra)
{
    struct state *s = data;
    int32_t bands = (int32_t)extra;
    Uint8 *pixels;
    int y, x, step;

    if (!s || !screen || !screen->format)
        return;
    if (count < 0 || !values)
        count = 0;
    if (bands < 0)
        bands = 0;
    if (bands > count)
        bands = count;
    if (screen->w < MIN_SIZE || screen->h < MIN_SIZE || screen->w > MAX_SIZE ||
        screen->h > MAX_SIZE)
        return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
        return;
    pixels = screen->pixels;
    if (!pixels) {
        if (SDL_MUSTLOCK(screen))
            SDL_UnlockSurface(screen);
        return;
    }

    step = STEP < screen->w ? STEP : screen->w;
    if (!same_surface(s, screen)) {
        s->screen = screen;
        s->w = screen->w;
        s->h = screen->h;
        s->pitch = screen->pitch;
        s->bpp = screen->format->BytesPerPixel;
        s->rmask = screen->format->Rmask;
        s->gmask = screen->format->Gmask;
        s->bmask = screen->format->Bmask;
        map_heat(s, screen->format);
        for (y = 0; y < s->h; ++y) /* the picture starts empty */
            for (x = 0; x < s->w; ++x)
                put_pixel(pixels + (size_t)y * (size_t)s->pitch + (size_t)x * (size_t)s->bpp,
                          s->bpp, s->heat[0]);
    }

    for (y = 0; y < s->h; ++y) {
        Uint8 *row = pixels + (size_t)y * (size_t)s->pitch;
        const int from_bottom = s->h - 1 - y;
        Uint32 pixel = s->heat[0];
        memmove(row, row + (size_t)step * (size_t)s->bpp, (size_t)(s->w - step) * (size_t)s->bpp);
        if (bands > 0) {
            /* Row r shows bands [r*B/h, (r+1)*B/h), at least one. */
            const int32_t first = (int32_t)((int64_t)from_bottom * bands / s->h);
            int32_t last = (int32_t)((int64_t)(from_bottom + 1) * bands / s->h);
            if (last <= first)
                last = first + 1;
            pixel = s->heat[heat_level(values, first, last)];
        }
        for (x = s->w - step; x < s->w; ++x)
            put_pixel(row + (size_t)x * (size_t)s->bpp, s->bpp, pixel);
    }

    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

plugin_info *init_plugin(void)
{
    plugin_info *info = calloc(1, sizeof *info);
    struct state *s = calloc(1, sizeof *s);
    if (!info || !s) {
        free(info);
        free(s);
        return NULL;
    }
    s->next = states;
    states = s;
    info->render = render;
    info->name = "cascade";
    info->description = "A scrolling spectrogram: time runs right to left, pitch bottom to top";
    info->version = "0.1.0";
    info->author = "the trellion developers";
    info->url = "https://trellion.invalid/plugins/cascade";
    info->data = s;
    return info;
}
