// The video's picture of one frame: the plugin draws into the viewer's
// 800x600 16-bit screen (the kit's headless host), each 565 pixel becomes
// the 32-bit one SDL's present makes of it, the picture is scaled and
// placed exactly as full screen shows it (picture_scaler), with black bars
// where the shapes differ, and turned into the video's 4:2:0 BT.709 colour.
// The rows are shared out among a few threads. Start at video_picture::draw.
#ifndef TRELLION_VIDEO_PICTURE_H
#define TRELLION_VIDEO_PICTURE_H

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "picture_scaler.h"
#include "plugin_host.h"
#include "row_workers.h"

class video_picture {
public:
    // For `screen` (the host screen, 565) and a video of width x height,
    // both even.
    video_picture(SDL_Surface *screen, int width, int height);

    // Lets `plugin` draw the frame of `values`, `extra` of them bands.
    void draw(const hosted_plugin &plugin, const std::vector<float> &values, uint32_t extra);

    // Works out the video's picture from the screen: width x height pixels
    // of 32 bits, ARGB in the machine's order. Valid until the next call.
    const std::vector<uint32_t> &scale();

    // The picture scale() made as planar 4:2:0 (ffmpeg's yuv420p) in BT.709's
    // limited range: the luma plane, then the two chroma planes.
    const std::vector<uint8_t> &to_yuv();

    int width() const { return width_; }
    int height() const { return height_; }

private:
    SDL_Surface *screen_;
    int width_, height_;
    picture_rect placed_; // where the screen shows in the video
    row_workers workers_;
    int parts_;
    std::vector<picture_scaler> scalers_; // one for each part: a scaler keeps scratch rows
    std::vector<uint32_t> from_565_;      // every 565 pixel as SDL presents it
    std::vector<uint32_t> screen_pixels_, video_;
    std::vector<uint8_t> yuv_;

    // Rows [top, bottom) of a part of `rows` split in parts_ runs of pairs.
    void part_rows(int part, int rows, int &top, int &bottom) const;
};

#endif
