// loudness, the loudness meter: frames of known loudness rendered into an
// off-screen window and read back. The momentary bar is found as the
// column, in the left fifth of the window, that a loud frame changes most.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin_render_support.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

std::vector<float> loudness_frame(float momentary, float short_term, float peak,
                                  uint32_t more_sections = 0, float true_peak = -200)
{
    v2_sections s;
    s.sections = TRELLION_SECTION_LOUDNESS | more_sections;
    s.integrated = -23;
    s.range = 7;
    s.true_peak = true_peak;
    s.bands.assign(64, 0.2f);
    s.wave.assign(256, 0.0f);
    s.momentary = momentary;
    s.short_term = short_term;
    s.peak = peak;
    return compose_v2_frame(s);
}

// A frame of version 1: a 1 kHz-like sine of the given amplitude.
std::vector<float> sine_v1_frame(float amplitude)
{
    std::vector<float> frame(64, 0.2f);
    for (int i = 0; i < 512; ++i)
        frame.push_back(amplitude * static_cast<float>(std::sin(2 * M_PI * 11.6 * i / 512)));
    return frame;
}

class Loudness : public ::testing::Test {
protected:
    surface_ptr s = make_surface(800, 600, surface_formats[2]);
    int bar_x = -1, floor_y = -1;

    std::vector<Uint32> column(int x)
    {
        std::vector<Uint32> c;
        for (int y = 0; y < s->h; ++y)
            c.push_back(pixel_at(s.get(), x, y));
        return c;
    }

    // Renders `frame` into a fresh meter for a while; returns the picture.
    void show(const std::vector<float> &frame, uint32_t bands, int frames = 200)
    {
        loaded_plugin plugin(LOUDNESS_SO);
        ASSERT_TRUE(plugin.ok());
        for (int i = 0; i < frames; ++i)
            plugin.render(s.get(), frame, bands);
    }

    // Finds the momentary bar: the column most changed between silence
    // and 0 LUFS, and the lowest row changed in it (the floor).
    void find_bar()
    {
        show(loudness_frame(-200, -200, 0), 64, 2);
        std::vector<std::vector<Uint32>> silent;
        for (int x = 0; x < s->w / 5; ++x)
            silent.push_back(column(x));
        show(loudness_frame(0, -200, 0), 64, 2);
        int most = 0;
        for (int x = 0; x < s->w / 5; ++x) {
            const std::vector<Uint32> now = column(x);
            int changed = 0, lowest = -1;
            for (int y = 0; y < s->h; ++y)
                if (now[y] != silent[x][y]) {
                    ++changed;
                    lowest = y;
                }
            if (changed > most) {
                most = changed;
                bar_x = x;
                floor_y = lowest;
            }
        }
        baseline = silent[bar_x];
    }

    // How tall the bar stands: from the floor up to its highest changed
    // row, across the one-row gaps between its segments.
    int bar_height()
    {
        const std::vector<Uint32> now = column(bar_x);
        int top = floor_y + 1;
        for (int y = floor_y, unchanged = 0; y >= 0 && unchanged < 3; --y) {
            if (now[y] != baseline[y]) {
                top = y;
                unchanged = 0;
            } else {
                ++unchanged;
            }
        }
        return floor_y + 1 - top;
    }

    std::vector<Uint32> baseline;
};

// The momentary bar stands in proportion to the loudness on a scale from
// -48 to 0 LUFS; below -48 (and in silence) it is dark.
TEST_F(Loudness, BarHeightFollowsTheLoudness)
{
    find_bar();
    ASSERT_GE(bar_x, 0);
    show(loudness_frame(0, -200, 0), 64, 2);
    const int full = bar_height();
    EXPECT_GT(full, s->h / 2);
    for (const float lufs : {-6.0f, -14.0f, -23.0f, -36.0f, -47.0f, -60.0f, -200.0f}) {
        SCOPED_TRACE(lufs);
        show(loudness_frame(lufs, -200, 0), 64, 2);
        const double expected = lufs <= -48 ? 0 : full * (lufs + 48) / 48;
        EXPECT_NEAR(expected, bar_height(), 2.5);
    }
}

// Without a loudness section the meter estimates from the waveform: a sine
// of amplitude A on both channels has a mean square over the two channels
// of A^2, so its loudness (without K-weighting) is -0.691 + 10 lg A^2.
TEST_F(Loudness, VersionOneFramesAreEstimatedFromTheWaveform)
{
    find_bar();
    show(loudness_frame(0, -200, 0), 64, 2);
    const int full = bar_height();
    for (const float amplitude : {0.5f, 0.1f}) {
        SCOPED_TRACE(amplitude);
        show(sine_v1_frame(amplitude), 64, 60);
        const double lufs = -0.691 + 10 * std::log10(amplitude * amplitude);
        EXPECT_NEAR(full * (lufs + 48) / 48, bar_height(), 4);
    }
    // Bands alone: no loudness data, and nothing lit at the bar's foot.
    show(std::vector<float>(64, 0.5f), 64, 10);
    for (int y = floor_y - 8; y <= floor_y; ++y)
        EXPECT_EQ(baseline[y], pixel_at(s.get(), bar_x, y)) << "row " << y;
}

// With quillet's programme figures the meter is in EBU mode: the bars
// stand on the EBU +9 scale, -18 to +9 LU about -23 LUFS, and the clip
// light stands for a true peak of -1 dBTP or more.
TEST_F(Loudness, ProgrammeFramesShowTheEbuScaleAndTheTruePeakLight)
{
    find_bar();
    show(loudness_frame(0, -200, 0), 64, 2);
    const int full = bar_height();
    for (const float lufs : {-14.0f, -23.0f, -32.0f}) {
        SCOPED_TRACE(lufs);
        show(loudness_frame(lufs, -200, 0, TRELLION_SECTION_PROGRAMME), 64, 2);
        EXPECT_NEAR(full * (lufs + 41) / 27, bar_height(), 2.5);
    }
    // The clip light: a red patch above the peak bar, found as the pixels
    // that a true peak of -0.5 dBTP changes and one of -3 dBTP does not.
    const auto red_pixels = [&](float true_peak) {
        show(loudness_frame(-23, -23, 0.5f, TRELLION_SECTION_PROGRAMME, true_peak), 64, 2);
        int red = 0;
        for (int y = 0; y < s->h / 4; ++y)
            for (int x = 0; x < s->w / 4; ++x) {
                Uint8 r, g, b;
                SDL_GetRGB(pixel_at(s.get(), x, y), s->format, &r, &g, &b);
                red += r > 200 && g < 80 && b < 80;
            }
        return red;
    };
    EXPECT_EQ(0, red_pixels(-3));
    EXPECT_GT(red_pixels(-0.5f), 100);
}

} // namespace
