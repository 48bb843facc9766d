// The whole pipeline under Xvfb: quillet analyses audio into a FIFO, the
// viewer reads it and stavelet draws into a real window. Screenshots of the
// window (the virtual screen has the window's size) must show the bars.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screenshot.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// Colour, not grey: the channels differ clearly.
bool is_coloured(const unsigned char *p)
{
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
}

class EndToEnd : public ::testing::Test {
protected:
    scoped_temp_dir dir;
    std::string fifo = dir.file("quillet.fifo");
    virtual_display display{dir.file("xvfb.log"), "800x600x24"};

    void SetUp() override
    {
        ASSERT_FALSE(display.name().empty()) << read_file(dir.file("xvfb.log"));
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    }

    std::unique_ptr<background_process> start_viewer()
    {
        write_file(dir.file("trellion.conf"), ""); // none of the user's settings
        return std::make_unique<background_process>(
            std::vector<std::string>{TRELLION_BIN, "-c", dir.file("trellion.conf"), "-p",
                                     STAVELET_SO, "-f", fifo},
            std::vector<std::string>{"DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11"},
            dir.file("viewer.log"));
    }

    // Screenshots every 300 ms until `good` accepts one or 15 s have passed;
    // returns the last one.
    template <typename Good> screenshot watch(Good good)
    {
        screenshot shot;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        do {
            std::this_thread::sleep_for(300ms);
            shot = take_screenshot(display.name(), dir.file("shot.ppm"));
        } while (!(shot.w > 0 && good(shot)) && std::chrono::steady_clock::now() < deadline);
        return shot;
    }

    std::string logs() { return read_file(dir.file("viewer.log")) + read_file(dir.file("quillet.log")); }
};

TEST_F(EndToEnd, DemoSignalShowsBarsAndTheWaveform)
{
    background_process quillet({QUILLET_BIN, "--demo", "-f", fifo}, {}, dir.file("quillet.log"));
    auto viewer = start_viewer();
    const screenshot shot = watch([](const screenshot &s) {
        const bars_found found = find_bars(s);
        return is_one_channel_or_mirror(found.bars) && found.bars[loudest(found.bars)].height > s.h / 10;
    });
    ASSERT_EQ(800, shot.w) << logs();
    ASSERT_EQ(600, shot.h);
    const bars_found found = find_bars(shot);
    ASSERT_TRUE(is_one_channel_or_mirror(found.bars)) << found.bars.size() << " bars\n" << logs();

    const bar &tallest = found.bars[loudest(found.bars)];
    EXPECT_GT(tallest.height, shot.h / 10);
    EXPECT_TRUE(is_coloured(shot.at(tallest.centre(), found.floor_y - tallest.height / 3)));
    // Background elsewhere: between the bars, and above each bar but for
    // one cap of a few rows (falling, or resting on the bar).
    const int bars_top = shot.h * 27 / 100; // the waveform is drawn above this row
    for (const bar &b : found.bars) {
        int above = 0;
        for (int y = found.floor_y - b.height; y > bars_top; --y) {
            above += !shot.is_background(b.centre(), y);
            EXPECT_TRUE(shot.is_background(b.x1, y)) << "between bars, row " << y;
        }
        EXPECT_LE(above, 8) << "above the bar at x " << b.x0;
    }
    // The waveform: a line across the top of the window.
    int drawn_columns = 0;
    for (int x = 0; x < shot.w; ++x)
        for (int y = 0; y < shot.h / 3; ++y)
            if (!shot.is_background(x, y)) {
                ++drawn_columns;
                break;
            }
    EXPECT_GT(drawn_columns, shot.w * 3 / 4);
}

TEST_F(EndToEnd, ToneLightsTheBandThatHoldsIt)
{
    // Ten seconds of a 1 kHz sine, raw PCM as quillet reads by default:
    // signed 16-bit little-endian, 44100 Hz, two channels.
    const double pi = std::acos(-1.0);
    std::string pcm;
    for (int i = 0; i < 44100 * 10; ++i) {
        const auto v = static_cast<int16_t>(12000 * std::sin(2 * pi * 1000 * i / 44100.0));
        for (int channel = 0; channel < 2; ++channel) {
            pcm += static_cast<char>(v & 0xff);
            pcm += static_cast<char>((v >> 8) & 0xff);
        }
    }
    write_file(dir.file("tone.raw"), pcm);
    // The band of quillet's default table that holds 1 kHz.
    int tone_band = -1;
    std::istringstream table(run_process({QUILLET_BIN, "--print-bands"}).out);
    for (std::string line; std::getline(table, line);) {
        int index = 0;
        double low = 0, high = 0;
        if (std::sscanf(line.c_str(), "%d %lf %lf", &index, &low, &high) == 3 && low <= 1000 &&
            1000 < high)
            tone_band = index;
    }
    ASSERT_GE(tone_band, 0);

    background_process quillet({QUILLET_BIN, "--silent", "--format=s16", "-f", fifo, dir.file("tone.raw")}, {},
                               dir.file("quillet.log"));
    auto viewer = start_viewer();
    const screenshot shot = watch([&](const screenshot &s) {
        const std::vector<bar> bars = find_bars(s).bars;
        return is_one_channel_or_mirror(bars) && std::abs(band_of(bars, loudest(bars)) - tone_band) <= 1 &&
               bars[loudest(bars)].height > s.h / 4;
    });
    const std::vector<bar> bars = find_bars(shot).bars;
    ASSERT_TRUE(is_one_channel_or_mirror(bars)) << bars.size() << " bars\n" << logs();
    const int peak = loudest(bars);
    EXPECT_NEAR(tone_band, band_of(bars, peak), 1);
    EXPECT_GT(bars[peak].height, shot.h / 4);
    // Far from the tone only the caps on the floor, or little more.
    for (int i = 0; i < int(bars.size()); ++i)
        if (std::abs(band_of(bars, i) - tone_band) > 12) {
            SCOPED_TRACE(i);
            EXPECT_LT(bars[i].height, bars[peak].height / 5);
        }
}

} // namespace
