// Helpers for the tests that render frames through the bundled plugins into
// off-screen SDL surfaces and read the pixels back.
#ifndef TRELLION_PLUGIN_RENDER_SUPPORT_H
#define TRELLION_PLUGIN_RENDER_SUPPORT_H

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugin.h"

// SDL's video subsystem for the whole test program (dummy driver).
class sdl_environment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

// A plugin loaded by path, as the viewer loads it; unloaded with its
// descriptor freed when it goes.
class loaded_plugin {
public:
    explicit loaded_plugin(const char *path)
    {
        EXPECT_EQ(0, load_plugin(path, &plugin_.info)) << path;
    }

    const plugin_info *info() const { return plugin_.info; }
    bool ok() const { return plugin_.info && plugin_.info->render; }

    // Renders `values` with `extra` bands; `count` defaults to all values.
    void render(SDL_Surface *surface, const std::vector<float> &values, uint32_t extra) const
    {
        render(surface, static_cast<int32_t>(values.size()), values.empty() ? nullptr : values.data(),
               extra);
    }
    void render(SDL_Surface *surface, int32_t count, const void *values, uint32_t extra) const
    {
        plugin_.info->render(plugin_.info->data, surface, count, values, extra);
    }

private:
    plugin_guard plugin_;
};

struct surface_format {
    const char *name;
    int depth;
    Uint32 r, g, b;
};

// The viewer's window format first, then others a full-screen switch or
// another driver may hand out.
inline const surface_format surface_formats[] = {
    {"16-bit 565", 16, 0xf800, 0x07e0, 0x001f},
    {"15-bit 555", 15, 0x7c00, 0x03e0, 0x001f},
    {"32-bit 888", 32, 0xff0000, 0x00ff00, 0x0000ff},
    {"24-bit 888", 24, 0xff0000, 0x00ff00, 0x0000ff},
};

using surface_ptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

inline surface_ptr make_surface(int w, int h, const surface_format &f = surface_formats[0])
{
    return surface_ptr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f.depth, f.r, f.g, f.b, 0),
                       &SDL_FreeSurface);
}

inline Uint32 pixel_at(const SDL_Surface *s, int x, int y)
{
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return *p;
    case 2: { Uint16 v; std::memcpy(&v, p, 2); return v; }
    case 3: return Uint32(p[0]) | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;
    default: { Uint32 v; std::memcpy(&v, p, 4); return v; }
    }
}

struct rgb {
    Uint8 r, g, b;
};

inline rgb colour_at(const SDL_Surface *s, int x, int y)
{
    rgb c{};
    SDL_GetRGB(pixel_at(s, x, y), s->format, &c.r, &c.g, &c.b);
    return c;
}

// The visible bytes of every row, without the pitch's padding.
inline std::vector<Uint8> picture(const SDL_Surface *s)
{
    std::vector<Uint8> bytes;
    const size_t row = static_cast<size_t>(s->w) * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch;
        bytes.insert(bytes.end(), p, p + row);
    }
    return bytes;
}

#endif
