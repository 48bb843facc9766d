// Live capture of what the machine plays, through libpulse's asynchronous
// API: by default the monitor of the default sink, which PulseAudio and
// PipeWire's pulse server both provide. The server hands over fragments of
// a few milliseconds, which libpulse's own thread puts into a capture
// buffer as they arrive; the stream loop takes them from there, so the
// capture never waits for the frame clock nor the frame clock for it.
#ifndef QUILLET_PULSE_SOURCE_H
#define QUILLET_PULSE_SOURCE_H

#include <memory>
#include <string>

#include "audio_source.h"
#include "input/capture_buffer.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

inline constexpr char default_monitor[] = "@DEFAULT_MONITOR@";

class pulse_source : public audio_source {
public:
    // Connects to the server and starts recording from `device` (a source
    // name, or default_monitor) as 32-bit floats at `rate` and `channels`;
    // the server converts. The server is asked for fragments of
    // `fragment_frames`; the buffer keeps `buffer_frames`. Returns null with
    // the server's text in `error`.
    static std::unique_ptr<pulse_source> open(const std::string &device, int rate, int channels,
                                              std::size_t fragment_frames,
                                              std::size_t buffer_frames, std::string &error);
    ~pulse_source() override;

    // The captured audio in order, waiting for it to arrive.
    long read(float *out, std::size_t frames) override;
    bool live() const override { return true; }
    void skip_backlog() override { buffer_.skip_backlog(); }
    capture_buffer *capture() override { return &buffer_; }

private:
    pulse_source(int rate, int channels, std::size_t buffer_frames);

    static void on_context_state(pa_context *context, void *self);
    static void on_stream_state(pa_stream *stream, void *self);
    static void on_readable(pa_stream *stream, std::size_t bytes, void *self);

    pa_threaded_mainloop *mainloop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    capture_buffer buffer_;
};

#endif
