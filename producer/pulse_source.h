// Live capture of what the machine plays, through libpulse-simple: by
// default the monitor of the default sink, which PulseAudio and PipeWire's
// pulse server both provide.
#ifndef QUILLET_PULSE_SOURCE_H
#define QUILLET_PULSE_SOURCE_H

#include <memory>
#include <string>

#include "audio_source.h"

struct pa_simple;

inline constexpr char default_monitor[] = "@DEFAULT_MONITOR@";

class pulse_source : public audio_source {
public:
    // Connects to the server and starts recording from `device` (a source
    // name, or default_monitor) as 32-bit floats at `rate` and `channels`;
    // the server converts. Fragments of `fragment_frames` keep the latency
    // near one frame. Returns null with the server's text in `error`.
    static std::unique_ptr<pulse_source> open(const std::string &device, int rate, int channels,
                                              std::size_t fragment_frames, std::string &error);

    long read(float *out, std::size_t frames) override;
    bool live() const override { return true; }
    void skip_backlog() override;

private:
    struct connection_free {
        void operator()(pa_simple *connection) const;
    };

    pulse_source(pa_simple *connection, int rate, int channels);

    std::unique_ptr<pa_simple, connection_free> connection_;
};

#endif
