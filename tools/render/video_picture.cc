#include "video_picture.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "sdl2_runtime.h"

namespace {

// SDL's own conversion of every 565 pixel into its texture's ARGB8888;
// without SDL 2 underneath, SDL 1.2's colours.
std::vector<uint32_t> make_565_table(const SDL_PixelFormat *format)
{
    std::vector<uint16_t> all(65536);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint16_t>(i);
    std::vector<uint32_t> table(all.size());
    const sdl2::runtime *sdl = find_sdl2_runtime();
    if (sdl && sdl->convert_pixels(65536, 1, sdl2::PIXELFORMAT_RGB565, all.data(), 65536 * 2,
                                   sdl2::PIXELFORMAT_ARGB8888, table.data(), 65536 * 4) == 0)
        return table;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(all[i], const_cast<SDL_PixelFormat *>(format), &r, &g, &b);
        table[i] = 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
    return table;
}

// A few threads are enough: ffmpeg needs the other cores.
int worker_count()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores / 3, 1u, 6u));
}

inline int red(uint32_t p) { return static_cast<int>(p >> 16 & 0xff); }
inline int green(uint32_t p) { return static_cast<int>(p >> 8 & 0xff); }
inline int blue(uint32_t p) { return static_cast<int>(p & 0xff); }

// BT.709 in the limited range, in eighths of a unit: luma of one pixel,
// chroma of the sum of four (the 2x2 block it stands for).
inline uint8_t luma(uint32_t p)
{
    return static_cast<uint8_t>(((47 * red(p) + 157 * green(p) + 16 * blue(p) + 128) >> 8) + 16);
}
inline uint8_t chroma_blue(int r, int g, int b)
{
    return static_cast<uint8_t>(((-26 * r - 86 * g + 112 * b + 512) >> 10) + 128);
}
inline uint8_t chroma_red(int r, int g, int b)
{
    return static_cast<uint8_t>(((112 * r - 102 * g - 10 * b + 512) >> 10) + 128);
}

} // namespace

video_picture::video_picture(SDL_Surface *screen, int width, int height)
    : screen_(screen), screen_w_(screen->w), screen_h_(screen->h), width_(width), height_(height),
      placed_(place_logical_picture(screen->w, screen->h, width, height)), workers_(worker_count()),
      parts_(4 * workers_.threads()), scalers_(static_cast<std::size_t>(parts_)),
      from_565_(make_565_table(screen->format)),
      screen_pixels_(static_cast<std::size_t>(screen->w) * screen->h),
      video_(static_cast<std::size_t>(width) * height, 0xff000000u)
{
    for (picture_scaler &scaler : scalers_)
        scaler.plan(screen->w, screen->h, placed_.w, placed_.h);
}

void video_picture::draw(const hosted_plugin &plugin, const std::vector<float> &values, uint32_t extra)
{
    plugin.render(screen_, values, extra);
}

void video_picture::part_rows(int part, int rows, int &top, int &bottom) const
{
    const int pairs = (rows + 1) / 2;
    top = std::min(rows, 2 * (pairs * part / parts_));
    bottom = std::min(rows, 2 * (pairs * (part + 1) / parts_));
}

void video_picture::capture(std::vector<uint8_t> &drawn) const
{
    const auto *rows = static_cast<const uint8_t *>(screen_->pixels);
    const std::size_t row_bytes = static_cast<std::size_t>(screen_w_) * 2;
    for (int y = 0; y < screen_h_; ++y)
        std::memcpy(drawn.data() + y * row_bytes, rows + static_cast<std::size_t>(y) * screen_->pitch, row_bytes);
}

void video_picture::convert(const std::vector<uint8_t> &drawn, std::vector<uint8_t> &yuv)
{
    scale(drawn);
    to_yuv(yuv);
}

void video_picture::scale(const std::vector<uint8_t> &drawn)
{
    const int w = screen_w_, h = screen_h_;
    workers_.run(parts_, [&](int part) {
        int top = 0, bottom = 0;
        part_rows(part, h, top, bottom);
        std::vector<uint16_t> row(static_cast<std::size_t>(w));
        for (int y = top; y < bottom; ++y) {
            std::memcpy(row.data(), drawn.data() + static_cast<std::size_t>(y) * w * 2, row.size() * 2);
            uint32_t *out = screen_pixels_.data() + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x)
                out[x] = from_565_[row[x]];
        }
    });
    uint32_t *origin = video_.data() + static_cast<std::size_t>(placed_.y) * width_ + placed_.x;
    const bool unscaled = placed_.w == w && placed_.h == h;
    // The bars stay as they were made: black.
    workers_.run(parts_, [&](int part) {
        int top = 0, bottom = 0;
        part_rows(part, placed_.h, top, bottom);
        if (top >= bottom)
            return;
        if (!unscaled) {
            scalers_[static_cast<std::size_t>(part)].scale(screen_pixels_.data(), w * 4, origin, width_ * 4,
                                                           {0, top, placed_.w, bottom - top}, 0xffffffffu, 0);
            return;
        }
        for (int y = top; y < bottom; ++y)
            std::memcpy(origin + static_cast<std::size_t>(y) * width_,
                        screen_pixels_.data() + static_cast<std::size_t>(y) * w, w * sizeof(uint32_t));
    });
}

void video_picture::to_yuv(std::vector<uint8_t> &yuv)
{
    const std::size_t luma_size = static_cast<std::size_t>(width_) * height_;
    const int chroma_w = width_ / 2;
    uint8_t *y_plane = yuv.data(), *u_plane = y_plane + luma_size, *v_plane = u_plane + luma_size / 4;
    workers_.run(parts_, [&](int part) {
        int top = 0, bottom = 0;
        part_rows(part, height_, top, bottom);
        for (int y = top; y < bottom; y += 2) {
            const uint32_t *upper = video_.data() + static_cast<std::size_t>(y) * width_;
            const uint32_t *lower = upper + width_;
            uint8_t *luma_upper = y_plane + static_cast<std::size_t>(y) * width_, *luma_lower = luma_upper + width_;
            uint8_t *u = u_plane + static_cast<std::size_t>(y / 2) * chroma_w;
            uint8_t *v = v_plane + static_cast<std::size_t>(y / 2) * chroma_w;
            for (int x = 0; x < width_; x += 2) {
                const uint32_t a = upper[x], b = upper[x + 1], c = lower[x], d = lower[x + 1];
                luma_upper[x] = luma(a);
                luma_upper[x + 1] = luma(b);
                luma_lower[x] = luma(c);
                luma_lower[x + 1] = luma(d);
                const int r = red(a) + red(b) + red(c) + red(d);
                const int g = green(a) + green(b) + green(c) + green(d);
                const int bl = blue(a) + blue(b) + blue(c) + blue(d);
                u[x / 2] = chroma_blue(r, g, bl);
                v[x / 2] = chroma_red(r, g, bl);
            }
        }
    });
}
