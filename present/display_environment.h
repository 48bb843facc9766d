// Adjustments to the display the viewer runs on, around SDL's start-up.
#ifndef TRELLION_DISPLAY_ENVIRONMENT_H
#define TRELLION_DISPLAY_ENVIRONMENT_H

// Before SDL_Init: when no GPU can be opened, asks SDL for its software
// renderer. A user's own SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION
// wins.
void prefer_software_rendering_without_gpu();

// After the window exists: when SDL talks to an X server, a lost connection
// prints "ERROR: Lost the connection to the display" and ends the process
// with status 1. Does nothing with other video drivers.
void watch_display_connection();

#endif
