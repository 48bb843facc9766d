// render_gallery, the gallery's renderer: a recording of mono frames
// written here, replayed through stavelet with made-up stereo, and the
// saved picture read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_render_support.h"
#include "test_support.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

std::string tag(const char *text)
{
    std::string record(13, '\0');
    std::memcpy(&record[0], text, std::strlen(text));
    return record;
}

// A recording as quillet writes one: a rate record, frames, "[CLOSED]".
std::string recording(int frames)
{
    std::string out = tag("[RATE]");
    for (int i = 0; i < frames; ++i) {
        std::vector<float> values(64, 0.6f);
        for (int k = 0; k < 512; ++k)
            values.push_back(0.5f * static_cast<float>(std::sin(k * 0.1 + i)));
        const uint32_t header[3] = {44100, static_cast<uint32_t>(values.size()), 64};
        out += tag("[DATA BEGIN]");
        out.append(reinterpret_cast<const char *>(header), sizeof header);
        out.append(reinterpret_cast<const char *>(values.data()), 4 * values.size());
        out += tag("[DATA END]");
    }
    return out + tag("[CLOSED]");
}

// Bar-wide runs of colour in the bars' lowest row.
size_t bars_in(const SDL_Surface *s)
{
    const int y = s->h - 24;
    size_t runs = 0;
    for (int x = 0; x < s->w; ++x) {
        if (pixel_at(s, x, y) == pixel_at(s, 0, y))
            continue;
        const int x0 = x;
        while (x < s->w && pixel_at(s, x, y) != pixel_at(s, 0, y))
            ++x;
        runs += x - x0 >= 3;
    }
    return runs;
}

TEST(RenderGallery, SavesThePictureOfARecording)
{
    scoped_temp_dir dir;
    write_file(dir.file("mono.rec"), recording(30));
    const struct { const char *what; std::vector<std::string> options; size_t bars; } cases[] = {
        {"as recorded", {}, 64},
        {"with made-up stereo", {"--v2"}, 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {RENDER_GALLERY_BIN};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {STAVELET_SO, dir.file("mono.rec"), dir.file("out.bmp")});
        const process_result r = run_process(argv, {"SDL_VIDEODRIVER=dummy"});
        ASSERT_EQ(0, r.status) << r.err;
        surface_ptr picture(SDL_LoadBMP(dir.file("out.bmp").c_str()), &SDL_FreeSurface);
        ASSERT_TRUE(picture);
        EXPECT_EQ(800, picture->w);
        EXPECT_EQ(600, picture->h);
        EXPECT_EQ(c.bars, bars_in(picture.get()));
    }
    const process_result missing =
        run_process({RENDER_GALLERY_BIN, STAVELET_SO, dir.file("none.rec"), dir.file("out.bmp")},
                    {"SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(1, missing.status);
}

} // namespace
