// The reading end of the frame stream: tag records, frame headers, values
// and the search for the end tag, on any readable descriptor (a FIFO, a
// pipe, a file). It knows nothing of windows; the display loop drives it one
// record at a time and waits itself when there is nothing to read.
//
// The records, tags and limits are those of trellion/frame.h. A record
// that reaches a non-blocking descriptor in pieces is completed while the
// writer keeps sending, waiting at most piece_timeout_ms for each next
// piece and record_timeout_ms for the whole read. The reader keeps its place inside a record, so that a slow or
// endless record gives control back to the caller between reads.
#ifndef TRELLION_FRAME_STREAM_H
#define TRELLION_FRAME_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/types.h>

#include "trellion/frame.h"

// How long a partly read record waits for its next piece by default.
constexpr int DEFAULT_PIECE_TIMEOUT_MS = 100;
// How long one read of a record may take by default, however steadily its
// pieces come: a writer that trickles cannot hold a record open for ever.
constexpr int DEFAULT_RECORD_TIMEOUT_MS = 1000;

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
    in_progress,  // a record is only partly read: call again to go on with it
};

class frame_stream {
public:
    // Reads from fd, which stays the caller's. sink may be none: frames are
    // then read and dropped.
    frame_stream(int fd, frame_sink sink, void *context,
                 int piece_timeout_ms = DEFAULT_PIECE_TIMEOUT_MS,
                 int record_timeout_ms = DEFAULT_RECORD_TIMEOUT_MS);

    // Goes on reading the stream: the rest of the record a previous call left
    // unfinished, or the next tag record and, after a begin tag, the frame it
    // starts with its end tag. Returns what the record came to, or
    // in_progress once budget_ms have gone by in waits for pieces or in the
    // search for the end tag with the record still unfinished; a budget of 0
    // never waits. Broken frames print one line on standard error:
    // "We was supposed to read %d bytes, but %d was read\n" for short values,
    // a line of their own for counts that cannot be honoured (negative, above
    // TRELLION_VIEWER_MAX_VALUES, or more than memory holds); a short header
    // is dropped silently.
    stream_record read_record(int budget_ms);

    // The errno of the failed read behind stream_record::read_error.
    int read_error_code() const { return read_error_code_; }

private:
    struct free_deleter {
        void operator()(void *p) const { std::free(p); }
    };

    // Where the reader stands in the stream.
    enum class phase { tag, header, values, end_search };

    // One read of the stream's rules, which may arrive in pieces.
    struct piecewise_read {
        bool active = false;           // started and not over yet
        size_t got = 0;                // bytes read so far
        int error = 0;                 // errno when the first read failed
        long long piece_deadline = -1; // set by a wait, cleared by each piece
        long long record_deadline = -1; // set by the first piece or wait
    };

    // Goes on with the read of size bytes into buffer (the same arguments on
    // every call until it is over). True when it is over: cut short by end
    // of file, an error or a timeout, or whole; read_result() tells which.
    // False when the call's budget ran out first. With wait_for_first unset,
    // a read that finds nothing at all is over, failed with EAGAIN.
    bool advance(void *buffer, size_t size, bool wait_for_first);
    // The bytes the finished read brought, or -1 when its first read failed.
    long read_result() const;
    // Whether this call of read_record has used its budget up.
    bool budget_spent(long long now);
    // After a complete header: sets up the values read, or drops the frame.
    void start_values();
    // Hands the frame in values_ to the sink.
    void deliver();
    // Makes values_ hold at least count values, zero-filled when new.
    bool make_room(int32_t count);

    int fd_;
    frame_sink sink_;
    void *context_;
    int piece_timeout_ms_;
    int record_timeout_ms_;
    int read_error_code_ = 0;
    std::unique_ptr<uint32_t[], free_deleter> values_;
    int32_t capacity_ = 0; // values_ holds this many values

    phase phase_ = phase::tag;
    piecewise_read read_;
    unsigned char record_[TRELLION_TAG_SIZE] = {}; // the tag read and the end tag search
    uint32_t header_[3] = {0, 0, 0};
    int header_word_ = 0;   // the header word being read
    long header_bytes_ = 0; // what the header reads brought together
    bool frame_delivered_ = false; // the current frame reached the sink

    int budget_ms_ = 0;
    long long call_started_ms_ = -1; // taken when this call first needs the time
};

#endif
