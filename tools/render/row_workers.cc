#include "row_workers.h"

row_workers::row_workers(int threads)
{
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

row_workers::~row_workers()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

void row_workers::run(int parts, const std::function<void(int)> &task)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        parts_ = parts;
        next_part_ = 0;
        unfinished_ = parts;
        ++generation_;
    }
    wake_.notify_all();
    do_parts();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    task_ = nullptr;
}

void row_workers::do_parts()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (task_ && next_part_ < parts_) {
        const int part = next_part_++;
        const std::function<void(int)> &task = *task_;
        lock.unlock();
        task(part);
        lock.lock();
        if (--unfinished_ == 0)
            done_.notify_all();
    }
}

void row_workers::work()
{
    unsigned long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return ending_ || generation_ != seen; });
            if (ending_)
                return;
            seen = generation_;
        }
        do_parts();
    }
}
