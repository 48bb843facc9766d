// phosphor, the stereo scope: signals of known shape rendered into an
// off-screen window and read back. The X-Y view is the panel at the bottom
// left, the left channel's lane the top quarter of the window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin_render_support.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

constexpr int samples = 256;

int brightness(const rgb &c)
{
    return c.r + c.g + c.b;
}

// A frame of `cycles` periods of a sine over the waveform, starting at
// `phase`; right is left times `right_gain`. Without stereo it is version 1.
std::vector<float> sine_frame(double cycles, double phase, bool stereo, float right_gain)
{
    v2_sections s;
    s.bands.assign(64, 0.3f);
    for (int i = 0; i < samples; ++i) {
        const float v = 0.8f * static_cast<float>(std::sin(phase + 2 * M_PI * cycles * i / samples));
        s.wave.push_back(v);
        s.left_wave.push_back(v);
        s.right_wave.push_back(v * right_gain);
    }
    if (!stereo) {
        std::vector<float> v1 = s.bands;
        v1.insert(v1.end(), s.wave.begin(), s.wave.end());
        return v1;
    }
    s.sections = TRELLION_SECTION_STEREO_WAVE;
    return compose_v2_frame(s);
}

struct point {
    int x, y;
};

// The brightly glowing pixels of the X-Y view.
std::vector<point> lit_in_xy(const SDL_Surface *s)
{
    std::vector<point> lit;
    for (int y = s->h / 2; y < s->h; ++y)
        for (int x = 0; x < s->w * 37 / 100; ++x)
            if (brightness(colour_at(s, x, y)) > 450) // brighter than the labels
                lit.push_back({x, y});
    return lit;
}

// Left against right: a mono sound is the rising diagonal, one out of phase
// the falling one, the left channel alone the horizontal, silence a dot.
TEST(Phosphor, XYViewShowsLeftAgainstRight)
{
    const struct {
        const char *what;
        bool stereo;
        float right_gain, amplitude;
        int along_x, along_y; // the direction the figure must lie along
        int min_extent;
    } cases[] = {
        {"mono (version 1)", false, 1.0f, 0.8f, 1, -1, 60},
        {"stereo, both alike", true, 1.0f, 0.8f, 1, -1, 60},
        {"right out of phase", true, -1.0f, 0.8f, 1, 1, 60},
        {"left alone", true, 0.0f, 0.8f, 1, 0, 60},
        {"silence", false, 1.0f, 0.0f, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loaded_plugin plugin(PHOSPHOR_SO);
        ASSERT_TRUE(plugin.ok());
        surface_ptr s = make_surface(800, 600, surface_formats[2]);
        std::vector<float> frame = sine_frame(3, 0, c.stereo, c.right_gain);
        if (c.amplitude == 0.0f)
            std::fill(frame.begin() + 64, frame.end(), 0.0f);
        for (int i = 0; i < 30; ++i)
            plugin.render(s.get(), frame, 64);

        const std::vector<point> lit = lit_in_xy(s.get());
        ASSERT_FALSE(lit.empty());
        double cx = 0, cy = 0;
        for (const point &p : lit) {
            cx += p.x;
            cy += p.y;
        }
        cx /= lit.size();
        cy /= lit.size();
        int extent = 0;
        for (const point &p : lit) {
            const double dx = p.x - cx, dy = p.y - cy;
            // Off the figure's line by the beam's width at most.
            const double off = c.along_x == 0 ? std::hypot(dx, dy)
                                              : std::fabs(dx * c.along_y - dy * c.along_x) /
                                                    std::hypot(c.along_x, c.along_y);
            ASSERT_LE(off, 4.0) << p.x << "," << p.y;
            extent = std::max(extent, static_cast<int>(std::fabs(dx)));
        }
        EXPECT_GE(extent, c.min_extent);
        if (c.min_extent == 0) {
            EXPECT_LE(lit.size(), 30u);
        }
    }
}

// The row of the brightest pixel of column x in the left channel's lane.
int brightest_row(const SDL_Surface *s, int x)
{
    int best = 0;
    for (int y = 0; y < s->h / 4; ++y)
        if (brightness(colour_at(s, x, y)) > brightness(colour_at(s, x, best)))
            best = y;
    return best;
}

// A steady tone whose frames each start at another point of its period
// stands still: the newest trace lies where the last one did.
TEST(Phosphor, TriggerKeepsASteadyToneStill)
{
    loaded_plugin plugin(PHOSPHOR_SO);
    ASSERT_TRUE(plugin.ok());
    surface_ptr s = make_surface(800, 600, surface_formats[2]);
    std::vector<int> last;
    double worst = 0;
    for (int i = 0; i < 12; ++i) {
        // 5.3 periods a frame, the phase moving by an odd amount each frame.
        plugin.render(s.get(), sine_frame(5.3, i * 2.1, true, 1.0f), 64);
        std::vector<int> rows;
        for (int x = 40; x < 760; x += 10)
            rows.push_back(brightest_row(s.get(), x));
        if (i >= 2) {
            double moved = 0;
            for (size_t k = 0; k < rows.size(); ++k)
                moved += std::abs(rows[k] - last[k]);
            worst = std::max(worst, moved / rows.size());
        }
        last = rows;
    }
    EXPECT_LT(worst, 2.0);
}

} // namespace
