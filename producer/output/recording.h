// Recordings and reading the frame stream back. A recording is the stream
// saved to a file: a rate record, the frames, "[CLOSED]"; the records are
// those of trellion/frame.h, the rate record among them.
#ifndef QUILLET_RECORDING_H
#define QUILLET_RECORDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "trellion/frame.h"

// Writes the rate record for `frames_per_second` into
// out[0 .. TRELLION_TAG_SIZE).
void encode_rate_record(float frames_per_second, std::uint8_t *out);

// One frame as read back: its header words, values and exact bytes.
struct recorded_frame {
    std::uint32_t lead = 0;
    std::int32_t count = 0;
    std::uint32_t extra = 0;
    std::vector<float> values;
    std::vector<std::uint8_t> bytes; // the whole frame, begin tag to end tag
};

// Reads the records of a frame stream from a descriptor it does not own
// (a recording, or the reading end of the FIFO in the tests). Partial reads
// from a pipe are joined; only whole records are handed out.
class stream_reader {
public:
    enum class record {
        frame,  // frame() holds it
        rate,   // a rate record; frames_per_second() holds it
        closed, // "[CLOSED]"
        end,    // end of file where a record would begin
        bad,    // anything else; error() says what and where
    };

    explicit stream_reader(int fd);

    // Reads the next record. Frames of more than
    // TRELLION_RECORDING_MAX_VALUES values are bad, so a damaged file cannot
    // ask for gigabytes.
    record next();

    const recorded_frame &frame() const { return frame_; }
    float frames_per_second() const { return frames_per_second_; }
    const std::string &error() const { return error_; }

private:
    // Reads exactly `size` bytes; false at end of file or on an error.
    bool read_exact(std::uint8_t *out, std::size_t size);
    record fail(const std::string &what);

    int fd_;
    std::uint64_t offset_ = 0; // bytes consumed so far, for error texts
    bool failed_read_ = false;
    recorded_frame frame_;
    float frames_per_second_ = 0;
    std::string error_;
};

#endif
