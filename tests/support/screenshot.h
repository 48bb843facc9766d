// Pictures of a virtual display for the tests that look at the window: a
// screenshot of the whole screen, and the bars stavelet draws found in it.
#ifndef TRELLION_TEST_SCREENSHOT_H
#define TRELLION_TEST_SCREENSHOT_H

#include <string>
#include <vector>

struct screenshot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb; // rows top to bottom, 3 bytes a pixel

    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
    bool is_background(int x, int y) const;
    bool operator==(const screenshot &) const = default;
};

// The whole screen of `display` (or the window `window`, an X id) through
// ImageMagick's import as a binary PPM in `file`, read back; empty (w == 0)
// on failure.
screenshot take_screenshot(const std::string &display, const std::string &file,
                           const std::string &window = "root");

struct bar {
    int x0, x1, height; // columns [x0, x1); rows drawn above the floor
    int centre() const { return (x0 + x1) / 2; }
};

struct bars_found {
    int floor_y = -1; // the lowest row crossed by many bars
    std::vector<bar> bars;
};

// The bars on the lowest row of the lower half of the screen that at least
// 32 runs of 4 or more drawn columns cross (so axis labels below them do not
// count), each with its height measured at its centre.
bars_found find_bars(const screenshot &shot);

// The band bar i shows: 64 bars are the bands from low to high; 128 are the
// stereo mirror, each channel's low bands in the middle.
int band_of(const std::vector<bar> &bars, int i);

// Whether the bars are one channel's 64 bands or the 128 of the mirror.
bool is_one_channel_or_mirror(const std::vector<bar> &bars);

// The index of the tallest bar; bars must not be empty.
int loudest(const std::vector<bar> &bars);

#endif
