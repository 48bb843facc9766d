/* Checking, locking and writing the surface; see surface.h. */
#include "surface.h"

#include <string.h>

#include "font.h"

enum surface_change follow_surface_shape(struct surface_shape *shape, const SDL_Surface *screen)
{
    const SDL_PixelFormat *f = screen->format;
    struct surface_shape now, other_mode;
    enum surface_change change;
    memset(&now, 0, sizeof now);
    now.screen = screen;
    now.w = screen->w;
    now.h = screen->h;
    now.pitch = screen->pitch;
    now.bpp = f->BytesPerPixel;
    now.rmask = f->Rmask;
    now.gmask = f->Gmask;
    now.bmask = f->Bmask;
    now.flags = screen->flags & SURFACE_MODE_FLAGS;
    if (memcmp(&now, shape, sizeof now) == 0)
        return SURFACE_KEPT;
    memcpy(&other_mode, shape, sizeof other_mode);
    other_mode.flags = now.flags;
    change = shape->screen && memcmp(&now, &other_mode, sizeof now) == 0 ? SURFACE_MODE : SURFACE_NEW;
    memcpy(shape, &now, sizeof now);
    return change;
}

int keep_surface_shape(struct surface_shape *shape, const SDL_Surface *screen)
{
    return follow_surface_shape(shape, screen) == SURFACE_KEPT;
}

void forget_surface_shape(struct surface_shape *shape)
{
    memset(shape, 0, sizeof *shape);
}

int surface_usable(const SDL_Surface *screen, int min_size, int max_size)
{
    if (!screen || !screen->format || screen->format->BytesPerPixel < 1 ||
        screen->format->BytesPerPixel > 4)
        return 0;
    return screen->w >= min_size && screen->h >= min_size && screen->w <= max_size &&
           screen->h <= max_size && screen->pitch >= screen->w * screen->format->BytesPerPixel;
}

Uint8 *begin_drawing(SDL_Surface *screen, int min_size, int max_size)
{
    if (!surface_usable(screen, min_size, max_size))
        return NULL;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
        return NULL;
    if (!screen->pixels) {
        end_drawing(screen);
        return NULL;
    }
    return screen->pixels;
}

void end_drawing(SDL_Surface *screen)
{
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
}

void put_pixels(Uint8 *p, int bpp, Uint32 pixel, int n)
{
    int i;
    switch (bpp) {
    case 1:
        memset(p, (int)pixel, (size_t)n);
        break;
    case 2:
        for (i = 0; i < n; ++i)
            ((Uint16 *)p)[i] = (Uint16)pixel;
        break;
    case 3:
        for (i = 0; i < n; ++i, p += 3) {
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
            p[0] = (Uint8)(pixel >> 16); p[1] = (Uint8)(pixel >> 8); p[2] = (Uint8)pixel;
#else
            p[0] = (Uint8)pixel; p[1] = (Uint8)(pixel >> 8); p[2] = (Uint8)(pixel >> 16);
#endif
        }
        break;
    default:
        for (i = 0; i < n; ++i)
            ((Uint32 *)p)[i] = pixel;
        break;
    }
}

void fill_surface_rect(SDL_Surface *screen, int x, int y, int w, int h, Uint32 pixel)
{
    const int bpp = screen->format->BytesPerPixel;
    int row;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > screen->w)
        w = screen->w - x;
    if (y + h > screen->h)
        h = screen->h - y;
    if (w <= 0 || h <= 0)
        return;
    for (row = y; row < y + h; ++row)
        put_pixels((Uint8 *)screen->pixels + (size_t)row * (size_t)screen->pitch + (size_t)x * (size_t)bpp,
                   bpp, pixel, w);
}

static void fill_for_text(void *screen, int x, int y, int w, int h, unsigned long pixel)
{
    fill_surface_rect(screen, x, y, w, h, (Uint32)pixel);
}

void draw_surface_text(SDL_Surface *screen, int x, int y, int scale, const char *text, Uint32 pixel)
{
    draw_font_text(fill_for_text, screen, x, y, scale, text, pixel);
}
