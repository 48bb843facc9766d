#include "pulse_source.h"

#include <pulse/error.h>
#include <pulse/thread-mainloop.h>
#include <pulse/context.h>
#include <pulse/stream.h>

#include <csignal>

pulse_source::pulse_source(int rate, int channels, std::size_t buffer_frames)
    : audio_source(rate, channels), buffer_(channels, buffer_frames)
{
}

pulse_source::~pulse_source()
{
    if (!mainloop_)
        return;
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void pulse_source::on_context_state(pa_context *context, void *self)
{
    auto *source = static_cast<pulse_source *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        source->buffer_.finish(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context)));
    pa_threaded_mainloop_signal(source->mainloop_, 0);
}

void pulse_source::on_stream_state(pa_stream *stream, void *self)
{
    auto *source = static_cast<pulse_source *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        source->buffer_.finish(std::string("PulseAudio: ") +
                               pa_strerror(pa_context_errno(source->context_)));
    pa_threaded_mainloop_signal(source->mainloop_, 0);
}

void pulse_source::on_readable(pa_stream *stream, std::size_t, void *self)
{
    auto *source = static_cast<pulse_source *>(self);
    const std::size_t frame_bytes = static_cast<std::size_t>(source->channels()) * sizeof(float);
    for (;;) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            source->buffer_.finish(std::string("PulseAudio: ") +
                                   pa_strerror(pa_context_errno(source->context_)));
            return;
        }
        if (bytes == 0)
            return; // nothing more for now
        // A gap in the capture comes without data: it stands for silence.
        source->buffer_.push(static_cast<const float *>(data), bytes / frame_bytes);
        pa_stream_drop(stream);
    }
}

std::unique_ptr<pulse_source> pulse_source::open(const std::string &device, int rate,
                                                 int channels, std::size_t fragment_frames,
                                                 std::size_t buffer_frames, std::string &error)
{
    std::unique_ptr<pulse_source> source(new pulse_source(rate, channels, buffer_frames));
    const auto fail = [&](const char *what) {
        const int code = source->context_ ? pa_context_errno(source->context_) : PA_ERR_INTERNAL;
        error = "PulseAudio (" + device + "): " + (what ? what : pa_strerror(code));
        return nullptr;
    };
    source->mainloop_ = pa_threaded_mainloop_new();
    if (!source->mainloop_)
        return fail("cannot make a main loop");
    source->context_ = pa_context_new(pa_threaded_mainloop_get_api(source->mainloop_), "quillet");
    if (!source->context_)
        return fail("cannot make a context");
    pa_context_set_state_callback(source->context_, on_context_state, source.get());
    if (pa_context_connect(source->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return fail(nullptr);

    // libpulse's thread inherits the signal mask: SIGINT and SIGTERM must
    // reach the main thread, whose sleeps they cut short.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int started = pa_threaded_mainloop_start(source->mainloop_);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started < 0)
        return fail("cannot start the main loop");

    pa_threaded_mainloop_lock(source->mainloop_);
    const auto unlock_and_fail = [&](const char *what) {
        pa_threaded_mainloop_unlock(source->mainloop_);
        return fail(what);
    };
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(source->context_);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return unlock_and_fail(nullptr);
        pa_threaded_mainloop_wait(source->mainloop_);
    }

    pa_sample_spec format = {};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = static_cast<std::uint8_t>(channels);
    source->stream_ = pa_stream_new(source->context_, "visualisation", &format, nullptr);
    if (!source->stream_)
        return unlock_and_fail(nullptr);
    pa_stream_set_state_callback(source->stream_, on_stream_state, source.get());
    pa_stream_set_read_callback(source->stream_, on_readable, source.get());
    pa_buffer_attr buffering = {};
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.tlength = buffering.prebuf = buffering.minreq = static_cast<std::uint32_t>(-1);
    buffering.fragsize = static_cast<std::uint32_t>(fragment_frames * pa_frame_size(&format));
    // The server sizes its own buffering to the fragment: the audio then
    // leaves it a few milliseconds after it was played.
    if (pa_stream_connect_record(source->stream_, device.c_str(), &buffering,
                                 PA_STREAM_ADJUST_LATENCY) < 0)
        return unlock_and_fail(nullptr);
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(source->stream_);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return unlock_and_fail(nullptr);
        pa_threaded_mainloop_wait(source->mainloop_);
    }
    pa_threaded_mainloop_unlock(source->mainloop_);
    return source;
}

long pulse_source::read(float *out, std::size_t frames)
{
    const long n = buffer_.read(out, frames);
    if (n < 0)
        error_ = buffer_.error();
    return n;
}
