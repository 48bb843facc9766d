#include "screenshot.h"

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
