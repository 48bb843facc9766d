#include "pulse_source.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "stop_signal.h"

void pulse_source::connection_free::operator()(pa_simple *connection) const
{
    pa_simple_free(connection);
}

pulse_source::pulse_source(pa_simple *connection, int rate, int channels)
    : audio_source(rate, channels), connection_(connection)
{
}

std::unique_ptr<pulse_source> pulse_source::open(const std::string &device, int rate,
                                                 int channels, std::size_t fragment_frames,
                                                 std::string &error)
{
    pa_sample_spec spec = {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(rate);
    spec.channels = static_cast<std::uint8_t>(channels);
    pa_buffer_attr buffering = {};
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.fragsize = static_cast<std::uint32_t>(fragment_frames * pa_frame_size(&spec));
    int code = 0;
    pa_simple *connection =
        pa_simple_new(nullptr, "quillet", PA_STREAM_RECORD, device.c_str(), "visualisation",
                      &spec, nullptr, &buffering, &code);
    if (!connection) {
        error = "PulseAudio (" + device + "): " + pa_strerror(code);
        return nullptr;
    }
    return std::unique_ptr<pulse_source>(new pulse_source(connection, rate, channels));
}

long pulse_source::read(float *out, std::size_t frames)
{
    if (stop_requested())
        return 0;
    int code = 0;
    const std::size_t bytes = frames * static_cast<std::size_t>(channels()) * sizeof(float);
    if (pa_simple_read(connection_.get(), out, bytes, &code) < 0) {
        error_ = std::string("PulseAudio: ") + pa_strerror(code);
        return -1;
    }
    return static_cast<long>(frames);
}

void pulse_source::skip_backlog()
{
    pa_simple_flush(connection_.get(), nullptr);
}
