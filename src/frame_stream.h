// The reading end of the frame stream: tag records, frame headers, values
// and the search for the end tag, on any readable descriptor (a FIFO, a
// pipe, a file). It knows nothing of windows; the display loop drives it one
// record at a time and waits itself when there is nothing to read.
//
// The stream is a sequence of 13-byte tag records ("[DATA BEGIN]",
// "[DATA END]", "[CLOSED]", each compared by its text and NUL only) and
// frame bodies: a 12-byte header (lead, count, extra; native 32-bit words)
// and count 4-byte values. A record that reaches a non-blocking descriptor in
// pieces is completed while the writer keeps sending, waiting at most
// piece_timeout_ms for each next piece.
#ifndef TRELLION_FRAME_STREAM_H
#define TRELLION_FRAME_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/types.h>

// Length of every tag record.
constexpr int TAG_RECORD_SIZE = 13;
// Frames announcing more values than this are dropped unread.
constexpr int32_t MAX_FRAME_VALUES = 16 * 1024 * 1024;
// How long a partly read record waits for its next piece by default.
constexpr int DEFAULT_PIECE_TIMEOUT_MS = 100;

// One complete frame, valid during the call to the frame sink only.
struct frame {
    uint32_t lead;
    int32_t count;
    const void *values; // count 4-byte values, never none
    uint32_t extra;
};

// Called for every complete frame, before the end tag is searched for.
using frame_sink = void (*)(void *context, const frame &complete);

// What one call of frame_stream::read_record met.
enum class stream_record {
    frame,        // a complete frame, handed to the sink; its end tag searched for
    broken_frame, // a frame dropped (short header or values, impossible count)
    closed,       // "[CLOSED]": the producer has stopped
    passed_over,  // 13 bytes that start nothing, or a record cut short
    no_data,      // nothing to read yet (EAGAIN): wait for readability
    end_of_file,  // nothing to read and no writer (or the end of a file)
    read_error,   // the read failed; read_error_code() tells why
};

class frame_stream {
public:
    // Reads from fd, which stays the caller's. sink may be none: frames are
    // then read and dropped.
    frame_stream(int fd, frame_sink sink, void *context,
                 int piece_timeout_ms = DEFAULT_PIECE_TIMEOUT_MS);

    // Reads the next tag record and, after a begin tag, the frame it starts
    // with its end tag. Broken frames print one line on standard error:
    // "We was supposed to read %d bytes, but %d was read\n" for short values,
    // a line of their own for counts that cannot be honoured; a short header
    // is dropped silently.
    stream_record read_record();

    // The errno of the failed read behind stream_record::read_error.
    int read_error_code() const { return read_error_code_; }

private:
    struct free_deleter {
        void operator()(void *p) const { std::free(p); }
    };

    // Reads up to size bytes, completing a record that arrives in pieces.
    // Returns the bytes read (short when the record was cut by end of file,
    // an error or the piece timeout), or -1 when the first read failed.
    // With wait_for_first unset, a read that finds nothing at all returns -1
    // with errno EAGAIN instead of waiting.
    long read_piecewise(void *buffer, size_t size, bool wait_for_first);
    // The rest of read_piecewise once the first read returned n, not size.
    long complete_read(unsigned char *bytes, size_t size, ssize_t n, bool wait_for_first);
    // Reads a frame's header and values and hands it to the sink; false
    // when the frame was dropped.
    bool read_frame();
    // Makes values_ hold at least count values, zero-filled when new.
    bool make_room(int32_t count);
    void skip_to_end_tag();

    int fd_;
    frame_sink sink_;
    void *context_;
    int piece_timeout_ms_;
    int read_error_code_ = 0;
    std::unique_ptr<uint32_t[], free_deleter> values_;
    int32_t capacity_ = 0; // values_ holds this many values
};

#endif
