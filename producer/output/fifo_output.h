// The FIFO the viewer reads. prepare_fifo creates it (and any missing
// parent directories); fifo_output opens it for writing whenever a reader
// is there and reports a reader that went away, so the stream loops can
// wait for the next one instead of dying.
#ifndef QUILLET_FIFO_OUTPUT_H
#define QUILLET_FIFO_OUTPUT_H

#include <string>

#include "output/frame_output.h"

// Makes sure `path` names a FIFO: creates missing parent directories and
// the FIFO itself (mode 0600, whatever the umask); a FIFO that exists, or a
// symbolic link to one, is used as it is. Returns 0, -2 when the path exists and is not a FIFO (also
// a broken symbolic link, which is not followed to make one), or -3 when
// it cannot be created; `error` then holds one line of text.
int prepare_fifo(const std::string &path, std::string &error);

class fifo_output : public frame_output {
public:
    explicit fifo_output(std::string path);
    ~fifo_output() override;
    fifo_output(const fifo_output &) = delete;
    fifo_output &operator=(const fifo_output &) = delete;

    // Waits until a reader has the FIFO open, trying ten times a second (an
    // open for writing fails with ENXIO while there is none; a blocking open
    // could miss a stop signal that arrives just before it). Recreates the
    // FIFO when it was removed meanwhile.
    int connect() override;

    // On EPIPE closes the descriptor and returns reader_gone.
    write_status write_record(const std::uint8_t *bytes, std::size_t size) override;

    // Waits at most a second for room in the pipe; gives up (stopped) then.
    write_status write_final_record(const std::uint8_t *bytes, std::size_t size) override;

    // What the pipe holds (FIONREAD answers for either end of a pipe).
    std::size_t unread_bytes() const override;

private:
    void close_descriptor();

    std::string path_;
    int fd_ = -1;
};

#endif
