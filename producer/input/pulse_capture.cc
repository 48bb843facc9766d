#include "input/pulse_capture.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include "stop_signal.h"

pulse_capture::pulse_capture(int rate, int channels, std::size_t buffer_frames)
    : audio_source(rate, channels), buffer_(channels, buffer_frames)
{
}

pulse_capture::~pulse_capture()
{
    if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
}

void pulse_capture::on_readable(pa_stream *stream, std::size_t, void *self)
{
    auto *source = static_cast<pulse_capture *>(self);
    const std::size_t frame_bytes = static_cast<std::size_t>(source->channels()) * sizeof(float);
    for (;;) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return; // a failure shows in the stream's state
        // A gap in the capture comes without data: it stands for silence.
        source->buffer_.push(static_cast<const float *>(data), bytes / frame_bytes);
        pa_stream_drop(stream);
    }
}

bool pulse_capture::failed() const
{
    return !connection_->good() ||
           (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
}

int pulse_capture::iterate(int timeout_ms)
{
    int dispatched = 0;
    // A signal cuts the poll short (EINTR counts as nothing to do); the
    // caller then looks at the stop flag.
    pa_mainloop *mainloop = connection_->polled_mainloop();
    if (pa_mainloop_prepare(mainloop, timeout_ms * 1000) >= 0 && pa_mainloop_poll(mainloop) >= 0)
        dispatched = pa_mainloop_dispatch(mainloop);
    if (failed() || dispatched < 0) {
        buffer_.finish("PulseAudio: " + pulse_error_text(pa_context_errno(connection_->context())));
        return -1;
    }
    return dispatched;
}

std::unique_ptr<pulse_capture> pulse_capture::open(const std::string &device, int rate,
                                                 int channels, std::size_t fragment_frames,
                                                 std::size_t buffer_frames, std::string &error)
{
    std::unique_ptr<pulse_capture> source(new pulse_capture(rate, channels, buffer_frames));
    source->connection_ = pulse_connection::connect(device, error, pulse_connection::loop::polled);
    if (!source->connection_)
        return nullptr;
    const pulse_connection &connection = *source->connection_;
    const auto fail = [&] {
        error = connection.error_text();
        return nullptr;
    };

    pa_sample_spec format = {};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = static_cast<std::uint8_t>(channels);
    source->stream_ = pa_stream_new(connection.context(), "visualisation", &format, nullptr);
    if (!source->stream_)
        return fail();
    pa_stream_set_read_callback(source->stream_, on_readable, source.get());
    pa_buffer_attr buffering = {};
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.tlength = buffering.prebuf = buffering.minreq = static_cast<std::uint32_t>(-1);
    buffering.fragsize = static_cast<std::uint32_t>(fragment_frames * pa_frame_size(&format));
    // The server sizes its own buffering to the fragment: the audio then
    // leaves it a few milliseconds after it was played.
    if (pa_stream_connect_record(source->stream_, device.c_str(), &buffering,
                                 PA_STREAM_ADJUST_LATENCY) < 0)
        return fail();
    while (pa_stream_get_state(source->stream_) != PA_STREAM_READY) {
        if (source->failed())
            return fail();
        if (stop_requested()) {
            error = connection.labelled("stopped");
            return nullptr;
        }
        pa_mainloop_iterate(connection.polled_mainloop(), 1, nullptr);
    }
    return source;
}

void pulse_capture::poll_capture()
{
    // Every fragment that is there, without waiting for more; bounded, so a
    // flood cannot hold up the frame.
    for (int i = 0; i < 64 && iterate(0) > 0; ++i) {
    }
}

long pulse_capture::read(float *out, std::size_t frames)
{
    // The frames read in order: collect until there are enough.
    std::size_t done = 0;
    while (done < frames) {
        done += buffer_.read_available(out + done * static_cast<std::size_t>(channels()),
                                       frames - done);
        if (done == frames || stop_requested())
            break;
        if (iterate(50) < 0) {
            if (done > 0)
                break;
            error_ = buffer_.error();
            return -1;
        }
    }
    return static_cast<long>(done);
}

void pulse_capture::skip_backlog()
{
    poll_capture();
    buffer_.skip_backlog();
}
