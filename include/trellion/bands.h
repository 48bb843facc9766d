/* trellion band layout: the edge frequencies of quillet's spectrum bands,
 * from the frame's band layout section or quillet's defaults. Plain C99,
 * usable from C and C++; included by trellion_plugin.h. A plugin reads the
 * layout with trellion_get_band_layout() and places frequencies with
 * trellion_layout_position(); the rest is the rule both rest on. */
#ifndef TRELLION_BANDS_H
#define TRELLION_BANDS_H

#include <float.h>
#include <stdint.h>

#include "trellion/frame.h"

#ifdef __cplusplus
extern "C" {
#endif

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
 * quillet's rule for the minimum width is trellion_band_min_width(): two
 * bins of the band window, the smallest power of two of at least 256 samples
 * that spans 1/12 s (4096 samples at 44.1 and 48 kHz, 8192 at 96 kHz).
 * quillet's defaults: 30 Hz to 16 kHz at 44.1 kHz. At 64 bands that is 12
 * bands of 21.5 Hz up to 288 Hz, then log spacing; 100 Hz lies in band 3,
 * 1 kHz in band 28, 10 kHz in band 57. Frames with the band layout section
 * say their rate and range; for others a plugin takes those defaults.
 *
 * Each call costs some hundred passes over the bands (it finds the ratio
 * anew) and allocates nothing: call them when a layout is planned, not for
 * every pixel. */
#define TRELLION_BANDS_LOW_HZ       30.0
#define TRELLION_BANDS_HIGH_HZ      16000.0
#define TRELLION_BANDS_MIN_WIDTH_HZ (2.0 * 44100.0 / 4096.0)
#define TRELLION_BANDS_RATE         44100.0
/* A band spans at least this many bins of the band window: a tone inside
 * it then keeps the core of its window's main lobe (two bins either side)
 * in the band instead of spreading over its neighbours. */
#define TRELLION_BANDS_MIN_BINS     2.0

/* The layout kinds of the band layout section. */
#define TRELLION_BAND_KIND_UNKNOWN  0 /* no section: quillet's defaults assumed */
#define TRELLION_BAND_KIND_QUILLET  1 /* the rule above                          */

/* The band window in samples at `rate` Hz: the smallest power of two of at
 * least 256 samples that spans 1/12 s. */
static inline double trellion_band_window(double rate)
{
    double size = 256.0;
    while (size < rate / 12.0)
        size *= 2.0;
    return size;
}

/* The narrowest band at `rate` Hz: TRELLION_BANDS_MIN_BINS bins of the band
 * window. */
static inline double trellion_band_min_width(double rate)
{
    return TRELLION_BANDS_MIN_BINS * rate / trellion_band_window(rate);
}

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
        if (hz < to) {
            /* Just below an edge the sum can round up onto i + 1, which
             * would put hz into the next band, or past the last one; the
             * largest position below i + 1 keeps it in its own. */
            const double at = i + (hz - from) / (to - from);
            return at < i + 1 ? at : (i + 1) - (i + 1) * DBL_EPSILON;
        }
        from = to;
    }
    return bands;
}
/* A frame's band layout: what the helpers above take. */
typedef struct trellion_band_layout {
    double  rate;         /* Hz                               */
    double  low_hz;       /* the lowest band's lower edge     */
    double  high_hz;      /* the highest band's upper edge    */
    double  min_width_hz; /* trellion_band_min_width(rate)    */
    int32_t kind;         /* a TRELLION_BAND_KIND_            */
} trellion_band_layout;

/* Fills *layout from the frame's band layout section (frame from
 * trellion_read_frame() on the same values), or with quillet's defaults at
 * 44.1 kHz, kind TRELLION_BAND_KIND_UNKNOWN, when the frame has none or
 * its values make no layout (not finite, low_hz not below high_hz, a rate
 * outside 1 Hz .. 10 MHz). Returns layout->kind. */
static inline int32_t trellion_get_band_layout(const trellion_frame *frame, const void *values,
                                               trellion_band_layout *layout)
{
    layout->rate = TRELLION_BANDS_RATE;
    layout->low_hz = TRELLION_BANDS_LOW_HZ;
    layout->high_hz = TRELLION_BANDS_HIGH_HZ;
    layout->min_width_hz = TRELLION_BANDS_MIN_WIDTH_HZ;
    layout->kind = TRELLION_BAND_KIND_UNKNOWN;
    if (frame->band_layout >= 0) {
        const double rate = trellion_value(values, frame->band_layout);
        const double low = trellion_value(values, frame->band_layout + 1);
        const double high = trellion_value(values, frame->band_layout + 2);
        const double kind = trellion_value(values, frame->band_layout + 3);
        /* Written as comparisons that NaN fails. */
        if (rate >= 1.0 && rate <= 1e7 && low > 0.0 && high > low && high <= 1e7 &&
            kind == TRELLION_BAND_KIND_QUILLET) {
            layout->rate = rate;
            layout->low_hz = low;
            layout->high_hz = high;
            layout->min_width_hz = trellion_band_min_width(rate);
            layout->kind = TRELLION_BAND_KIND_QUILLET;
        }
    }
    return layout->kind;
}

/* trellion_band_position() and trellion_band_edge() for `bands` bands of
 * the layout. */
static inline double trellion_layout_position(const trellion_band_layout *layout, int32_t bands,
                                              double hz)
{
    return trellion_band_position(bands, hz, layout->low_hz, layout->high_hz, layout->min_width_hz);
}

static inline double trellion_layout_edge(const trellion_band_layout *layout, int32_t bands,
                                          int32_t i)
{
    return trellion_band_edge(bands, i, layout->low_hz, layout->high_hz, layout->min_width_hz);
}
/* ---- end of band layout ------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TRELLION_BANDS_H */
