// Helpers shared by the tests: a scratch directory per test, file writing,
// and running a program as a real process with its output captured.
#ifndef TRELLION_TEST_SUPPORT_H
#define TRELLION_TEST_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class scoped_temp_dir {
public:
    scoped_temp_dir();
    ~scoped_temp_dir();
    scoped_temp_dir(const scoped_temp_dir &) = delete;
    scoped_temp_dir &operator=(const scoped_temp_dir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);

// The first place on PATH where `name` is executable, or "".
std::string find_on_path(const std::string &name);

// The pieces of `text` between the separators ('\n': its lines).
std::vector<std::string> split_text(const std::string &text, char separator = '\n');

struct process_result {
    int status = -1;      // exit status, or 128 + signal number
    bool timed_out = false;
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs argv[0] with the given arguments. `env` entries "NAME=value" set a
// variable and "NAME" alone removes it, on top of the test's environment.
// The child is killed after timeout_seconds.
process_result run_process(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env = {},
                           double timeout_seconds = 30);

// A program running in the background. `env` as for run_process; standard
// output and error go to `output`; keep_fd, if not -1, is handed to the
// child as descriptor 3. Stopped (SIGTERM, then SIGKILL after two seconds)
// when the object goes, and killed when the test process dies, so nothing
// outlives a failed test.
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

// An X server (Xvfb) on a free display, its messages in `log`; stopped when
// the object goes.
class virtual_display {
public:
    explicit virtual_display(const std::string &log, const std::string &screen = "1024x768x24");
    const std::string &name() const { return name_; } // ":N", empty if it did not start

private:
    std::unique_ptr<background_process> server_;
    std::string name_;
};

#endif
