// A few threads that share out the rows of a picture: run() calls a task
// once for each part, on the workers and the calling thread, and returns
// when every part is done. Made once, used for every frame.
#ifndef TRELLION_ROW_WORKERS_H
#define TRELLION_ROW_WORKERS_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class row_workers {
public:
    // `threads` in all, the calling thread one of them (at least 1).
    explicit row_workers(int threads);
    ~row_workers();
    row_workers(const row_workers &) = delete;
    row_workers &operator=(const row_workers &) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls task(part) for part 0 .. parts - 1, each once, in any order.
    void run(int parts, const std::function<void(int)> &task);

private:
    void work();
    // Takes and does parts until none is left.
    void do_parts();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)> *task_ = nullptr;
    int parts_ = 0, next_part_ = 0, unfinished_ = 0;
    unsigned long generation_ = 0;
    bool ending_ = false;
};

#endif
