#include "frame_writer.h"

#include <chrono>

frame_writer::frame_writer(ffmpeg_process &encoder, std::size_t drawn_size, std::size_t picture_size,
                           converter convert)
    : encoder_(encoder), convert_(std::move(convert)),
      buffers_{std::vector<uint8_t>(drawn_size), std::vector<uint8_t>(drawn_size)}, picture_(picture_size),
      thread_([this] { write_frames(); })
{
}

frame_writer::~frame_writer()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

int frame_writer::send()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < 0 && !busy_; });
    if (result_ != 0)
        return result_;
    queued_ = filling_;
    filling_ = 1 - filling_;
    lock.unlock();
    changed_.notify_all();
    return 0;
}

int frame_writer::flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < 0 && !busy_; });
    return result_;
}

double frame_writer::converting_seconds()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return converting_seconds_;
}

void frame_writer::write_frames()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || queued_ >= 0; });
        if (queued_ < 0)
            return; // ending, with nothing left to write
        const int index = queued_;
        queued_ = -1;
        busy_ = true;
        const bool failed = result_ != 0;
        lock.unlock();
        // After a failure the frames are dropped: ffmpeg has stopped reading.
        int written = 0;
        double took = 0;
        if (!failed) {
            const auto start = std::chrono::steady_clock::now();
            convert_(buffers_[index], picture_);
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            written = encoder_.write(picture_.data(), picture_.size());
        }
        lock.lock();
        converting_seconds_ += took;
        busy_ = false;
        if (result_ == 0)
            result_ = written;
        changed_.notify_all();
    }
}
