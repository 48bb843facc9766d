/* What a bundled plugin reads of a frame; see frame_limits.h. */
#include "frame_limits.h"

static void keep_newest(int32_t *section, int32_t cut)
{
    if (*section >= 0)
        *section += cut;
}

void keep_newest_samples(trellion_frame *frame)
{
    const int32_t cut = frame->samples - READ_SAMPLES;
    if (cut <= 0)
        return;
    keep_newest(&frame->wave, cut);
    keep_newest(&frame->left_wave, cut);
    keep_newest(&frame->right_wave, cut);
    frame->samples = READ_SAMPLES;
}

float loudest_band(const void *values, int32_t from, int32_t to, int32_t most)
{
    const int64_t run = (int64_t)to - from;
    const int64_t n = run < most ? run : most;
    float best = 0.0f;
    int64_t j;
    for (j = 0; j < n; ++j) {
        const float v = trellion_value(values, from + (int32_t)(j * run / n));
        if (v > best) /* false for NaN */
            best = v < 1.0f ? v : 1.0f;
    }
    return best;
}

double default_band_position(int32_t bands, double hz)
{
    const int32_t planned = bands < READ_BANDS ? bands : READ_BANDS;
    const double at = trellion_band_position(planned, hz, TRELLION_BANDS_LOW_HZ, TRELLION_BANDS_HIGH_HZ,
                                             TRELLION_BANDS_MIN_WIDTH_HZ);
    return at < 0.0 || planned == bands ? at : at * bands / planned;
}
