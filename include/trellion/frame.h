/* trellion frame layout: what the values of quillet's frames hold, and
 * where a plugin finds each section. Plain C99, usable from C and C++;
 * included by trellion_plugin.h. */
#ifndef TRELLION_FRAME_H
#define TRELLION_FRAME_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* TRELLION_FRAME_H */
