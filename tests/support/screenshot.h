// Screenshots of an X display (Xvfb in the tests), read back as RGB bytes.
#ifndef TRELLION_SCREENSHOT_H
#define TRELLION_SCREENSHOT_H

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
// ImageMagick's import as a binary PPM in `file`, read back; empty on failure.
screenshot take_screenshot(const std::string &display, const std::string &file,
                           const std::string &window = "root");

#endif
