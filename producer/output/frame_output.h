// Where the frame stream goes: the FIFO the viewer reads (fifo_output) or a
// recording on disk (file_output). The stream loops see only this interface.
#ifndef QUILLET_FRAME_OUTPUT_H
#define QUILLET_FRAME_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

enum class write_status {
    written,     // the whole record went out
    reader_gone, // the FIFO's reader went away; connect() waits for the next
    stopped,     // a stop was requested while the write waited
    failed,      // any other error; see error()
};

class frame_output {
public:
    virtual ~frame_output() = default;

    // Gets the output ready for records: waits for a reader of the FIFO, or
    // creates the file. Returns 0, 1 when a stop was requested while
    // waiting, or -1 on failure (error()).
    virtual int connect() = 0;

    // Writes one whole record with one write() call (more only when the
    // system cuts a large record short).
    virtual write_status write_record(const std::uint8_t *bytes, std::size_t size) = 0;

    // Writes the last record of a run ("[CLOSED]"); never blocks for long,
    // so a stalled reader cannot keep the program from ending.
    virtual write_status write_final_record(const std::uint8_t *bytes, std::size_t size)
    {
        return write_record(bytes, size);
    }

    // Bytes written that the reader has not taken yet (0 for a file).
    virtual std::size_t unread_bytes() const { return 0; }

    // Text of the last failure: the path and the system's error text.
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

// Writes the record to the descriptor, continuing only where the system
// took part of a large one. EINTR is retried unless a stop was requested
// (then stopped); EPIPE gives reader_gone; other failures give failed. The
// errno of a failure is left in error_number.
write_status write_whole(int fd, const std::uint8_t *bytes, std::size_t size, int &error_number);

#endif
