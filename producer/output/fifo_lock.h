// One writer per FIFO. Two quillets writing the same FIFO would interleave
// their frames, so each takes advisory locks on two lock files and holds
// them for the whole run: PATH.lock beside the name it was given, and one
// named by the FIFO's device and inode in the user's runtime folder, which
// every name of the FIFO (a symbolic link, another hard link) leads to.
// The locks are POSIX record locks: the kernel drops them when their holder
// dies, however it dies, so a stale lock file after a crash never blocks
// the next quillet, and a lock itself tells which process holds it.
#ifndef QUILLET_FIFO_LOCK_H
#define QUILLET_FIFO_LOCK_H

#include <memory>
#include <optional>
#include <string>

#include "unique_fd.h"

class fifo_lock {
public:
    // Takes the lock for `fifo_path`, which must name a FIFO already.
    // Returns null when another process holds either lock file: `refused`
    // is then true and `error` one line that names that process. Otherwise
    // returns the lock, holding each lock file it could make; `error` is
    // empty when it holds both, else it tells in one line why it holds
    // fewer, and the caller goes on with what there is. A lock file is only
    // ever written when it is a regular file of this user with one link.
    static std::unique_ptr<fifo_lock> take(const std::string &fifo_path, bool &refused,
                                           std::string &error);
    fifo_lock(const fifo_lock &) = delete;
    fifo_lock &operator=(const fifo_lock &) = delete;

private:
    fifo_lock() = default;

    // A lock file held: removed while still locked, then closed, which
    // releases the lock.
    struct held_file {
        held_file(std::string path, unique_fd fd) : path(std::move(path)), fd(std::move(fd)) {}
        ~held_file();
        held_file(const held_file &) = delete;
        held_file &operator=(const held_file &) = delete;

        std::string path;
        unique_fd fd;
    };

    std::optional<held_file> beside_fifo_;
    std::optional<held_file> by_identity_;
};

#endif
