// Runs one piece of the check in a child process, so that a crash, a hang or
// an exit() inside the plugin ends that piece only, and the parent can tell
// which piece it was. Parent and child talk through memory they share. Each
// child leads a process group of its own, so that whatever the plugin starts
// in it ends with it.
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
// plugin. `spawned` is set once the child has had child processes after a
// call into the plugin.
struct child_watch {
    std::atomic<uint64_t> heartbeat{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> spawned{false};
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

// Call in the child after every return from the plugin: counts the
// heartbeat and notes child processes. A copy of the child that the plugin
// forked and that came back from the call leaves at once instead, touching
// nothing that is shared.
void count_plugin_call(child_watch &watch);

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
    // Processes of the child's group still running after it. Those that
    // outlive a crash unseen are not counted: a sanitizer starts its
    // symbolizer when it reports.
    int left_running = 0;
};

// Forks a child that runs work() and then leaves with _exit(0) after setting
// watch.finished; standard output is flushed first. The child leads a new
// process group, runs work() with no signal blocked and SIGINT and SIGTERM at
// their default actions (what a process the plugin forks inherits), and is
// killed when the parent dies. The parent waits, and kills the child
// (SIGKILL) when it hangs or a quit signal came. Whatever still runs in the
// child's group once the child has ended is killed too, and counted in
// left_running; the calling process becomes a subreaper for that.
child_end run_in_child(child_watch &watch, const std::function<void()> &work,
                       double hang_limit_seconds);

// What ended the child, for a message about the plugin: "crashed
// (Segmentation fault)", "ended the process with exit status 3", "hung (no
// return within 10 s)".
std::string describe(const child_end &end, double hang_limit_seconds);

// What left_running means, for a message about the plugin: "left 1 process
// running in init_plugin; it was ended", `where` being "in init_plugin".
std::string describe_left_running(int count, const std::string &where);

#endif
