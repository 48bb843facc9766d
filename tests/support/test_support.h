// Helpers shared by the tests: a scratch directory per test, file writing,
// and running a program as a real process with its output captured.
#ifndef TRELLION_TEST_SUPPORT_H
#define TRELLION_TEST_SUPPORT_H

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

#endif
