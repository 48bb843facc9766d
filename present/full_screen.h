// Full screen that works with or without a window manager.
#ifndef TRELLION_FULL_SCREEN_H
#define TRELLION_FULL_SCREEN_H

#include <SDL.h>

// Toggles the screen between its window and full screen, as
// SDL_WM_ToggleFullScreen does, and returns that call's result (0 when it
// failed). Under X11 with no window manager that takes windows full screen,
// also moves the window over the whole display and back itself.
int toggle_full_screen(SDL_Surface *screen);

#endif
