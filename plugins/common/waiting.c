/* The caption and the waiting picture; see waiting.h. */
#include "waiting.h"

#include <SDL.h>
#include <stdio.h>

#include "font.h"
#include "surface.h"

enum {
    TITLE_SCALE = 2, /* "waiting for sound", at twice the font's size */
    GAP = 14,        /* rows between the two lines */
};

static char caption[96];
static int waiting;                /* the filter may draw */
static struct surface_shape drawn; /* the screen it drew on */

/* Calm colours on the plugins' dark blue: a soft title, a dimmer hint. */
static void paint(SDL_Surface *screen)
{
    const char *title = "waiting for sound", *hint = "run quillet --pulse, or start trellion-live";
    const SDL_PixelFormat *f = screen->format;
    const int title_h = FONT_HEIGHT * TITLE_SCALE;
    const int top = (screen->h - title_h - GAP - FONT_HEIGHT) / 2;
    fill_surface_rect(screen, 0, 0, screen->w, screen->h, SDL_MapRGB(f, 10, 12, 26));
    draw_surface_text(screen, (screen->w - font_text_width(title, TITLE_SCALE)) / 2, top, TITLE_SCALE, title,
                      SDL_MapRGB(f, 150, 158, 190));
    draw_surface_text(screen, (screen->w - font_text_width(hint, 1)) / 2, top + title_h + GAP, 1, hint,
                      SDL_MapRGB(f, 96, 106, 142));
}

/* Draws on every new screen, or a screen in a new mode, that the window
 * shows before the first frame; lets every event through. */
static int SDLCALL watch_window(const SDL_Event *event)
{
    SDL_Surface *screen = SDL_GetVideoSurface();
    (void)event;
    /* During SDL_SetVideoMode the surface can exist before its pixels. */
    if (waiting && screen && screen->pixels && follow_surface_shape(&drawn, screen) != SURFACE_KEPT) {
        if (!begin_drawing(screen, 1, 1 << 30)) {
            forget_surface_shape(&drawn);
            return 1;
        }
        paint(screen);
        end_drawing(screen);
        SDL_UpdateRect(screen, 0, 0, 0, 0);
    }
    return 1;
}

void start_waiting(const char *name)
{
    snprintf(caption, sizeof caption, "trellion \xc2\xb7 %s", name);
    SDL_WM_SetCaption(caption, caption);
    /* Started by someone else (a test's host, a tool), SDL may show the
     * window already, and a filter of theirs stays theirs. */
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_GetEventFilter()) {
        forget_surface_shape(&drawn);
        waiting = 1;
        SDL_SetEventFilter(watch_window);
    }
}

static void stop_watching(void)
{
    if (waiting && SDL_GetEventFilter() == watch_window)
        SDL_SetEventFilter(NULL);
    waiting = 0;
}

void end_waiting(void)
{
    char *title = NULL;
    if (!caption[0])
        return;
    stop_watching();
    /* SDL 1.2 itself keeps a caption only once video has started. */
    SDL_WM_GetCaption(&title, NULL);
    if (!title || !title[0])
        SDL_WM_SetCaption(caption, caption);
    caption[0] = '\0';
}

/* The filter must not outlive the library it lives in. */
__attribute__((destructor)) static void stop_watching_on_unload(void)
{
    stop_watching();
}
