/* trellion plugin interface: the only header a visualisation plugin needs.
 * Plain C99, usable from C and C++. A plugin is a shared library that
 * exports init_plugin(); the viewer loads it, then calls its render
 * function once for every complete frame it reads from the frame stream.
 *
 * plugin_info is a binary contract: never reorder, resize or add fields. */
#ifndef TRELLION_PLUGIN_H
#define TRELLION_PLUGIN_H

#include <stdint.h>
#include <string.h>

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

/* ---- Frame layout, version 2 -------------------------------------------
 * quillet's frames may carry more than the mono bands and waveform. A v2
 * frame keeps the v1 start, so a plugin that reads values[0 .. B) as bands
 * and values[B ..) as waveform still reads the mono waveform first, and
 * appends sections after it. The frame ends in a 3-word trailer, so that a
 * plugin finds every section from `count` and `extra` alone. Values are
 * 32-bit floats unless said otherwise; B is `extra`, W the waveform length.
 *
 *   [0, B)          bands (mono)
 *   [B, B + W)      mono waveform, W samples in [-1, 1]
 *   then, in this order, each present only when its bit is set in the flags:
 *     TRELLION_SECTION_STEREO_WAVE   left waveform (W samples), then right (W)
 *     TRELLION_SECTION_STEREO_BANDS  left bands (B values), then right (B)
 *     TRELLION_SECTION_LOUDNESS      3 values: momentary loudness and
 *                                    short-term loudness in LUFS (ITU-R
 *                                    BS.1770; -200 for silence, the floor),
 *                                    sample peak as a linear value (1 is
 *                                    full scale; it can be more)
 *     TRELLION_SECTION_BEAT          2 values: onset or beat strength in
 *                                    [0, 1], seconds since the last beat
 *     TRELLION_SECTION_PAD           1 value, 0: written only so that the
 *                                    frame's length in bytes is not a
 *                                    multiple of 13
 *   trailer, 3 words read as uint32_t:
 *     [count - 3]  the flags (the bits above)
 *     [count - 2]  W
 *     [count - 1]  TRELLION_FRAME_V2_MAGIC, a quiet-NaN bit pattern, so it
 *                  can never be a waveform sample of a v1 frame
 *
 * A frame is v2 only when 0 <= B, B + 3 <= count, the last word is the
 * magic, the flags have no unknown bits, and B + W * (1 + 2 * stereo_wave) +
 * 2 * B * stereo_bands + 3 * loudness + 2 * beat + pad + 3 == count exactly.
 * Any other frame is v1: bands, then waveform up to count.
 *
 * trellion_read_frame() does that test and says where each section starts;
 * it reads at most the three trailer words and never allocates. A plugin
 * reads the values themselves with trellion_value(), since the buffer has no
 * alignment promise, and still clamps them: the sections are data from a
 * stream and may hold NaN or anything else. */
#define TRELLION_FRAME_V2_MAGIC       0x7FC27632u
#define TRELLION_SECTION_STEREO_WAVE  0x01u
#define TRELLION_SECTION_STEREO_BANDS 0x02u
#define TRELLION_SECTION_LOUDNESS     0x04u
#define TRELLION_SECTION_BEAT         0x08u
#define TRELLION_SECTION_PAD          0x10u

/* Where a frame's sections lie, as indices into `values`. Each index is -1
 * when the frame lacks the section; a present one lies wholly below count. */
typedef struct trellion_frame {
    int32_t  version;     /* 1, or 2 when the trailer is valid              */
    uint32_t sections;    /* the TRELLION_SECTION_ bits present; 0 in v1     */
    int32_t  bands;       /* B: the mono bands are values[0 .. bands)       */
    int32_t  wave;        /* the mono waveform starts here (at bands)       */
    int32_t  samples;     /* W: its length; v1: count - bands               */
    int32_t  left_wave;   /* W left samples, or -1                          */
    int32_t  right_wave;  /* W right samples, or -1                         */
    int32_t  left_bands;  /* B left bands, or -1                            */
    int32_t  right_bands; /* B right bands, or -1                           */
    int32_t  loudness;    /* momentary LUFS, short-term LUFS, peak; or -1   */
    int32_t  beat;        /* strength, seconds since the beat; or -1        */
} trellion_frame;

/* Value i of the frame as a float; i must be in [0, count). */
static inline float trellion_value(const void *values, int32_t i)
{
    float v;
    memcpy(&v, (const unsigned char *)values + 4 * (size_t)i, sizeof v);
    return v;
}

/* Word i of the frame as a 32-bit unsigned word; i must be in [0, count). */
static inline uint32_t trellion_word(const void *values, int32_t i)
{
    uint32_t w;
    memcpy(&w, (const unsigned char *)values + 4 * (size_t)i, sizeof w);
    return w;
}

/* Fills *frame from render's count, values and extra, safe on any of them
 * (a negative count or no values is a frame of no values; B is clamped to
 * [0, count] for a v1 frame). Returns frame->version: 1 or 2. */
static inline int trellion_read_frame(int32_t count, const void *values, uint32_t extra,
                                      trellion_frame *frame)
{
    const uint32_t known = TRELLION_SECTION_STEREO_WAVE | TRELLION_SECTION_STEREO_BANDS |
                           TRELLION_SECTION_LOUDNESS | TRELLION_SECTION_BEAT |
                           TRELLION_SECTION_PAD;
    const int32_t b = (int32_t)extra;
    uint32_t flags, w;
    uint64_t need;
    int32_t at;

    if (count < 0 || !values)
        count = 0;
    frame->version = 1;
    frame->sections = 0;
    frame->bands = b < 0 ? 0 : b > count ? count : b;
    frame->wave = frame->bands;
    frame->samples = count - frame->bands;
    frame->left_wave = frame->right_wave = -1;
    frame->left_bands = frame->right_bands = -1;
    frame->loudness = frame->beat = -1;

    if (b < 0 || b > count || count - b < 3 ||
        trellion_word(values, count - 1) != TRELLION_FRAME_V2_MAGIC)
        return 1;
    flags = trellion_word(values, count - 3);
    w = trellion_word(values, count - 2);
    if (flags & ~known)
        return 1;
    /* Below 2^36, whatever the words say: no overflow in 64 bits. */
    need = (uint64_t)b + (uint64_t)w * ((flags & TRELLION_SECTION_STEREO_WAVE) ? 3u : 1u) +
           ((flags & TRELLION_SECTION_STEREO_BANDS) ? 2u * (uint64_t)b : 0u) +
           ((flags & TRELLION_SECTION_LOUDNESS) ? 3u : 0u) +
           ((flags & TRELLION_SECTION_BEAT) ? 2u : 0u) +
           ((flags & TRELLION_SECTION_PAD) ? 1u : 0u) + 3u;
    if (need != (uint64_t)count)
        return 1;

    frame->version = 2;
    frame->sections = flags;
    frame->samples = (int32_t)w;
    at = b + (int32_t)w;
    if (flags & TRELLION_SECTION_STEREO_WAVE) {
        frame->left_wave = at;
        frame->right_wave = at + (int32_t)w;
        at += 2 * (int32_t)w;
    }
    if (flags & TRELLION_SECTION_STEREO_BANDS) {
        frame->left_bands = at;
        frame->right_bands = at + b;
        at += 2 * b;
    }
    if (flags & TRELLION_SECTION_LOUDNESS) {
        frame->loudness = at;
        at += 3;
    }
    if (flags & TRELLION_SECTION_BEAT)
        frame->beat = at;
    return 2;
}
/* ---- end of frame layout, version 2 ------------------------------------ */

/* ---- Band layout ---------------------------------------------------------
 * The band edges are not in the frame; these helpers give them, and they
 * are the very functions quillet lays its bands out with. `bands` bands run
 * from low_hz to high_hz and none is narrower than min_width_hz: from low_hz
 * up the bands are min_width_hz wide while a log-spaced band would be
 * narrower, and above that they are spaced evenly in log frequency, with
 * the ratio that makes the last band end at high_hz. When even bands of
 * min_width_hz would not fit, all bands are equally wide. min_width_hz 0
 * gives pure log spacing. The arguments are taken as given (0 < low_hz <
 * high_hz, bands >= 1): pass quillet's own when they are known.
 *
 * quillet's defaults: 30 Hz to 16 kHz, and a minimum width of two bins of
 * its longest window, 4096 samples at 44.1 kHz. At 64 bands that is 12 bands
 * of 21.5 Hz up to 288 Hz, then log spacing; 100 Hz lies in band 3, 1 kHz in
 * band 28, 10 kHz in band 57. The sample rate is not in the frame either, so
 * a plugin takes 44.1 kHz; at 48 kHz the bass bands are a little wider.
 *
 * Each call costs some hundred passes over the bands (it finds the ratio
 * anew) and allocates nothing: call them when a layout is planned, not for
 * every pixel. */
#define TRELLION_BANDS_LOW_HZ       30.0
#define TRELLION_BANDS_HIGH_HZ      16000.0
#define TRELLION_BANDS_MIN_WIDTH_HZ (2.0 * 44100.0 / 4096.0)

/* The edge after `edge` in the log-spaced part of growth `ratio`. */
static inline double trellion_band_next_edge_(double edge, double ratio, double min_width_hz)
{
    const double log_width = edge * (ratio - 1.0);
    return edge + (min_width_hz < log_width ? log_width : min_width_hz);
}

/* The ratio between neighbouring edges of the log-spaced part, or 0 when
 * every band is equally wide: the smallest ratio whose bands reach
 * high_hz, found by bisection between equal widths (1) and high_hz / low_hz,
 * which overshoots. */
static inline double trellion_band_ratio_(int32_t bands, double low_hz, double high_hz,
                                          double min_width_hz)
{
    double below = 1.0, above = high_hz / low_hz;
    int step;
    if (bands < 1 || min_width_hz * bands >= high_hz - low_hz)
        return 0.0;
    for (step = 0; step < 200; ++step) {
        const double ratio = (below + above) / 2.0;
        double top = low_hz;
        int32_t i;
        if (ratio <= below || ratio >= above)
            break; /* neighbouring doubles: nothing left to halve */
        for (i = 0; i < bands && top < high_hz; ++i)
            top = trellion_band_next_edge_(top, ratio, min_width_hz);
        if (top < high_hz)
            below = ratio;
        else
            above = ratio;
    }
    return above;
}

/* Writes the bands + 1 edges, low to high, into edges[0 .. bands]; edges[0]
 * is low_hz, edges[bands] high_hz. Band i lies between edges[i] and
 * edges[i + 1]. Nothing is written when bands < 1. */
static inline void trellion_band_edges(int32_t bands, double low_hz, double high_hz,
                                       double min_width_hz, double *edges)
{
    const double ratio = trellion_band_ratio_(bands, low_hz, high_hz, min_width_hz);
    double f = low_hz;
    int32_t i;
    if (bands < 1)
        return;
    edges[0] = low_hz;
    for (i = 1; i < bands; ++i) {
        f = ratio > 0.0 ? trellion_band_next_edge_(f, ratio, min_width_hz)
                        : low_hz + (high_hz - low_hz) * i / bands;
        edges[i] = f;
    }
    edges[bands] = high_hz;
}

/* Edge i of the layout: low_hz for i <= 0, high_hz for i >= bands. */
static inline double trellion_band_edge(int32_t bands, int32_t i, double low_hz, double high_hz,
                                        double min_width_hz)
{
    const double ratio = trellion_band_ratio_(bands, low_hz, high_hz, min_width_hz);
    double f = low_hz;
    int32_t k;
    if (i <= 0)
        return low_hz;
    if (i >= bands)
        return high_hz;
    if (ratio <= 0.0)
        return low_hz + (high_hz - low_hz) * i / bands;
    for (k = 0; k < i; ++k)
        f = trellion_band_next_edge_(f, ratio, min_width_hz);
    return f;
}

/* Where hz lies along the bands, in band units: band i covers [i, i + 1),
 * linear in frequency inside each band, so floor() of the result is the
 * band that holds hz, and i + 0.5 is band i's middle. -1 when hz lies
 * outside [low_hz, high_hz]; high_hz itself gives bands. */
static inline double trellion_band_position(int32_t bands, double hz, double low_hz,
                                            double high_hz, double min_width_hz)
{
    const double ratio = trellion_band_ratio_(bands, low_hz, high_hz, min_width_hz);
    double from = low_hz, to;
    int32_t i;
    if (bands < 1 || !(hz >= low_hz && hz <= high_hz))
        return -1.0;
    for (i = 0; i < bands; ++i) {
        to = i + 1 == bands ? high_hz
             : ratio > 0.0  ? trellion_band_next_edge_(from, ratio, min_width_hz)
                            : low_hz + (high_hz - low_hz) * (i + 1) / bands;
        if (hz < to)
            return i + (hz - from) / (to - from);
        from = to;
    }
    return bands;
}
/* ---- end of band layout ------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TRELLION_PLUGIN_H */
