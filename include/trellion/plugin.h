/* trellion plugin interface, the binary part: what a plugin exports and what
 * the viewer calls. Plain C99, usable from C and C++; plugins include it
 * through trellion_plugin.h. A plugin is a shared library that
 * exports init_plugin(); the viewer loads it, then calls its render
 * function once for every complete frame it reads from the frame stream.
 *
 * plugin_info is a binary contract: never reorder, resize or add fields. */
#ifndef TRELLION_PLUGIN_ABI_H
#define TRELLION_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Surface; /* declared, not included: the header needs no SDL flags */

/* Called for each complete frame, on the viewer's only thread.
 *   data    the descriptor's `data`, as it was when the display loop started
 *   screen  the viewer's window: 800x600, 16 bits per pixel. The viewer never
 *           locks, clears or updates it; the plugin draws and brings its
 *           picture to the screen itself (SDL_LockSurface when
 *           SDL_MUSTLOCK(screen), SDL_UpdateRect or SDL_UpdateRects).
 *   count   number of 4-byte values; may be 0, and a hostile stream can send
 *           any value: never read more than `count` values.
 *   values  `count` values exactly as they arrived; the buffer belongs to
 *           the viewer and is reused for the next frame.
 *   extra   the frame's third header word, passed through unchanged.
 *
 * The frames written by quillet, the bundled producer, carry:
 *   values  32-bit floats. values[0 .. B) are the spectrum bands, low to
 *           high frequency. Band i is the power of the sound between its
 *           two edge frequencies, in [0, 1] on a 60 dB scale after gain:
 *           (dB + 60) / 60, so at a gain of 0 dB a full-scale sine reads 1
 *           and one at -6 dBFS 0.9 in the band that holds it. The bands
 *           are contiguous from quillet's --min-freq to --max-freq, and
 *           none is narrower than the analysis can resolve (two bins of
 *           its longest window, about 21.5 Hz at 44.1 kHz): a few evenly
 *           spaced bands in the bass, log-spaced ones above, so broadband
 *           sound reads higher in the wide bass bands. `quillet
 *           --print-bands` prints every band's edges. A rise shows in the
 *           frame that first holds it; a fall is smoothed over about
 *           0.1 s. values[B .. count) are waveform samples in [-1, 1]
 *           (mono mix) of the same moment: the newest audio. Frames of
 *           layout version 2 (the default) append stereo, loudness and beat
 *           sections after the waveform: see "Frame layout, version 2"
 *           below, and trellion_read_frame().
 *   extra   B, the number of bands. A plugin must stay safe when B is
 *           larger than count, or 0; read it as signed and clamp it.
 *   lead    (not passed to render) the sample rate in Hz. */
typedef void (*render_fn)(void *data, struct SDL_Surface *screen,
                          int32_t count, const void *values, uint32_t extra);

typedef struct plugin_info {
    render_fn   render;      /* plugin: called for every frame               */
    const char *name;        /* plugin: these five may be NULL; they are     */
    const char *description; /*   read once, right after init_plugin returns */
    const char *version;
    const char *author;
    const char *url;
    void       *data;        /* plugin: handed back to every render call     */
    void       *handle;      /* viewer: the library handle, set by the loader */
} plugin_info;

#if defined(__GNUC__)
#define TRELLION_EXPORT __attribute__((visibility("default")))
#else
#define TRELLION_EXPORT
#endif

/* The one symbol a plugin exports. Returns a descriptor allocated with
 * malloc or calloc, which then belongs to the viewer (it frees it after
 * closing the library), or NULL when the plugin cannot start. */
TRELLION_EXPORT plugin_info *init_plugin(void);

#ifdef __cplusplus
}
#endif

#endif /* TRELLION_PLUGIN_ABI_H */
