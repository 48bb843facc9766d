// libFuzzer target for the frame stream reader: the input after its first
// byte is the stream, put into a real pipe and read through frame_stream
// until it ends. Bit 0 of the first byte keeps the writing end open, so the
// stream ends in "try again" rather than end of file and every short record
// goes through the wait for its next piece.
//
// With the whole stream in the pipe, each read returns what is asked or what
// is left, so the records read must be exactly those a plain walk over the
// bytes finds: a small model of the stream's rules below is the oracle.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_stream.h"
#include "fuzz_support.h"

namespace {

constexpr int PIPE_CAPACITY = 1 << 20;

// What a record left behind: its kind and, for a frame, what the sink saw.
struct seen {
    stream_record kind;
    int32_t count;
    uint32_t extra;
    uint32_t values_hash;
    bool operator==(const seen &) const = default;
};

uint32_t hash_bytes(const void *bytes, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<const uint8_t *>(bytes)[i]) * 16777619u;
    return hash;
}

// The stream's rules, walked over a byte buffer.
class model {
public:
    model(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // The next record, with `end` as the kind of an exhausted stream.
    seen next(stream_record end)
    {
        uint8_t tag[TRELLION_TAG_SIZE];
        const size_t n = read(tag, sizeof tag);
        if (n == 0)
            return {end, 0, 0, 0};
        if (n < sizeof tag)
            return {stream_record::passed_over, 0, 0, 0};
        if (trellion_is_tag(tag, TRELLION_TAG_CLOSED))
            return {stream_record::closed, 0, 0, 0};
        if (!trellion_is_tag(tag, TRELLION_TAG_BEGIN))
            return {stream_record::passed_over, 0, 0, 0};
        seen result{stream_record::broken_frame, 0, 0, 0};
        uint32_t header[3] = {};
        size_t header_bytes = 0;
        for (uint32_t &word : header)
            header_bytes += read(&word, sizeof word);
        const auto count = static_cast<int32_t>(header[1]);
        if (header_bytes == sizeof header && count >= 0 && count <= TRELLION_VIEWER_MAX_VALUES) {
            const size_t want = static_cast<size_t>(count) * 4;
            const uint8_t *values = data_ + position_;
            if (read(nullptr, want) == want)
                result = {stream_record::frame, count, header[2], hash_bytes(values, want)};
        }
        for (;;) {
            if (read(tag, sizeof tag) < sizeof tag || trellion_is_tag(tag, TRELLION_TAG_END))
                return result;
        }
    }

private:
    size_t read(void *into, size_t want)
    {
        const size_t n = std::min(want, size_ - position_);
        if (into)
            std::memcpy(into, data_ + position_, n);
        position_ += n;
        return n;
    }

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

void record_frame(void *context, const frame &complete)
{
    require(complete.count >= 0 && complete.count <= TRELLION_VIEWER_MAX_VALUES, "counts are honoured");
    require(complete.values != nullptr, "values are never none");
    auto *last = static_cast<seen *>(context);
    *last = {stream_record::frame, complete.count, complete.extra,
             hash_bytes(complete.values, static_cast<size_t>(complete.count) * 4)};
}

struct pipe_ends {
    int read_end = -1, write_end = -1;
    ~pipe_ends()
    {
        if (read_end >= 0)
            close(read_end);
        if (write_end >= 0)
            close(write_end);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool keep_writer = data[0] & 1;
    ++data;
    --size;
    if (size > PIPE_CAPACITY)
        size = PIPE_CAPACITY;

    pipe_ends ends;
    int fds[2];
    require(pipe2(fds, O_NONBLOCK) == 0, "a pipe");
    ends.read_end = fds[0];
    ends.write_end = fds[1];
    require(fcntl(ends.write_end, F_SETPIPE_SZ, PIPE_CAPACITY) >= PIPE_CAPACITY,
            "a pipe that holds the whole stream");
    for (size_t written = 0; written < size;) {
        const ssize_t n = write(ends.write_end, data + written, size - written);
        require(n > 0, "the pipe takes the whole stream");
        written += static_cast<size_t>(n);
    }
    if (!keep_writer) {
        close(ends.write_end);
        ends.write_end = -1;
    }
    const stream_record end = keep_writer ? stream_record::no_data : stream_record::end_of_file;

    seen last{};
    // No wait for a next piece: everything there is, is in the pipe already.
    frame_stream stream(ends.read_end, record_frame, &last, 0);
    model expected(data, size);
    for (;;) {
        last = {stream_record::passed_over, -1, 0, 0}; // count -1: no sink call yet
        stream_record kind;
        while ((kind = stream.read_record(1000)) == stream_record::in_progress) {
        }
        require((kind == stream_record::frame) == (last.count >= 0),
                "the sink sees complete frames only");
        if (kind != stream_record::frame)
            last = {kind, 0, 0, 0};
        require(last == expected.next(end), "the records are those of the stream's rules");
        if (kind == end || kind == stream_record::closed)
            return 0;
        require(kind != stream_record::read_error && kind != stream_record::no_data &&
                    kind != stream_record::end_of_file,
                "the stream ends only once");
    }
}
