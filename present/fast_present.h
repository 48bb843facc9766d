// The fast present: the viewer's own SDL_UpdateRects, SDL_UpdateRect and
// SDL_Flip, which the executable exports so that a plugin's calls come here
// before they reach SDL. Where SDL's software renderer shows the screen
// surface, the updated rectangles go straight into the window, scaled as SDL
// scales them in full screen; everywhere else the calls go on to SDL
// unchanged. TRELLION_FAST_PRESENT=0 turns it
// off. fast_present.cc says why it exists.
#ifndef TRELLION_FAST_PRESENT_H
#define TRELLION_FAST_PRESENT_H

// What the three functions did since the process started.
struct present_counts {
    long direct;  // updates put straight into the window, scaled or not
    long full;    // whole-screen updates through SDL after a change of setup
    long library; // updates handed on to SDL's own functions
};

present_counts get_present_counts();

#endif
