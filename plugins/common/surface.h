/* What every bundled plugin does with the viewer's surface before and while
 * it draws: check it on every call (it can change between calls: full
 * screen, another driver), lock it when SDL asks for that, and write pixels
 * in whatever format it has. */
#ifndef TRELLION_SURFACE_H
#define TRELLION_SURFACE_H

#include <SDL.h>

/* The surface flags that describe the video mode: a switch to full screen
 * may keep the surface, its pixels included, and only flip SDL_FULLSCREEN. */
#define SURFACE_MODE_FLAGS (SDL_FULLSCREEN | SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_OPENGL | SDL_NOFRAME)

/* Everything about a surface that a picture drawn on it depends on. */
struct surface_shape {
    const SDL_Surface *screen;
    int w, h, pitch, bpp;
    Uint32 rmask, gmask, bmask, flags;
};

/* How a screen compares with the recorded shape. */
enum surface_change {
    SURFACE_KEPT, /* the shape recorded */
    SURFACE_MODE, /* the same surface in another mode: what was drawn on it is
                   * still there, but the display wants all of it again */
    SURFACE_NEW,  /* anything else: draw everything */
};

/* Compares the screen with the recorded shape, then records its shape. */
enum surface_change follow_surface_shape(struct surface_shape *shape, const SDL_Surface *screen);

/* 1 when the screen still has the recorded shape; otherwise records the new
 * shape and returns 0, so that the caller repaints everything. */
int keep_surface_shape(struct surface_shape *shape, const SDL_Surface *screen);

/* Forgets the recorded shape: the next call of keep_surface_shape says 0. */
void forget_surface_shape(struct surface_shape *shape);

/* 1 when the screen can be drawn on: it has a format of 1 to 4 bytes a
 * pixel, a pitch that holds a row, and a size within [min_size, max_size]
 * in both directions. Locks nothing. */
int surface_usable(const SDL_Surface *screen, int min_size, int max_size);

/* Locks the screen when it must be locked and returns its pixels, or NULL
 * (nothing left locked) when it is not usable or has no pixel memory. */
Uint8 *begin_drawing(SDL_Surface *screen, int min_size, int max_size);
void end_drawing(SDL_Surface *screen);

/* Writes n pixels of one colour from p to the right, bpp bytes each. */
void put_pixels(Uint8 *p, int bpp, Uint32 pixel, int n);

/* Fills a rectangle clipped to the surface; the caller has locked it. */
void fill_surface_rect(SDL_Surface *screen, int x, int y, int w, int h, Uint32 pixel);

/* Writes `text` at (x, y), its top left corner, in the 5x7 font at
 * `scale`, clipped to the surface; the caller has locked it. */
void draw_surface_text(SDL_Surface *screen, int x, int y, int scale, const char *text, Uint32 pixel);

#endif
