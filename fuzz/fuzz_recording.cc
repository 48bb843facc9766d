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

#include "fuzz_support.h"
#include "output/recording.h"

namespace {

using record = stream_reader::record;

bool tag_at(const uint8_t *data, size_t size, size_t at, const char *text)
{
    return at + TRELLION_TAG_SIZE <= size && trellion_is_tag(data + at, text);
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
        if (size - at < TRELLION_TAG_SIZE) {
            require(got == record::bad, "a truncated tag is bad");
            break;
        }
        if (tag_at(data, size, at, TRELLION_TAG_CLOSED)) {
            require(got == record::closed, "[CLOSED] is read as such");
            break;
        }
        if (tag_at(data, size, at, TRELLION_TAG_RATE)) {
            require(got == record::rate, "a rate record is read as such");
            const float read_rate = reader.frames_per_second();
            require(std::memcmp(&read_rate, data + at + sizeof TRELLION_TAG_RATE, 4) == 0,
                    "the rate is the record's");
            at += TRELLION_TAG_SIZE;
            continue;
        }
        if (!tag_at(data, size, at, TRELLION_TAG_BEGIN)) {
            require(got == record::bad, "any other block is bad");
            break;
        }
        int32_t count = -1;
        if (at + TRELLION_VALUES_OFFSET <= size)
            std::memcpy(&count, data + at + TRELLION_TAG_SIZE + 4, 4);
        const bool fits = count >= 0 && count <= TRELLION_RECORDING_MAX_VALUES &&
                          at + trellion_frame_size(static_cast<size_t>(count)) <= size;
        if (!fits ||
            !tag_at(data, size, at + trellion_frame_size(static_cast<size_t>(count)) - TRELLION_TAG_SIZE,
                    TRELLION_TAG_END)) {
            require(got == record::bad, "a frame cut short, too large or without its end is bad");
            require(!reader.error().empty(), "a bad record says why");
            break;
        }
        require(got == record::frame, "a whole frame is read as a frame");
        const recorded_frame &frame = reader.frame();
        const size_t bytes = trellion_frame_size(static_cast<size_t>(count));
        require(frame.count == count && frame.values.size() == static_cast<size_t>(count),
                "the frame holds its count of values");
        require(frame.bytes.size() == bytes && std::memcmp(frame.bytes.data(), data + at, bytes) == 0,
                "the frame's bytes are the recording's");
        require(count == 0 || std::memcmp(frame.values.data(), data + at + TRELLION_VALUES_OFFSET,
                                          4 * static_cast<size_t>(count)) == 0,
                "the values are the frame's");
        at += bytes;
    }
    close(fd);
    return 0;
}
