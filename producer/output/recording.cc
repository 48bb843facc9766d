#include "output/recording.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stop_signal.h"

void encode_rate_record(float frames_per_second, std::uint8_t *out)
{
    trellion_write_tag(out, TRELLION_TAG_RATE);
    std::memcpy(out + sizeof TRELLION_TAG_RATE, &frames_per_second, 4);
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
    std::uint8_t tag[TRELLION_TAG_SIZE];
    failed_read_ = false;
    const std::uint64_t start = offset_;
    if (!read_exact(tag, 1)) {
        if (failed_read_)
            return fail("cannot read");
        return record::end;
    }
    if (!read_exact(tag + 1, TRELLION_TAG_SIZE - 1))
        return fail("truncated record");
    if (trellion_is_tag(tag, TRELLION_TAG_CLOSED))
        return record::closed;
    if (trellion_is_tag(tag, TRELLION_TAG_RATE)) {
        std::memcpy(&frames_per_second_, tag + sizeof TRELLION_TAG_RATE, 4);
        return record::rate;
    }
    if (!trellion_is_tag(tag, TRELLION_TAG_BEGIN)) {
        offset_ = start;
        return fail("not a frame stream record");
    }
    std::uint8_t header[TRELLION_HEADER_SIZE];
    if (!read_exact(header, sizeof header))
        return fail("truncated frame header");
    std::memcpy(&frame_.lead, header, 4);
    std::memcpy(&frame_.count, header + 4, 4);
    std::memcpy(&frame_.extra, header + 8, 4);
    if (frame_.count < 0 || frame_.count > TRELLION_RECORDING_MAX_VALUES)
        return fail("frame with " + std::to_string(frame_.count) + " values");
    const auto count = static_cast<std::size_t>(frame_.count);
    frame_.bytes.resize(trellion_frame_size(count));
    std::memcpy(frame_.bytes.data(), tag, TRELLION_TAG_SIZE);
    std::memcpy(frame_.bytes.data() + TRELLION_TAG_SIZE, header, sizeof header);
    std::uint8_t *rest = frame_.bytes.data() + TRELLION_VALUES_OFFSET;
    if (!read_exact(rest, 4 * count + TRELLION_TAG_SIZE))
        return fail("truncated frame");
    if (!trellion_is_tag(rest + 4 * count, TRELLION_TAG_END))
        return fail("frame without its end tag");
    frame_.values.resize(count);
    if (count > 0)
        std::memcpy(frame_.values.data(), rest, 4 * count);
    return record::frame;
}
