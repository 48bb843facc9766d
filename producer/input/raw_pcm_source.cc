#include "input/raw_pcm_source.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "stop_signal.h"

raw_pcm_source::raw_pcm_source(int fd, bool owns_fd, std::string name, sample_format format,
                               int rate, int channels, std::vector<std::uint8_t> already_read)
    : audio_source(rate, channels),
      fd_(fd),
      owns_fd_(owns_fd),
      name_(std::move(name)),
      format_(format),
      frame_bytes_(static_cast<std::size_t>(channels) * (format == sample_format::s16 ? 2 : 4)),
      pending_(std::move(already_read))
{
}

raw_pcm_source::~raw_pcm_source()
{
    if (owns_fd_ && fd_ >= 0)
        close(fd_);
}

long raw_pcm_source::read(float *out, std::size_t frames)
{
    const std::size_t wanted = frames * frame_bytes_;
    while (pending_.size() < frame_bytes_) {
        const std::size_t had = pending_.size();
        pending_.resize(wanted);
        const ssize_t n = ::read(fd_, pending_.data() + had, wanted - had);
        pending_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 && errno == EINTR && !stop_requested())
            continue;
        if (n < 0 && errno != EINTR) {
            error_ = name_ + ": " + std::strerror(errno);
            return -1;
        }
        if (n <= 0)
            return 0;
    }
    const std::size_t count = std::min(frames, pending_.size() / frame_bytes_);
    const std::size_t samples = count * static_cast<std::size_t>(channels());
    const std::uint8_t *p = pending_.data();
    for (std::size_t i = 0; i < samples; ++i) {
        if (format_ == sample_format::s16) {
            const auto value = static_cast<std::int16_t>(p[0] | p[1] << 8);
            out[i] = static_cast<float>(value) / 32768.0f;
            p += 2;
        } else {
            const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                       static_cast<std::uint32_t>(p[2]) << 16 |
                                       static_cast<std::uint32_t>(p[3]) << 24;
            out[i] = std::bit_cast<float>(bits);
            p += 4;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(count * frame_bytes_));
    return static_cast<long>(count);
}
