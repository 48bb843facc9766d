/* trellion band layout: the edge frequencies of quillet's spectrum bands.
 * Plain C99, usable from C and C++; included by trellion_plugin.h. */
#ifndef TRELLION_BANDS_H
#define TRELLION_BANDS_H

#include <float.h>
#include <stdint.h>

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
/* ---- end of band layout ------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* TRELLION_BANDS_H */
