// The ffmpeg program, run as a separate process: asked which
// encoders it has, and started with the pictures coming in through a pipe
// on its descriptor 3, its messages kept in a file of their own for the one
// line a failure reports. It runs in a process group of its own, so that a
// Ctrl-C at the terminal reaches only trellion-render, which decides.
// Start at ffmpeg_process::start.
#ifndef TRELLION_FFMPEG_PROCESS_H
#define TRELLION_FFMPEG_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "unique_fd.h"

// The encoders `ffmpeg` (a path) lists. Returns 0, or -1 with one line in
// `error` when it cannot be run or lists none.
int list_encoders(const std::string &ffmpeg, std::vector<std::string> &encoders, std::string &error);

class ffmpeg_process {
public:
    ffmpeg_process() = default;
    ~ffmpeg_process(); // kills and waits for a process still running, then closes the pipe
    ffmpeg_process(const ffmpeg_process &) = delete;
    ffmpeg_process &operator=(const ffmpeg_process &) = delete;

    // Starts `ffmpeg` with `arguments` (the program's name not included);
    // "pipe:3" in them reads what write() sends. Returns 0, or -1 with one
    // line in `error`.
    int start(const std::string &ffmpeg, const std::vector<std::string> &arguments, std::string &error);

    // Sends all of `bytes`. Returns 0, -1 when ffmpeg has stopped reading
    // (finish() says why), or -2 when a stop signal interrupted the write.
    int write(const void *bytes, std::size_t size);

    // Closes the pipe and waits for ffmpeg to end. Returns 0 when it ended
    // well, else -1 with its last message (or how it ended) in `error`.
    int finish(std::string &error);

    // Ends ffmpeg at once and waits for it; the pipe stays open, so that a
    // write on another thread fails with EPIPE rather than on a closed
    // descriptor.
    void kill();

    // The CPU seconds ffmpeg used, once it has ended.
    double cpu_seconds() const { return cpu_seconds_; }

private:
    pid_t pid_ = -1;
    unique_fd pipe_;
    unique_fd messages_; // ffmpeg's standard error
    double cpu_seconds_ = 0;

    // Waits for the process; returns its wait status.
    int wait_for_end();
    std::string last_message() const;
};

#endif
