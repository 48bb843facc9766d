// The fast present: the viewer's own SDL_UpdateRects, SDL_UpdateRect and
// SDL_Flip, which the executable exports so that a plugin's calls come here
// before they reach SDL. Where SDL's software renderer shows the screen
// surface, the updated rectangles go straight into the window, scaled as SDL
// scales them in full screen; everywhere else the calls go on to SDL
// unchanged. TRELLION_FAST_PRESENT=0 turns it off. fast_present.cc says why
// it exists.
#ifndef TRELLION_FAST_PRESENT_H
#define TRELLION_FAST_PRESENT_H

// What the three functions did since the process started.
struct present_counts {
    long direct;  // updates put straight into the window, scaled or not
    long full;    // whole-screen updates through SDL after a change of setup
    long library; // updates handed on to SDL's own functions
};

present_counts get_present_counts();

// How the fast present converts the screen's 565 pixels on the path of its
// last call (the whole-screen update after a change of setup goes through
// SDL, but the calls after it take this path).
enum class pixel_conversion {
    none,            // it left that call to SDL
    by_bytes,        // each pixel from two tables of SDL's own pixels
    eight_at_a_time, // a few multiplications, eight pixels at a time, found
                     // at start to give SDL's pixels for all 65536 values
};

pixel_conversion get_pixel_conversion();

#endif
