// What a plugin writes to standard error while it loads, kept in an unlinked
// temporary file so that a child process can write it and the parent read it
// back, even after the child died (a sanitizer's report survives that way).
#ifndef TRELLION_CAPTURED_OUTPUT_H
#define TRELLION_CAPTURED_OUTPUT_H

#include <cstdio>
#include <string>

class capture_file {
public:
    capture_file();
    ~capture_file();
    capture_file(const capture_file &) = delete;
    capture_file &operator=(const capture_file &) = delete;

    // The file's descriptor, shared with children forked later; -1 when no
    // temporary file could be made (the output is then not captured).
    int fd() const;
    // Everything written into the file so far.
    std::string text() const;

private:
    std::FILE *file_;
};

// Sends this process's standard error into `fd` (a capture file's, say)
// until restore() or the end of the object's life; nothing when fd < 0.
class stderr_redirect {
public:
    explicit stderr_redirect(int fd);
    ~stderr_redirect() { restore(); }
    stderr_redirect(const stderr_redirect &) = delete;
    stderr_redirect &operator=(const stderr_redirect &) = delete;

    void restore();

private:
    int saved_ = -1;
};

// `text` as one line: line ends at the end dropped, the others written as
// "; ". Linear in the length of the text.
std::string as_one_line(const std::string &text);

#endif
