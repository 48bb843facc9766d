// Where the frames of `trellion-check --watch` come from: quillet playing its
// demo signal or a recording into a FIFO in a private folder (started again
// when a recording has ended, so it plays in a loop), or a FIFO that someone
// else writes into.
#ifndef TRELLION_WATCH_SOURCE_H
#define TRELLION_WATCH_SOURCE_H

#include <sys/types.h>

#include <chrono>
#include <string>

class watch_source {
public:
    watch_source() = default;
    // Stops quillet; its FIFO is removed with the private folder.
    ~watch_source();
    watch_source(const watch_source &) = delete;
    watch_source &operator=(const watch_source &) = delete;

    // Opens the FIFO `fifo_path` when it is not empty; otherwise makes a
    // FIFO in `private_folder` and starts quillet on the demo signal, or on
    // the recording `replay_path` when that is not empty. False after one
    // error line.
    bool open(const std::string &fifo_path, const std::string &private_folder,
              const std::string &replay_path);

    // The FIFO's reading end (non-blocking).
    int fd() const { return fd_; }

    // Starts quillet again when its recording has ended; reports a quillet
    // that failed (and leaves it stopped). Call once in a while.
    void keep_playing();

    // Kills the quillet that plays, if any, from any thread: for a cleanup
    // that cannot wait (quillet would make its FIFO again once its reader
    // is gone).
    static void kill_quillet_now();

private:
    bool start_quillet();
    void stop_quillet();

    int fd_ = -1;
    std::string fifo_;
    std::string replay_;
    pid_t quillet_ = -1;
    std::chrono::steady_clock::time_point started_;
    bool replay_ended_ = false; // to be started again
};

// The quillet this trellion-check goes with: the one beside it (in the build
// and once installed), else the one on PATH.
std::string quillet_program();

#endif
