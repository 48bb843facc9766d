// Start at read_record(): one tag record, and after a begin tag the whole
// frame up to its end tag. Every read goes through read_piecewise(), which
// completes records that a non-blocking pipe hands over in pieces.
#include "frame_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Tags are compared by their text and NUL; the bytes after the NUL are free.
bool is_tag(const unsigned char *record, const char *text)
{
    return std::memcmp(record, text, std::strlen(text) + 1) == 0;
}

long long monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

frame_stream::frame_stream(int fd, frame_sink sink, void *context, int piece_timeout_ms)
    : fd_(fd), sink_(sink), context_(context), piece_timeout_ms_(piece_timeout_ms)
{
}

long frame_stream::read_piecewise(void *buffer, size_t size, bool wait_for_first)
{
    // Nearly every read finds its record whole.
    const ssize_t n = read(fd_, buffer, size);
    if (n == static_cast<ssize_t>(size))
        return static_cast<long>(n);
    return complete_read(static_cast<unsigned char *>(buffer), size, n, wait_for_first);
}

long frame_stream::complete_read(unsigned char *bytes, size_t size, ssize_t n,
                                 bool wait_for_first)
{
    size_t got = 0;
    long long deadline = -1; // set when the first wait starts
    for (;;) {
        if (n > 0) {
            got += static_cast<size_t>(n);
            if (got == size)
                break;
            deadline = -1; // the next piece gets a full timeout of its own
        } else if (n == 0) {
            break; // end of file: no writer any more
        } else if (errno == EINTR) {
            // read again
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return got > 0 ? static_cast<long>(got) : -1;
        } else if (got == 0 && !wait_for_first) {
            return -1;
        } else {
            const long long now = monotonic_ms();
            if (deadline < 0)
                deadline = now + piece_timeout_ms_;
            if (now >= deadline)
                break;
            // Wakes on data and on hang-up; after a hang-up the read sees the end.
            pollfd readable = {fd_, POLLIN, 0};
            poll(&readable, 1, static_cast<int>(deadline - now));
        }
        n = read(fd_, bytes + got, size - got);
    }
    return static_cast<long>(got);
}

stream_record frame_stream::read_record()
{
    unsigned char tag[TAG_RECORD_SIZE];
    const long n = read_piecewise(tag, sizeof tag, false);
    if (n < 0) {
        read_error_code_ = errno;
        return errno == EAGAIN || errno == EWOULDBLOCK ? stream_record::no_data
                                                       : stream_record::read_error;
    }
    if (n == 0)
        return stream_record::end_of_file;
    if (n < TAG_RECORD_SIZE)
        return stream_record::passed_over;
    if (is_tag(tag, "[CLOSED]"))
        return stream_record::closed;
    if (!is_tag(tag, "[DATA BEGIN]"))
        return stream_record::passed_over;

    const bool complete = read_frame();
    skip_to_end_tag();
    return complete ? stream_record::frame : stream_record::broken_frame;
}

bool frame_stream::read_frame()
{
    // Three reads of one word each, all of them made whatever the first
    // ones returned.
    uint32_t header[3] = {0, 0, 0};
    long header_bytes = 0;
    for (uint32_t &word : header) {
        const long n = read_piecewise(&word, sizeof word, true);
        if (n > 0)
            header_bytes += n;
    }
    if (header_bytes != static_cast<long>(sizeof header))
        return false; // a short header is dropped without a message

    frame complete{header[0], static_cast<int32_t>(header[1]), nullptr, header[2]};
    if (complete.count < 0 || complete.count > MAX_FRAME_VALUES) {
        std::fprintf(stderr, "Dropped a frame announcing %d values: the count is out of range\n",
                     complete.count);
        return false;
    }
    if (!make_room(complete.count)) {
        std::fprintf(stderr, "Dropped a frame announcing %d values: out of memory\n",
                     complete.count);
        return false;
    }
    const long expected = static_cast<long>(complete.count) * 4;
    if (expected > 0) {
        const long n = read_piecewise(values_.get(), static_cast<size_t>(expected), true);
        if (n != expected) {
            std::fprintf(stderr, "We was supposed to read %d bytes, but %d was read\n",
                         static_cast<int>(expected), static_cast<int>(n));
            return false;
        }
    }
    complete.values = values_.get();
    if (sink_)
        sink_(context_, complete);
    return true;
}

bool frame_stream::make_room(int32_t count)
{
    if (values_ && count <= capacity_)
        return true;
    // The old values need not survive: every frame reads its own.
    const int32_t capacity = count > 0 ? count : 1;
    void *grown = std::calloc(static_cast<size_t>(capacity), sizeof(uint32_t));
    if (!grown)
        return false;
    values_.reset(static_cast<uint32_t *>(grown));
    capacity_ = capacity;
    return true;
}

void frame_stream::skip_to_end_tag()
{
    // The search advances in whole records from wherever the frame's reads
    // stopped, so after a broken frame it meets an end tag only in step.
    unsigned char record[TAG_RECORD_SIZE];
    for (;;) {
        const long n = read_piecewise(record, sizeof record, true);
        if (n < TAG_RECORD_SIZE || is_tag(record, "[DATA END]"))
            return;
    }
}
