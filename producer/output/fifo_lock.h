// One writer per FIFO. Two quillets writing the same FIFO would interleave
// their frames, so each takes an advisory lock on a lock file beside the
// FIFO (PATH.lock) and holds it for the whole run. The lock is a POSIX
// record lock: the kernel drops it when its holder dies, however it dies,
// so a stale lock file after a crash never blocks the next quillet, and
// the lock itself tells which process holds it.
#ifndef QUILLET_FIFO_LOCK_H
#define QUILLET_FIFO_LOCK_H

#include <memory>
#include <string>

class fifo_lock {
public:
    // Takes the lock for `fifo_path`. Returns null with one line in `error`
    // when another process holds it (the line names that process), or when
    // the lock file cannot be made (`refused` then stays false, so the
    // caller may go on without a lock); `refused` is true for a lock held
    // by another process.
    static std::unique_ptr<fifo_lock> take(const std::string &fifo_path, bool &refused,
                                           std::string &error);
    // Removes the lock file while still holding the lock, then releases it.
    ~fifo_lock();
    fifo_lock(const fifo_lock &) = delete;
    fifo_lock &operator=(const fifo_lock &) = delete;

    const std::string &path() const { return path_; }

private:
    fifo_lock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_;
};

#endif
