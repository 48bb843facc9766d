// Start at read_record(): a small state machine over the phases of a record
// (tag, header, values, end tag search) that can stop between any two reads
// and take up there at the next call. Every read goes through advance(),
// which completes records that a non-blocking pipe hands over in pieces.
#include "frame_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

frame_stream::frame_stream(int fd, frame_sink sink, void *context, int piece_timeout_ms,
                           int record_timeout_ms)
    : fd_(fd), sink_(sink), context_(context), piece_timeout_ms_(piece_timeout_ms),
      record_timeout_ms_(record_timeout_ms)
{
}

bool frame_stream::budget_spent(long long now)
{
    // The clock is read only once something takes time: nearly every
    // record is read whole at the first attempt.
    if (call_started_ms_ < 0)
        call_started_ms_ = now;
    return now - call_started_ms_ >= budget_ms_;
}

bool frame_stream::advance(void *buffer, size_t size, bool wait_for_first)
{
    auto *bytes = static_cast<unsigned char *>(buffer);
    if (!read_.active)
        read_ = {true, 0, 0, -1, -1};
    for (;;) {
        const ssize_t n = read(fd_, bytes + read_.got, size - read_.got);
        if (n > 0) {
            read_.got += static_cast<size_t>(n);
            if (read_.got == size)
                break;
            read_.piece_deadline = -1; // the next piece gets a full timeout of its own
            const long long now = monotonic_ms();
            if (read_.record_deadline < 0)
                read_.record_deadline = now + record_timeout_ms_;
            if (now >= read_.record_deadline)
                break;
            if (budget_spent(now))
                return false;
            continue; // more may be there already
        }
        if (n == 0)
            break; // end of file: no writer any more
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (read_.got == 0)
                read_.error = errno;
            break;
        }
        if (read_.got == 0 && !wait_for_first) {
            read_.error = errno;
            break;
        }
        const long long now = monotonic_ms();
        if (read_.piece_deadline < 0)
            read_.piece_deadline = now + piece_timeout_ms_;
        if (read_.record_deadline < 0)
            read_.record_deadline = now + record_timeout_ms_;
        const long long deadline = std::min(read_.piece_deadline, read_.record_deadline);
        if (now >= deadline)
            break; // cut short
        if (budget_spent(now))
            return false;
        // Wakes on data and on hang-up; after a hang-up the read sees the end.
        pollfd readable = {fd_, POLLIN, 0};
        poll(&readable, 1, static_cast<int>(std::min(deadline, call_started_ms_ + budget_ms_) - now));
    }
    read_.active = false;
    return true;
}

long frame_stream::read_result() const
{
    return read_.got == 0 && read_.error != 0 ? -1 : static_cast<long>(read_.got);
}

stream_record frame_stream::read_record(int budget_ms)
{
    budget_ms_ = budget_ms;
    call_started_ms_ = -1;
    for (;;) {
        switch (phase_) {
        case phase::tag: {
            if (!advance(record_, sizeof record_, false))
                return stream_record::in_progress;
            const long n = read_result();
            if (n < 0) {
                read_error_code_ = read_.error;
                return read_.error == EAGAIN || read_.error == EWOULDBLOCK
                           ? stream_record::no_data
                           : stream_record::read_error;
            }
            if (n == 0)
                return stream_record::end_of_file;
            if (n < static_cast<long>(TRELLION_TAG_SIZE))
                return stream_record::passed_over;
            if (trellion_is_tag(record_, TRELLION_TAG_CLOSED))
                return stream_record::closed;
            if (!trellion_is_tag(record_, TRELLION_TAG_BEGIN))
                return stream_record::passed_over;
            phase_ = phase::header;
            std::fill(std::begin(header_), std::end(header_), 0u);
            header_word_ = 0;
            header_bytes_ = 0;
            frame_delivered_ = false;
            break;
        }
        case phase::header:
            // Three reads of one word each, all of them made whatever the
            // first ones returned.
            while (header_word_ < 3) {
                if (!advance(&header_[header_word_], sizeof header_[0], true))
                    return stream_record::in_progress;
                header_bytes_ += std::max(read_result(), 0L);
                ++header_word_;
            }
            phase_ = phase::end_search;
            if (header_bytes_ == static_cast<long>(sizeof header_))
                start_values(); // a short header is dropped without a message
            break;
        case phase::values: {
            const long expected = static_cast<long>(static_cast<int32_t>(header_[1])) * 4;
            if (!advance(values_.get(), static_cast<size_t>(expected), true))
                return stream_record::in_progress;
            const long n = read_result();
            phase_ = phase::end_search;
            if (n != expected) {
                std::fprintf(stderr, "We was supposed to read %d bytes, but %d was read\n",
                             static_cast<int>(expected), static_cast<int>(n));
                break;
            }
            deliver();
            break;
        }
        case phase::end_search:
            // The search advances in whole records from wherever the frame's
            // reads stopped, so after a broken frame it meets an end tag only
            // in step.
            if (!advance(record_, sizeof record_, true))
                return stream_record::in_progress;
            if (read_result() < static_cast<long>(TRELLION_TAG_SIZE) ||
                trellion_is_tag(record_, TRELLION_TAG_END)) {
                phase_ = phase::tag;
                return frame_delivered_ ? stream_record::frame : stream_record::broken_frame;
            }
            if (budget_spent(monotonic_ms()))
                return stream_record::in_progress;
            break;
        }
    }
}

void frame_stream::start_values()
{
    const auto count = static_cast<int32_t>(header_[1]);
    if (count < 0 || count > TRELLION_VIEWER_MAX_VALUES) {
        std::fprintf(stderr, "Dropped a frame announcing %d values: the count is out of range\n",
                     count);
        return;
    }
    if (!make_room(count)) {
        std::fprintf(stderr, "Dropped a frame announcing %d values: out of memory\n", count);
        return;
    }
    if (count > 0)
        phase_ = phase::values;
    else
        deliver();
}

void frame_stream::deliver()
{
    frame_delivered_ = true;
    if (sink_)
        sink_(context_, {header_[0], static_cast<int32_t>(header_[1]), values_.get(), header_[2]});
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
