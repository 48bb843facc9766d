// Turns frames into the video's pictures and hands them to ffmpeg on a
// thread of its own, so that the next frame is analysed and drawn while the
// last one is converted and goes through the pipe: two buffers of what was
// drawn, one being filled, one being converted. Start at frame_writer::buffer.
#ifndef TRELLION_FRAME_WRITER_H
#define TRELLION_FRAME_WRITER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg_process.h"

class frame_writer {
public:
    // Turns a buffer of what was drawn into a picture of the video.
    using converter = std::function<void(const std::vector<uint8_t> &drawn, std::vector<uint8_t> &picture)>;

    // Buffers of `drawn_size` bytes, converted by `convert` (on the
    // writer's thread) into pictures of `picture_size` bytes for `encoder`,
    // which must outlive the writer.
    frame_writer(ffmpeg_process &encoder, std::size_t drawn_size, std::size_t picture_size, converter convert);
    ~frame_writer(); // waits for the frame being written
    frame_writer(const frame_writer &) = delete;
    frame_writer &operator=(const frame_writer &) = delete;

    // The buffer to fill with the next frame.
    std::vector<uint8_t> &buffer() { return buffers_[filling_]; }

    // Sends the filled buffer once the frame before it is written. Returns
    // ffmpeg_process::write's result for the frame before (0 while all is
    // well).
    int send();

    // Waits for the last frame; returns the first failure, or 0.
    int flush();

    // Seconds spent converting, so far.
    double converting_seconds();

private:
    void write_frames();

    ffmpeg_process &encoder_;
    converter convert_;
    std::vector<uint8_t> buffers_[2];
    std::vector<uint8_t> picture_; // the writer thread's own
    double converting_seconds_ = 0;
    int filling_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int queued_ = -1; // the buffer waiting to be written, or -1
    bool busy_ = false, ending_ = false;
    int result_ = 0;
    std::thread thread_;
};

#endif
