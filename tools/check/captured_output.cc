// The capture file and the redirection of standard error; see
// captured_output.h.
#include "captured_output.h"

#include <unistd.h>

capture_file::capture_file() : file_(std::tmpfile()) {}

capture_file::~capture_file()
{
    if (file_)
        std::fclose(file_);
}

int capture_file::fd() const
{
    return file_ ? fileno(file_) : -1;
}

std::string capture_file::text() const
{
    std::string result;
    if (!file_)
        return result;
    char buffer[65536];
    // pread leaves the offset that the writers share where it is.
    for (off_t at = 0;;) {
        const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return result;
}

stderr_redirect::stderr_redirect(int fd)
{
    if (fd < 0)
        return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (saved_ >= 0 && dup2(fd, STDERR_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
    }
}

void stderr_redirect::restore()
{
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
}

std::string as_one_line(const std::string &text)
{
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n')
        --end;
    std::string line;
    line.reserve(end + end / 8);
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n')
            line += "; ";
        else
            line += text[i];
    }
    return line;
}
