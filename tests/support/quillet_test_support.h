// Helpers for quillet's tests: test signals, audio files written with
// libsndfile and reading frame streams back (from FIFOs opened with the
// kit's open_fifo_reader).
#ifndef QUILLET_TEST_SUPPORT_H
#define QUILLET_TEST_SUPPORT_H

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analyser.h"
#include "open_fifo_reader.h"
#include "output/recording.h"

namespace quillet_test {

// Interleaved samples: a sine of `hz` at `amplitude` on every channel.
inline std::vector<float> tone(double hz, double amplitude, double seconds, int rate,
                               int channels = 2)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(amplitude *
                                   std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate));
    return out;
}

// Writes interleaved samples as an audio file; `format` is libsndfile's,
// e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline void write_audio_file(const std::string &path, const std::vector<float> &samples, int rate,
                             int channels, int format)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

// Raw little-endian signed 16-bit PCM.
inline std::string s16_bytes(const std::vector<float> &samples)
{
    std::string out;
    for (float s : samples) {
        const auto v = static_cast<std::int16_t>(std::lround(s * 32767.0f));
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return out;
}

// The records of a stream until "[CLOSED]", the end, or a bad record.
struct stream_contents {
    std::vector<recorded_frame> frames;
    bool rate_record = false;
    float frames_per_second = 0;
    bool closed = false;      // ended with "[CLOSED]"
    std::string error;        // a bad record, if any
};

inline stream_contents read_stream(int fd, std::size_t max_frames = SIZE_MAX)
{
    stream_contents out;
    stream_reader reader(fd);
    while (out.frames.size() < max_frames) {
        switch (reader.next()) {
        case stream_reader::record::frame:
            out.frames.push_back(reader.frame());
            continue;
        case stream_reader::record::rate:
            out.rate_record = true;
            out.frames_per_second = reader.frames_per_second();
            continue;
        case stream_reader::record::closed:
            out.closed = true;
            return out;
        case stream_reader::record::bad:
            out.error = reader.error();
            return out;
        case stream_reader::record::end:
            return out;
        }
    }
    return out;
}

inline stream_contents read_recording(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    stream_contents out = read_stream(fd);
    close(fd);
    return out;
}

// The band with the largest value among values[0..bands).
inline int loudest_band(const std::vector<float> &values, int bands)
{
    int best = 0;
    for (int b = 1; b < bands; ++b)
        if (values[static_cast<std::size_t>(b)] > values[static_cast<std::size_t>(best)])
            best = b;
    return best;
}

// Feeds interleaved audio to the analysis frame by frame, as quillet does
// with a file; returns every frame's analysis.
inline std::vector<analysed_frame> analyse_frames(analyser &analysis, const std::vector<float> &audio,
                                                  int channels)
{
    std::vector<analysed_frame> frames;
    const std::size_t total = audio.size() / static_cast<std::size_t>(channels);
    for (std::size_t done = 0;;) {
        const std::size_t hop = analysis.next_hop();
        if (done + hop > total)
            return frames;
        analysis.add(audio.data() + done * static_cast<std::size_t>(channels), hop);
        frames.push_back(analysis.analyse());
        done += hop;
    }
}

// The band that holds `hz` with the default settings at `rate`.
inline int default_band_of(double hz, int rate = 44100)
{
    analysis_settings settings;
    settings.rate = rate;
    return make_band_layout(settings).band_of(hz);
}

// What a reader of a live stream finds when it comes back from a stall:
// the bytes that were waiting for it, and the frames it read then.
struct after_stall {
    int waiting_bytes = 0;
    std::vector<recorded_frame> frames;
};

// Stops reading `fd` for `stall`, runs `meanwhile` a third of the way
// in, then reads `frames` frames.
inline after_stall stall_reader(int fd, std::chrono::milliseconds stall,
                                const std::function<void()> &meanwhile, std::size_t frames)
{
    std::this_thread::sleep_for(stall / 3);
    meanwhile();
    std::this_thread::sleep_for(stall - stall / 3);
    after_stall out;
    ioctl(fd, FIONREAD, &out.waiting_bytes);
    out.frames = read_stream(fd, frames).frames;
    return out;
}

} // namespace quillet_test

#endif
