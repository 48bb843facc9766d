// Runs one piece of the check in a child process, so that a crash, a hang or
// an exit() inside the plugin ends that piece only, and the parent can tell
// which piece it was. Parent and child talk through memory they share.
#ifndef TRELLION_CHILD_RUN_H
#define TRELLION_CHILD_RUN_H

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>

// The child counts `heartbeat` up after every call into the plugin; a
// heartbeat that stands still for the hang limit is a hang. `finished` is
// set only when the child's work returned: any other end came from the
// plugin.
struct child_watch {
    std::atomic<uint64_t> heartbeat{0};
    std::atomic<bool> finished{false};
};

// One T in memory shared with every child forked while it lives. T's members
// must work across processes (plain data and lock-free atomics).
template <typename T> class shared_record {
public:
    shared_record()
    {
        void *memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        record_ = new (memory) T{};
    }
    ~shared_record()
    {
        record_->~T();
        munmap(record_, sizeof(T));
    }
    shared_record(const shared_record &) = delete;
    shared_record &operator=(const shared_record &) = delete;

    T *operator->() const { return record_; }
    T &operator*() const { return *record_; }

private:
    T *record_;
};

struct child_end {
    enum kind {
        finished,    // the work returned
        exited,      // the process ended before: code is the exit status
        signalled,   // killed by the signal `code`
        hung,        // the heartbeat stood still for the hang limit
        interrupted, // SIGINT or SIGTERM asked trellion-check to quit
        not_started, // fork failed: code is errno
    };
    kind how;
    int code = 0;
};

// Forks a child that runs work() and then leaves with _exit(0) after setting
// watch.finished; standard output is flushed first. The child keeps SIGINT
// and SIGTERM blocked and is killed when the parent dies. The parent waits,
// and kills the child (SIGKILL) when it hangs or a quit signal came.
child_end run_in_child(child_watch &watch, const std::function<void()> &work,
                       double hang_limit_seconds);

// What ended the child, for a message about the plugin: "crashed
// (Segmentation fault)", "ended the process with exit status 3", "hung (no
// return within 10 s)".
std::string describe(const child_end &end, double hang_limit_seconds);

#endif
