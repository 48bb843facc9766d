#include "output/recording.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stop_signal.h"

void encode_rate_record(float frames_per_second, std::uint8_t *out)
{
    encode_tag(rate_tag, out);
    std::memcpy(out + sizeof rate_tag, &frames_per_second, 4);
}

stream_reader::stream_reader(int fd) : fd_(fd) {}

bool stream_reader::read_exact(std::uint8_t *out, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd_, out, size);
        if (n < 0 && errno == EINTR && !stop_requested())
            continue;
        if (n <= 0) {
            failed_read_ = n < 0;
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
        offset_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

stream_reader::record stream_reader::fail(const std::string &what)
{
    error_ = what + " at byte " + std::to_string(offset_);
    if (failed_read_)
        error_ += std::string(": ") + std::strerror(errno);
    return record::bad;
}

stream_reader::record stream_reader::next()
{
    std::uint8_t tag[tag_size];
    failed_read_ = false;
    const std::uint64_t start = offset_;
    if (!read_exact(tag, 1)) {
        if (failed_read_)
            return fail("cannot read");
        return record::end;
    }
    if (!read_exact(tag + 1, tag_size - 1))
        return fail("truncated record");
    if (is_tag(tag, closed_tag))
        return record::closed;
    if (is_tag(tag, rate_tag)) {
        std::memcpy(&frames_per_second_, tag + sizeof rate_tag, 4);
        return record::rate;
    }
    if (!is_tag(tag, begin_tag)) {
        offset_ = start;
        return fail("not a frame stream record");
    }
    std::uint8_t header[frame_header_size];
    if (!read_exact(header, sizeof header))
        return fail("truncated frame header");
    std::memcpy(&frame_.lead, header, 4);
    std::memcpy(&frame_.count, header + 4, 4);
    std::memcpy(&frame_.extra, header + 8, 4);
    if (frame_.count < 0 || frame_.count > max_count)
        return fail("frame with " + std::to_string(frame_.count) + " values");
    const auto count = static_cast<std::size_t>(frame_.count);
    frame_.bytes.resize(frame_size(count));
    std::memcpy(frame_.bytes.data(), tag, tag_size);
    std::memcpy(frame_.bytes.data() + tag_size, header, sizeof header);
    std::uint8_t *rest = frame_.bytes.data() + tag_size + frame_header_size;
    if (!read_exact(rest, 4 * count + tag_size))
        return fail("truncated frame");
    if (!is_tag(rest + 4 * count, end_tag))
        return fail("frame without its end tag");
    frame_.values.resize(count);
    if (count > 0)
        std::memcpy(frame_.values.data(), rest, 4 * count);
    return record::frame;
}
