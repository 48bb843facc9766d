// Reads a source that delivers audio in real time, such as a player's pipe
// on standard input, on a thread of its own into a capture buffer. The pipe
// then never fills up behind the frames (a full pipe is a backlog of a
// third of a second), and the stream loop takes the newest audio at each
// frame, as it does from live capture.
#ifndef QUILLET_LIVE_READER_H
#define QUILLET_LIVE_READER_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "input/audio_source.h"
#include "input/capture_buffer.h"

class live_reader : public audio_source {
public:
    // Starts reading `source` in pieces of at most `chunk_frames`; the
    // buffer keeps `buffer_frames`. Returns null with `error` filled when
    // the thread cannot start.
    static std::unique_ptr<live_reader> start(std::unique_ptr<audio_source> source,
                                              std::size_t chunk_frames, std::size_t buffer_frames,
                                              std::string &error);
    // A thread still waiting for input is left to end with the process.
    ~live_reader() override;

    long read(float *out, std::size_t frames) override;
    bool live() const override { return true; }
    void skip_backlog() override { shared_->buffer.skip_backlog(); }
    capture_buffer *capture() override { return &shared_->buffer; }

private:
    // What the thread uses, kept alive by it as long as it runs.
    struct shared_state {
        shared_state(std::unique_ptr<audio_source> s, std::size_t buffer_frames)
            : source(std::move(s)), buffer(source->channels(), buffer_frames)
        {
        }
        std::unique_ptr<audio_source> source;
        capture_buffer buffer;
        std::atomic<bool> done{false};
    };

    live_reader(std::shared_ptr<shared_state> shared);

    std::shared_ptr<shared_state> shared_;
    std::thread thread_;
};

#endif
