#include "screenshot.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "test_support.h"

bool screenshot::is_background(int x, int y) const
{
    return std::memcmp(at(x, y), at(0, 0), 3) == 0;
}

screenshot take_screenshot(const std::string &display, const std::string &file,
                           const std::string &window)
{
    screenshot shot;
    const process_result r = run_process(
        {"/usr/bin/env", "import", "-display", display, "-window", window, "-depth", "8", file});
    if (r.status != 0)
        return shot;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> shot.w >> shot.h >> max;
    in.get();
    if (magic != "P6" || max != 255 || shot.w <= 0 || shot.h <= 0)
        return {};
    shot.rgb.resize(static_cast<size_t>(shot.w) * shot.h * 3);
    in.read(reinterpret_cast<char *>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    return in ? shot : screenshot{};
}

namespace {

// Runs of at least 4 columns of colour in row y: bars, not the thinner
// strokes of the axis labels under them.
std::vector<bar> runs_in_row(const screenshot &shot, int y)
{
    std::vector<bar> runs;
    for (int x = 0; x < shot.w; ++x) {
        if (shot.is_background(x, y))
            continue;
        bar b{x, x, 0};
        while (x < shot.w && !shot.is_background(x, y))
            ++x;
        b.x1 = x;
        if (b.x1 - b.x0 >= 4)
            runs.push_back(b);
    }
    return runs;
}

} // namespace

bars_found find_bars(const screenshot &shot)
{
    bars_found found;
    for (int y = shot.h - 1; y >= shot.h / 2 && found.floor_y < 0; --y) {
        std::vector<bar> runs = runs_in_row(shot, y);
        if (runs.size() >= 32) {
            found.floor_y = y;
            found.bars = runs;
        }
    }
    for (bar &b : found.bars)
        while (found.floor_y - b.height >= 0 && !shot.is_background(b.centre(), found.floor_y - b.height))
            ++b.height;
    return found;
}

int band_of(const std::vector<bar> &bars, int i)
{
    if (bars.size() != 128)
        return i;
    return i < 64 ? 63 - i : i - 64;
}

bool is_one_channel_or_mirror(const std::vector<bar> &bars)
{
    return bars.size() == 64 || bars.size() == 128;
}

int loudest(const std::vector<bar> &bars)
{
    return static_cast<int>(std::max_element(bars.begin(), bars.end(), [](const bar &a, const bar &b) {
                                return a.height < b.height;
                            }) - bars.begin());
}
