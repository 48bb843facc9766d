// Live capture of what the machine plays, through libpulse's asynchronous
// API on a polled pulse_connection: by default the monitor of the default
// sink, which PulseAudio and PipeWire's pulse server both provide. The
// server sends fragments of a few milliseconds as they are captured; they
// wait in the connection until the stream loop collects them
// (poll_capture) at its next frame, so the frame holds audio at most a
// fragment old without a thread of its own waking for every fragment.
#ifndef QUILLET_PULSE_CAPTURE_H
#define QUILLET_PULSE_CAPTURE_H

#include <memory>
#include <string>

#include "input/audio_source.h"
#include "input/capture_buffer.h"

#include "input/pulse_connection.h"

struct pa_stream;

inline constexpr char default_monitor[] = "@DEFAULT_MONITOR@";

class pulse_capture : public audio_source {
public:
    // Connects to the server and starts recording from `device` (a source
    // name, or default_monitor) as 32-bit floats at `rate` and `channels`;
    // the server converts. The server is asked for fragments of
    // `fragment_frames`; the buffer keeps `buffer_frames`. Returns null with
    // the server's text in `error`.
    static std::unique_ptr<pulse_capture> open(const std::string &device, int rate, int channels,
                                              std::size_t fragment_frames,
                                              std::size_t buffer_frames, std::string &error);
    ~pulse_capture() override;
    pulse_capture(const pulse_capture &) = delete;
    pulse_capture &operator=(const pulse_capture &) = delete;

    // The captured audio in order, waiting for it to arrive.
    long read(float *out, std::size_t frames) override;
    bool live() const override { return true; }
    void skip_backlog() override;
    capture_buffer *capture() override { return &buffer_; }
    void poll_capture() override;

private:
    pulse_capture(int rate, int channels, std::size_t buffer_frames);

    // Runs the main loop once, waiting at most `timeout_ms` (0: not at
    // all) for the server. Returns the events handled, or -1 once the
    // connection or the stream failed (the buffer is then finished).
    int iterate(int timeout_ms);
    bool failed() const;

    static void on_readable(pa_stream *stream, std::size_t bytes, void *self);

    std::unique_ptr<pulse_connection> connection_;
    pa_stream *stream_ = nullptr;
    capture_buffer buffer_;
};

#endif
