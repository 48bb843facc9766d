/* stavelet, the default plugin: spectrum bars with a colour gradient and
 * falling peak caps, and the waveform as a line above them.
 *
 * Each frame repaints only what changed since the last one and brings just
 * those rectangles to the screen: a bar's span between its old and new top
 * and the rows of its old and new cap, and the waveform's old and new line
 * in strips. Any change of the surface (pointer, size, pitch, pixel format
 * or mode flags: a switch to full screen may keep the surface and only flip
 * SDL_FULLSCREEN) or of the number of bars repaints everything, so that a
 * new mode always gets the whole picture. Start at render(). */
#include <SDL.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "trellion_plugin.h"

enum {
    MAX_BARS = 256,
    MAX_COLUMNS = 4096,     /* widest waveform drawn; wider surfaces get margins */
    STRIP = 25,             /* waveform columns per update rectangle */
    MAX_STRIPS = MAX_COLUMNS / STRIP + 1,
    MAX_LEVELS = 4096,      /* tallest bar in pixels */
    MIN_SIZE = 64,          /* surfaces outside [MIN_SIZE, MAX_SIZE] are left alone */
    MAX_SIZE = 8192,
    CAP_HOLD = 18,          /* frames a cap rests on its peak before falling */
};

/* The surface flags that describe the video mode. */
#define MODE_FLAGS (SDL_FULLSCREEN | SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_OPENGL | SDL_NOFRAME)

/* Everything drawn depends on this; it is recomputed on any change. */
struct layout {
    SDL_Surface *screen;
    int w, h, pitch, bpp;
    Uint32 rmask, gmask, bmask, flags;
    int wanted_bars;               /* the bands given, up to MAX_BARS */
    int bars, slot, bar_w, bars_x; /* bar k covers [bars_x + k*slot, + bar_w) */
    int floor_y, max_h, cap_h;     /* bars stand on floor_y, at most max_h tall */
    int wave_x, wave_w, wave_mid, wave_amp;
    Uint32 background, cap, wave;
    Uint32 gradient[MAX_LEVELS];   /* gradient[i]: the colour i pixels above the floor */
};

/* Kept in band units, so that a new surface size keeps the picture. */
struct bar {
    float level;                   /* the band's magnitude, [0, 1] */
    float peak;                    /* the cap's level, >= level */
    float fall;                    /* the cap's falling speed per frame */
    int hold;                      /* frames left before the cap falls */
};

struct state {
    struct layout at;
    int drawn;                     /* the surface shows the state below */
    struct bar bars[MAX_BARS];
    int16_t wave_top[MAX_COLUMNS]; /* the line's rows in each column: [top, bottom) */
    int16_t wave_bottom[MAX_COLUMNS];
    SDL_Rect rects[MAX_BARS + MAX_STRIPS];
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

static int min_int(int a, int b) { return a < b ? a : b; }
static int max_int(int a, int b) { return a > b ? a : b; }

/* Reads value i as a float; the buffer has no alignment promise. */
static float value_at(const void *values, int32_t i)
{
    float v;
    memcpy(&v, (const unsigned char *)values + 4 * (size_t)i, sizeof v);
    return v;
}

/* Clamps v into [lo, hi]; NaN becomes 0. */
static float clamp_value(float v, float lo, float hi)
{
    if (!(v == v))
        return 0.0f;
    return v < lo ? lo : v > hi ? hi : v;
}

static Uint8 *pixel_at(const struct layout *at, int x, int y)
{
    return (Uint8 *)at->screen->pixels + (size_t)y * (size_t)at->pitch + (size_t)x * (size_t)at->bpp;
}

/* Writes n pixels of one colour from (x, y) to the right. */
static void fill_row(const struct layout *at, int x, int y, int n, Uint32 pixel)
{
    Uint8 *p = pixel_at(at, x, y);
    int i;
    switch (at->bpp) {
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

/* Writes rows [y0, y1) of column x in one colour. */
static void fill_column(const struct layout *at, int x, int y0, int y1, Uint32 pixel)
{
    Uint8 *p = pixel_at(at, x, y0);
    int y;
    if (at->bpp == 2) {
        for (y = y0; y < y1; ++y, p += at->pitch)
            *(Uint16 *)p = (Uint16)pixel;
    } else {
        for (y = y0; y < y1; ++y)
            fill_row(at, x, y, 1, pixel);
    }
}

static void fill_rect(const struct layout *at, int x, int y, int w, int h, Uint32 pixel)
{
    int row;
    for (row = y; row < y + h; ++row)
        fill_row(at, x, row, w, pixel);
}

static Uint32 mix(const SDL_PixelFormat *format, const Uint8 a[3], const Uint8 b[3], int i, int n)
{
    return SDL_MapRGB(format, (Uint8)(a[0] + (b[0] - a[0]) * i / n),
                      (Uint8)(a[1] + (b[1] - a[1]) * i / n),
                      (Uint8)(a[2] + (b[2] - a[2]) * i / n));
}

static int same_surface(const struct layout *at, const SDL_Surface *screen)
{
    const SDL_PixelFormat *f = screen->format;
    return at->screen == screen && at->w == screen->w && at->h == screen->h &&
           at->pitch == screen->pitch && at->bpp == f->BytesPerPixel &&
           at->rmask == f->Rmask && at->gmask == f->Gmask && at->bmask == f->Bmask &&
           at->flags == (screen->flags & MODE_FLAGS);
}

/* Places bars and waveform on the surface and maps the colours into its
 * pixel format. Sizes follow the surface; at 800x600 the waveform takes
 * rows 24..180 and the bars stand on row 580, at most 364 pixels tall. */
static void plan_layout(struct layout *at, SDL_Surface *screen, int bars)
{
    static const Uint8 green[3] = {40, 200, 120}, yellow[3] = {240, 220, 60},
                       red[3] = {240, 60, 70};
    const SDL_PixelFormat *f = screen->format;
    int margin, span, i, knee;

    at->screen = screen;
    at->w = screen->w;
    at->h = screen->h;
    at->pitch = screen->pitch;
    at->bpp = f->BytesPerPixel;
    at->rmask = f->Rmask;
    at->gmask = f->Gmask;
    at->bmask = f->Bmask;
    at->flags = screen->flags & MODE_FLAGS;

    at->wanted_bars = bars;
    margin = at->w / 40;
    span = min_int(at->w - 2 * margin, MAX_COLUMNS);
    at->bars = min_int(bars, span / 3);
    at->slot = at->bars > 0 ? span / at->bars : 0;
    at->bar_w = at->slot - max_int(1, at->slot / 5);
    at->bars_x = (at->w - at->slot * at->bars) / 2;

    at->floor_y = at->h - at->h / 30;
    at->max_h = min_int(at->floor_y - at->h * 36 / 100, MAX_LEVELS);
    at->cap_h = max_int(2, at->h / 150);

    at->wave_w = span;
    at->wave_x = (at->w - span) / 2;
    at->wave_mid = (at->h * 4 / 100 + at->h * 30 / 100) / 2;
    at->wave_amp = (at->h * 30 / 100 - at->h * 4 / 100) / 2 - 1;

    at->background = SDL_MapRGB(f, 12, 14, 28);
    at->cap = SDL_MapRGB(f, 235, 235, 245);
    at->wave = SDL_MapRGB(f, 100, 210, 255);
    knee = at->max_h * 3 / 5;
    for (i = 0; i < at->max_h; ++i)
        at->gradient[i] = i < knee ? mix(f, green, yellow, i, max_int(knee, 1))
                                   : mix(f, yellow, red, i - knee, max_int(at->max_h - knee, 1));
}

/* Pixels above the floor for a level in [0, 1]. */
static int pixels_for(const struct layout *at, float level)
{
    return min_int((int)(level * (float)at->max_h + 0.5f), at->max_h);
}

/* The colour of a bar of the given height with its cap at `cap`, at `level`
 * pixels above the floor. */
static Uint32 bar_pixel(const struct layout *at, int level, int height, int cap)
{
    if (level >= cap && level < cap + at->cap_h)
        return at->cap;
    if (level < height)
        return at->gradient[level];
    return at->background;
}

/* Moves a bar to its new value: the bar jumps, the cap rests on the highest
 * level for a moment and then falls with growing speed. Returns the rows to
 * repaint as levels above the floor [lo, hi), empty when nothing changed. */
static void advance_bar(const struct layout *at, struct bar *bar, float value, int *lo, int *hi)
{
    const int old_height = pixels_for(at, bar->level), old_cap = pixels_for(at, bar->peak);
    int new_height, new_cap;

    bar->level = value;
    if (value >= bar->peak) {
        bar->peak = value;
        bar->fall = 0.0f;
        bar->hold = CAP_HOLD;
    } else if (bar->hold > 0) {
        --bar->hold;
    } else {
        bar->fall += 0.0009f;
        bar->peak -= bar->fall;
        if (bar->peak < value)
            bar->peak = value;
    }
    new_height = pixels_for(at, bar->level);
    new_cap = pixels_for(at, bar->peak);

    *lo = *hi = 0;
    if (old_height != new_height) {
        *lo = min_int(old_height, new_height);
        *hi = max_int(old_height, new_height);
    }
    if (old_cap != new_cap) {
        const int cap_lo = min_int(old_cap, new_cap);
        const int cap_hi = max_int(old_cap, new_cap) + at->cap_h;
        *lo = *hi > *lo ? min_int(*lo, cap_lo) : cap_lo;
        *hi = max_int(*hi, cap_hi);
    }
}

/* Repaints levels [lo, hi) of bar k from its state. */
static void paint_bar(const struct layout *at, const struct bar *bar, int k, int lo, int hi)
{
    const int x = at->bars_x + k * at->slot;
    const int height = pixels_for(at, bar->level), cap = pixels_for(at, bar->peak);
    int level;
    for (level = lo; level < hi; ++level)
        fill_row(at, x, at->floor_y - 1 - level, at->bar_w, bar_pixel(at, level, height, cap));
}

/* The largest band magnitude among the bands that bar k shows. */
static float bar_value(const void *values, int32_t bands, int bars, int k)
{
    const int32_t first = (int32_t)((int64_t)k * bands / bars);
    int32_t last = (int32_t)((int64_t)(k + 1) * bands / bars), i;
    float best = 0.0f;
    if (last <= first)
        last = first + 1;
    for (i = first; i < last; ++i) {
        const float v = clamp_value(value_at(values, i), 0.0f, 1.0f);
        if (v > best)
            best = v;
    }
    return best;
}

/* Draws the whole picture from the current state. */
static void paint_all(struct state *s)
{
    const struct layout *at = &s->at;
    int k, x;
    fill_rect(at, 0, 0, at->w, at->h, at->background);
    for (k = 0; k < at->bars; ++k)
        paint_bar(at, &s->bars[k], k, 0, pixels_for(at, s->bars[k].peak) + at->cap_h);
    for (x = 0; x < at->wave_w; ++x)
        fill_column(at, at->wave_x + x, s->wave_top[x], s->wave_bottom[x], at->wave);
}

/* Updates the bars from the bands; appends a rectangle per changed bar. */
static int draw_bars(struct state *s, const void *values, int32_t bands, int nrects)
{
    const struct layout *at = &s->at;
    int k;
    for (k = 0; k < at->bars; ++k) {
        int lo, hi;
        const float v = bands > 0 ? bar_value(values, bands, at->bars, k) : 0.0f;
        advance_bar(at, &s->bars[k], v, &lo, &hi);
        if (hi <= lo)
            continue;
        paint_bar(at, &s->bars[k], k, lo, hi);
        s->rects[nrects].x = (Sint16)(at->bars_x + k * at->slot);
        s->rects[nrects].y = (Sint16)(at->floor_y - hi);
        s->rects[nrects].w = (Uint16)at->bar_w;
        s->rects[nrects].h = (Uint16)(hi - lo);
        ++nrects;
    }
    return nrects;
}

/* Moves the waveform line to the new samples: a connected line through one
 * sample per column. Appends a rectangle per strip of columns that changed. */
static int draw_wave(struct state *s, const void *values, int32_t first, int32_t samples, int nrects)
{
    const struct layout *at = &s->at;
    int x, previous = at->wave_mid;
    int strip_lo = at->h, strip_hi = 0;

    for (x = 0; x < at->wave_w; ++x) {
        int y = at->wave_mid, top, bottom;
        if (samples > 0) {
            const int32_t i = first + (int32_t)((int64_t)x * samples / at->wave_w);
            const float v = clamp_value(value_at(values, i), -1.0f, 1.0f);
            y = at->wave_mid - (int)(v * (float)at->wave_amp);
        }
        if (x == 0)
            previous = y;
        top = min_int(previous, y);
        bottom = samples > 0 ? max_int(previous, y) + 2 : top; /* two pixels thick */
        previous = y;

        if (top != s->wave_top[x] || bottom != s->wave_bottom[x]) {
            const int old_top = s->wave_top[x], old_bottom = s->wave_bottom[x];
            const int column = at->wave_x + x;
            /* Clear the old rows the new line leaves, draw the new ones. */
            if (old_bottom > old_top && (old_bottom <= top || old_top >= bottom)) {
                fill_column(at, column, old_top, old_bottom, at->background);
                fill_column(at, column, top, bottom, at->wave);
            } else if (old_bottom > old_top) {
                fill_column(at, column, old_top, min_int(top, old_bottom), at->background);
                fill_column(at, column, max_int(bottom, old_top), old_bottom, at->background);
                fill_column(at, column, top, min_int(old_top, bottom), at->wave);
                fill_column(at, column, max_int(old_bottom, top), bottom, at->wave);
            } else {
                fill_column(at, column, top, bottom, at->wave);
            }
            if (s->wave_bottom[x] > s->wave_top[x]) {
                strip_lo = min_int(strip_lo, s->wave_top[x]);
                strip_hi = max_int(strip_hi, s->wave_bottom[x]);
            }
            if (bottom > top) {
                strip_lo = min_int(strip_lo, top);
                strip_hi = max_int(strip_hi, bottom);
            }
            s->wave_top[x] = (int16_t)top;
            s->wave_bottom[x] = (int16_t)bottom;
        }
        if ((x + 1) % STRIP == 0 || x + 1 == at->wave_w) {
            if (strip_hi > strip_lo) {
                const int strip_x = x - x % STRIP;
                s->rects[nrects].x = (Sint16)(at->wave_x + strip_x);
                s->rects[nrects].y = (Sint16)strip_lo;
                s->rects[nrects].w = (Uint16)(x + 1 - strip_x);
                s->rects[nrects].h = (Uint16)(strip_hi - strip_lo);
                ++nrects;
            }
            strip_lo = at->h;
            strip_hi = 0;
        }
    }
    return nrects;
}

static void render(void *data, struct SDL_Surface *screen, int32_t count,
                   const void *values, uint32_t extra)
{
    struct state *s = data;
    int32_t bands = (int32_t)extra, samples;
    int full, nrects = 0;

    if (!s || !screen || !screen->format)
        return;
    if (count < 0 || !values)
        count = 0;
    if (bands < 0)
        bands = 0;
    if (bands > count)
        bands = count;
    samples = count - bands;

    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0)
        return;
    if (!screen->pixels) {
        if (SDL_MUSTLOCK(screen))
            SDL_UnlockSurface(screen);
        return;
    }

    if (screen->w < MIN_SIZE || screen->h < MIN_SIZE || screen->w > MAX_SIZE ||
        screen->h > MAX_SIZE) {
        s->drawn = 0;
        if (SDL_MUSTLOCK(screen))
            SDL_UnlockSurface(screen);
        return;
    }
    full = !s->drawn || !same_surface(&s->at, screen) ||
           s->at.wanted_bars != min_int(bands, MAX_BARS);
    if (full) {
        if (s->at.wanted_bars != min_int(bands, MAX_BARS))
            memset(s->bars, 0, sizeof s->bars);
        plan_layout(&s->at, screen, min_int(bands, MAX_BARS));
        memset(s->wave_top, 0, sizeof s->wave_top);
        memset(s->wave_bottom, 0, sizeof s->wave_bottom);
        paint_all(s);
        s->drawn = 1;
    }
    nrects = draw_bars(s, values, bands, nrects);
    nrects = draw_wave(s, values, bands, samples, nrects);

    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    if (full)
        SDL_UpdateRect(screen, 0, 0, 0, 0);
    else if (nrects > 0)
        SDL_UpdateRects(screen, nrects, s->rects);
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
    info->name = "stavelet";
    info->description = "Spectrum bars with falling peak caps, the waveform above them";
    info->version = "0.1.0";
    info->author = "the trellion developers";
    info->url = "https://trellion.invalid/plugins/stavelet";
    info->data = s;
    return info;
}
