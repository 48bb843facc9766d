// Scratch space for tests and benchmarks: a fresh directory that goes with
// its content, and whole files written and read in one call.
#ifndef TRELLION_KIT_SCRATCH_FILES_H
#define TRELLION_KIT_SCRATCH_FILES_H

#include <string>

// A fresh directory under $TMPDIR (or /tmp), named PREFIX-XXXXXX, removed
// with its content. Throws std::runtime_error when it cannot be made.
class scoped_temp_dir {
public:
    explicit scoped_temp_dir(const std::string &prefix = "trellion-test");
    ~scoped_temp_dir();
    scoped_temp_dir(const scoped_temp_dir &) = delete;
    scoped_temp_dir &operator=(const scoped_temp_dir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Replaces the file's content; throws std::runtime_error when it cannot.
void write_file(const std::string &path, const std::string &content);
// The file's content; empty when it cannot be read.
std::string read_file(const std::string &path);

#endif
