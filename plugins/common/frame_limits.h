/* How much of a frame a bundled plugin reads: no more than it can draw,
 * however many bands and samples the frame holds, so that a frame's cost
 * does not grow with what the plugin ignores. quillet's largest frames
 * (1024 bands, 16384 samples) are still read whole. Start at
 * keep_newest_samples(), which every plugin calls on the frame it reads. */
#ifndef TRELLION_FRAME_LIMITS_H
#define TRELLION_FRAME_LIMITS_H

#include <stdint.h>

#include "trellion_plugin.h"

#ifdef __cplusplus
extern "C" { /* for the tests */
#endif

enum {
    READ_BANDS = 1024,    /* bands of a channel read per frame, at most */
    READ_SAMPLES = 16384, /* samples of a waveform read per frame, at most */
};

/* Narrows every waveform of *frame (mono, left, right) to its newest
 * READ_SAMPLES samples, the end of the section; shorter ones are kept. */
void keep_newest_samples(trellion_frame *frame);

/* The loudest band of values[from .. to) as a magnitude in [0, 1] (NaN is
 * 0; 0 when the run is empty), looking at no more than `most` of them,
 * spread evenly from the first, when the run is longer. */
float loudest_band(const void *values, int32_t from, int32_t to, int32_t most);

/* trellion_band_position() for `bands` bands at quillet's default edges,
 * at the cost of READ_BANDS bands at most: from there on the defaults make
 * every band equally wide, so that the position among more bands is the
 * one among READ_BANDS scaled. */
double default_band_position(int32_t bands, double hz);

/* The same for the frame's own band layout (trellion_get_band_layout()):
 * exact up to READ_BANDS bands, the position among READ_BANDS scaled
 * beyond. */
double layout_band_position(const trellion_band_layout *layout, int32_t bands, double hz);

/* 1 when two layouts place every frequency alike. */
int same_band_layout(const trellion_band_layout *a, const trellion_band_layout *b);

#ifdef __cplusplus
}
#endif

#endif
