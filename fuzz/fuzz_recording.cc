// libFuzzer target for quillet's recording reader (--replay): the input is
// the recording, put into an in-memory file and read with stream_reader
// record by record until it ends or turns bad. A plain walk over the bytes
// is the oracle: each record read must be the one found there, a frame must
// carry exactly the bytes and values it was read from, and nothing may be
// asked of memory for a count the reader refuses.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "output/frame_format.h"
#include "fuzz_support.h"
#include "output/recording.h"

namespace {

using record = stream_reader::record;

bool tag_at(const uint8_t *data, size_t size, size_t at, const char *text)
{
    return at + tag_size <= size && is_tag(data + at, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create works");
    require(write(fd, data, size) == static_cast<ssize_t>(size), "the recording is written");
    require(lseek(fd, 0, SEEK_SET) == 0, "the recording is rewound");

    stream_reader reader(fd);
    size_t at = 0;
    for (;;) {
        const record got = reader.next();
        if (at == size) {
            require(got == record::end, "the end where a record would begin");
            break;
        }
        if (size - at < tag_size) {
            require(got == record::bad, "a truncated tag is bad");
            break;
        }
        if (tag_at(data, size, at, closed_tag)) {
            require(got == record::closed, "[CLOSED] is read as such");
            break;
        }
        if (tag_at(data, size, at, rate_tag)) {
            require(got == record::rate, "a rate record is read as such");
            const float read_rate = reader.frames_per_second();
            require(std::memcmp(&read_rate, data + at + sizeof rate_tag, 4) == 0,
                    "the rate is the record's");
            at += tag_size;
            continue;
        }
        if (!tag_at(data, size, at, begin_tag)) {
            require(got == record::bad, "any other block is bad");
            break;
        }
        int32_t count = -1;
        if (at + tag_size + frame_header_size <= size)
            std::memcpy(&count, data + at + tag_size + 4, 4);
        const bool fits = count >= 0 && count <= stream_reader::max_count &&
                          at + frame_size(static_cast<size_t>(count)) <= size;
        if (!fits || !tag_at(data, size, at + frame_size(static_cast<size_t>(count)) - tag_size,
                             end_tag)) {
            require(got == record::bad, "a frame cut short, too large or without its end is bad");
            require(!reader.error().empty(), "a bad record says why");
            break;
        }
        require(got == record::frame, "a whole frame is read as a frame");
        const recorded_frame &frame = reader.frame();
        const size_t bytes = frame_size(static_cast<size_t>(count));
        require(frame.count == count && frame.values.size() == static_cast<size_t>(count),
                "the frame holds its count of values");
        require(frame.bytes.size() == bytes && std::memcmp(frame.bytes.data(), data + at, bytes) == 0,
                "the frame's bytes are the recording's");
        require(count == 0 || std::memcmp(frame.values.data(), data + at + tag_size +
                                                                   frame_header_size,
                                          4 * static_cast<size_t>(count)) == 0,
                "the values are the frame's");
        at += bytes;
    }
    close(fd);
    return 0;
}
