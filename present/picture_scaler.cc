// SDL's placement and bilinear stretch, step by step as SDL does them; the
// constants (a 16.16 fixed-point walk, 7-bit weights) are SDL's.
#include "picture_scaler.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int precision = 7;
constexpr int frac_one = 1 << precision;

int frac_of(int64_t fixed)
{
    return static_cast<int>(static_cast<uint32_t>(fixed >> (16 - precision)) & (frac_one - 1));
}

int index_of(int64_t fixed)
{
    return static_cast<int>(static_cast<uint32_t>(fixed) >> 16);
}

// One axis of the stretch: the source position of the first destination
// pixel's centre, the step between pixels, and how many pixels at each end
// fall outside the source's interpolated span (they repeat its edge).
struct axis {
    int64_t start;
    int step;
    int low_pad, high_pad;
};

axis plan_axis(int src_n, int dst_n)
{
    axis a{};
    a.step = static_cast<int>((static_cast<uint32_t>(src_n) << 16) / static_cast<uint32_t>(dst_n));
    // The centre of the first destination pixel, rounded as SDL rounds it
    // to match pixman, then moved back by half a source pixel.
    const int64_t half_step = (static_cast<int64_t>(a.step) * 0x8000 + 0x8000) >> 16;
    a.start = half_step - 0x8000;
    int64_t fixed = a.start;
    for (int i = 0; i < dst_n; ++i, fixed += a.step) {
        if (fixed < 0)
            ++a.low_pad;
        else if (index_of(fixed) > src_n - 2)
            ++a.high_pad;
    }
    return a;
}

#ifdef __SSE2__
// One destination pixel from two neighbouring row-weighted source columns,
// as SDL's INTERPOL_BILINEAR_SSE finishes it: the column weights, a shift
// of 14 bits, packed back to bytes.
__m128i weigh_pixel(const uint64_t *vertical, const picture_scaler_column &c)
{
    const __m128i k0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&vertical[c.index]));
    const __m128i pairs = _mm_unpackhi_epi16(_mm_unpacklo_epi64(k0, k0), k0);
    const __m128i weights = _mm_set1_epi32(static_cast<int>(c.weights));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, weights), 2 * precision);
}

// Two destination pixels in the low 64 bits.
__m128i weigh_columns(const uint64_t *vertical, const picture_scaler_column &a,
                      const picture_scaler_column &b)
{
    const __m128i both = _mm_packs_epi32(weigh_pixel(vertical, a), weigh_pixel(vertical, b));
    return _mm_packus_epi16(both, both);
}
#else
// SDL's arithmetic a channel at a time, where its SSE2 code below is not
// available (SDL's NEON code rounds the same way).
uint32_t interpolate(const uint32_t *top, const uint32_t *bottom, int frac_w, int frac_h0, int frac_h1)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto channel = [shift](uint32_t v) { return static_cast<int>((v >> shift) & 0xff); };
        const int left = channel(top[0]) * frac_h1 + channel(bottom[0]) * frac_h0;
        const int right = channel(top[1]) * frac_h1 + channel(bottom[1]) * frac_h0;
        const int v = (left * (frac_one - frac_w) + right * frac_w) >> (2 * precision);
        out |= static_cast<uint32_t>(std::min(v, 255)) << shift;
    }
    return out;
}
#endif

} // namespace

picture_rect place_logical_picture(int logical_w, int logical_h, int output_w, int output_h)
{
    // As SDL_RenderSetLogicalSize: float aspects and scale, a viewport in
    // output pixels. A copy without rectangles then fills the viewport, as
    // its size divided by the scale and multiplied again, in float, cut to
    // whole pixels: 1919 of 1920 at 2560x1440.
    const float want_aspect = static_cast<float>(logical_w) / static_cast<float>(logical_h);
    const float real_aspect = static_cast<float>(output_w) / static_cast<float>(output_h);
    float scale = 0;
    int view_x = 0, view_y = 0, view_w = output_w, view_h = output_h;
    if (std::fabs(static_cast<double>(want_aspect - real_aspect)) < 0.0001) {
        scale = static_cast<float>(output_w) / static_cast<float>(logical_w);
    } else if (want_aspect > real_aspect) {
        scale = static_cast<float>(output_w) / static_cast<float>(logical_w);
        view_h = static_cast<int>(std::floor(static_cast<float>(logical_h) * scale));
        view_y = (output_h - view_h) / 2;
    } else {
        scale = static_cast<float>(output_h) / static_cast<float>(logical_h);
        view_w = static_cast<int>(std::floor(static_cast<float>(logical_w) * scale));
        view_x = (output_w - view_w) / 2;
    }
    const float fill_w = static_cast<float>(view_w) / scale, fill_h = static_cast<float>(view_h) / scale;
    return {view_x, view_y, static_cast<int>(fill_w * scale), static_cast<int>(fill_h * scale)};
}

void picture_scaler::plan(int src_w, int src_h, int dst_w, int dst_h)
{
    src_w_ = src_w;
    src_h_ = src_h;
    const axis across = plan_axis(src_w, dst_w), down = plan_axis(src_h, dst_h);
    columns_.resize(static_cast<size_t>(dst_w));
    for (int j = 0; j < dst_w; ++j) {
        const int64_t fixed = across.start + static_cast<int64_t>(j) * across.step;
        if (j < across.low_pad)
            columns_[j] = {0, 0, 0};
        else if (j >= dst_w - across.high_pad)
            columns_[j] = {src_w - 2, frac_one, 0};
        else
            columns_[j] = {index_of(fixed), frac_of(fixed), 0};
        // The weights of the left and right source column, (128 - frac,
        // frac), as _mm_madd_epi16 takes them in SDL's SSE2 code.
        columns_[j].weights = static_cast<uint32_t>(columns_[j].frac) << 16 |
                              static_cast<uint32_t>(frac_one - columns_[j].frac);
    }
    rows_.resize(static_cast<size_t>(dst_h));
    for (int i = 0; i < dst_h; ++i) {
        const int64_t fixed = down.start + static_cast<int64_t>(i) * down.step;
        if (i < down.low_pad)
            rows_[i] = {0, 0, 0};
        else if (i > dst_h - 1 - down.high_pad)
            rows_[i] = {src_h - 1, src_h - 1, 0};
        else
            rows_[i] = {index_of(fixed), index_of(fixed) + 1, frac_of(fixed)};
    }
}

picture_rect picture_scaler::reach(const picture_rect &changed) const
{
    const int x0 = std::max(changed.x, 0), x1 = std::min(changed.x + changed.w, src_w_);
    const int y0 = std::max(changed.y, 0), y1 = std::min(changed.y + changed.h, src_h_);
    if (x1 <= x0 || y1 <= y0 || columns_.empty() || rows_.empty())
        return {0, 0, 0, 0};
    // Column j reads source columns index and index + 1, row i its top and
    // bottom; both only grow along the destination.
    const auto first_column = std::partition_point(columns_.begin(), columns_.end(),
                                                   [&](const column &c) { return c.index + 1 < x0; });
    const auto end_column = std::partition_point(columns_.begin(), columns_.end(),
                                                 [&](const column &c) { return c.index <= x1 - 1; });
    const auto first_row = std::partition_point(rows_.begin(), rows_.end(),
                                                [&](const row &r) { return r.bottom < y0; });
    const auto end_row = std::partition_point(rows_.begin(), rows_.end(),
                                              [&](const row &r) { return r.top <= y1 - 1; });
    if (end_column <= first_column || end_row <= first_row)
        return {0, 0, 0, 0};
    return {static_cast<int>(first_column - columns_.begin()), static_cast<int>(first_row - rows_.begin()),
            static_cast<int>(end_column - first_column), static_cast<int>(end_row - first_row)};
}

void picture_scaler::scale(const uint32_t *src, int src_pitch, uint32_t *dst, int dst_pitch,
                           const picture_rect &area, uint32_t keep, uint32_t set) const
{
    // Locals, so that the compiler need not read them again after each
    // store into the destination.
    const int x0 = area.x, x1 = area.x + area.w, y0 = area.y, y1 = area.y + area.h;
    if (x1 <= x0 || y1 <= y0)
        return;
    const column *columns = columns_.data();
    const auto source_row = [&](int y) {
        return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(src) +
                                                  static_cast<size_t>(y) * src_pitch);
    };
#ifdef __SSE2__
    // The rows' weighting of a source column is the same for every
    // destination column that reads it (about two when enlarging): worked
    // out once a row, as SDL's own first step, 16 bits a channel.
    const int first_index = columns[x0].index;
    const int last_index = columns[x1 - 1].index + 1;
    vertical_.resize(static_cast<size_t>(last_index - first_index + 1));
    uint64_t *const vertical = vertical_.data() - first_index;
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep_bits = _mm_set1_epi32(static_cast<int>(keep));
    const __m128i set_bits = _mm_set1_epi32(static_cast<int>(set));
#endif
    for (int i = y0; i < y1; ++i) {
        const row &r = rows_[i];
        const uint32_t *top = source_row(r.top), *bottom = source_row(r.bottom);
        auto *out = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) +
                                                 static_cast<size_t>(i) * dst_pitch);
#ifdef __SSE2__
        const __m128i frac_h0 = _mm_set1_epi16(static_cast<short>(r.frac));
        const __m128i frac_h1 = _mm_set1_epi16(static_cast<short>(frac_one - r.frac));
        for (int k = first_index; k <= last_index; ++k) {
            const __m128i x_top = _mm_cvtsi32_si128(static_cast<int>(top[k]));
            const __m128i x_bottom = _mm_cvtsi32_si128(static_cast<int>(bottom[k]));
            const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x_top, zero), frac_h1),
                                            _mm_mullo_epi16(_mm_unpacklo_epi8(x_bottom, zero), frac_h0));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(&vertical[k]), v);
        }
        // SDL's second step: the two columns' 16-bit sums, weighted; two
        // destination pixels at a time, then the odd one.
        int j = x0;
        for (; j + 1 < x1; j += 2)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j),
                             _mm_or_si128(_mm_and_si128(weigh_columns(vertical, columns[j], columns[j + 1]),
                                                        keep_bits),
                                          set_bits));
        if (j < x1)
            out[j] = (static_cast<uint32_t>(_mm_cvtsi128_si32(weigh_columns(vertical, columns[j], columns[j]))) &
                      keep) |
                     set;
#else
        const int frac_h0 = r.frac, frac_h1 = frac_one - r.frac;
        for (int j = x0; j < x1; ++j) {
            const column c = columns[j];
            out[j] = (interpolate(top + c.index, bottom + c.index, c.frac, frac_h0, frac_h1) & keep) | set;
        }
#endif
    }
}
