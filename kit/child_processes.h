// Programs run as real processes by the tests and the benchmarks: once with
// their output captured (run_process), or in the background for as long as
// an object lives (background_process). Nothing started here outlives the
// process that started it.
#ifndef TRELLION_KIT_CHILD_PROCESSES_H
#define TRELLION_KIT_CHILD_PROCESSES_H

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

// The first place on PATH where `name` is executable, or "".
std::string find_on_path(const std::string &name);

struct process_result {
    int status = -1;      // exit status, or 128 + signal number
    bool timed_out = false;
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs argv[0] with the given arguments. `env` entries "NAME=value" set a
// variable and "NAME" alone removes it, on top of this process's
// environment. The child is killed after timeout_seconds. Throws
// std::runtime_error when no pipe or child can be made.
process_result run_process(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env = {},
                           double timeout_seconds = 30);

// A program running in the background. `env` as for run_process; standard
// output and error go to `output`; keep_fd, if not -1, is handed to the
// child as descriptor 3. Stopped (SIGTERM, then SIGKILL after two seconds)
// when the object goes, and killed when this process dies, so nothing
// outlives a failed test or an interrupted benchmark.
class background_process {
public:
    explicit background_process(const std::vector<std::string> &argv,
                                const std::vector<std::string> &env = {},
                                const std::string &output = "/dev/null", int keep_fd = -1);
    ~background_process() { stop(); }
    background_process(const background_process &) = delete;
    background_process &operator=(const background_process &) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `limit` for the program to end on its own, then kills it.
    // Returns the exit status (128 + signal number when killed).
    int wait_for_exit(std::chrono::milliseconds limit);
    // Sends the signal and waits for the end as wait_for_exit does.
    int stop(int signal_number = SIGTERM);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

#endif
