// Headerless PCM from a descriptor: signed 16-bit or 32-bit float samples,
// little-endian, interleaved, at a rate and channel count given by the user.
// Serves bytes already taken from the descriptor (while looking for a file
// header) before reading on.
#ifndef QUILLET_RAW_PCM_SOURCE_H
#define QUILLET_RAW_PCM_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "input/audio_source.h"

enum class sample_format { s16, f32 };

class raw_pcm_source : public audio_source {
public:
    // Reads from `fd`, which it closes at the end when `owns_fd`; `name`
    // is used in error texts.
    raw_pcm_source(int fd, bool owns_fd, std::string name, sample_format format, int rate,
                   int channels, std::vector<std::uint8_t> already_read = {});
    ~raw_pcm_source() override;

    // A trailing partial frame at the end of the input is dropped.
    long read(float *out, std::size_t frames) override;

private:
    int fd_;
    bool owns_fd_;
    std::string name_;
    sample_format format_;
    std::size_t frame_bytes_;
    std::vector<std::uint8_t> pending_; // bytes read but not converted yet
};

#endif
