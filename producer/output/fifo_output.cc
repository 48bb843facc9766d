#include "output/fifo_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "stop_signal.h"

namespace {

std::string system_error(const std::string &path)
{
    return path + ": " + std::strerror(errno);
}

std::string not_a_fifo(const std::string &path)
{
    return path + ": exists and is not a FIFO";
}

// The error of a path that exists as a name but leads to no file, after
// stat failed with `error_number`: a broken symbolic link, or a loop of them.
std::string unreachable_path(const std::string &path, int error_number)
{
    if (error_number != ENOENT)
        return path + ": " + std::strerror(error_number);
    std::error_code failure;
    const std::filesystem::path target = std::filesystem::read_symlink(path, failure);
    return path + ": is a broken symbolic link" + (failure ? "" : " to " + target.string());
}

} // namespace

int prepare_fifo(const std::string &path, std::string &error)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISFIFO(status.st_mode))
            return 0;
        error = not_a_fifo(path);
        return -2;
    }
    // A link that leads nowhere: mkfifo would not follow it (EEXIST), and
    // every open would meet ENOENT again.
    const int stat_error = errno;
    if (lstat(path.c_str(), &status) == 0) {
        error = unreachable_path(path, stat_error);
        return -2;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code failure;
    if (!parent.empty())
        std::filesystem::create_directories(parent, failure);
    if (failure) {
        error = parent.string() + ": " + failure.message();
        return -3;
    }
    // Private: a reader of another user's would take frames from the viewer.
    if (mkfifo(path.c_str(), 0600) == 0) {
        // The umask may have taken the owner's rights as well. Should the
        // name be a link by now, its target keeps its mode.
        if (fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0) {
            error = system_error(path);
            return -3;
        }
        return 0;
    }
    if (errno != EEXIST) {
        error = system_error(path);
        return -3;
    }
    // Made by someone else meanwhile: it must be a FIFO all the same.
    if (stat(path.c_str(), &status) != 0) {
        error = unreachable_path(path, errno);
        return -2;
    }
    if (!S_ISFIFO(status.st_mode)) {
        error = not_a_fifo(path);
        return -2;
    }
    return 0;
}

fifo_output::fifo_output(std::string path) : path_(std::move(path)) {}

fifo_output::~fifo_output()
{
    close_descriptor();
}

void fifo_output::close_descriptor()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

int fifo_output::connect()
{
    close_descriptor();
    const timespec retry_interval = {0, 100'000'000};
    while (!stop_requested()) {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat status = {};
            // The path may have been replaced by something else since it
            // was prepared; write frames into nothing but a FIFO.
            if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
                close(fd);
                error_ = not_a_fifo(path_);
                return -1;
            }
            // Blocking from here on: a frame then waits for room in the
            // pipe instead of being cut short.
            if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
                error_ = system_error(path_);
                close(fd);
                return -1;
            }
            fd_ = fd;
            return 0;
        }
        // Removed meanwhile: made again, and opened at the next try. The
        // sleep stays even then, so that no path can make this loop spin.
        if (errno == ENOENT) {
            if (prepare_fifo(path_, error_) != 0)
                return -1;
        } else if (errno != ENXIO && errno != EINTR) {
            error_ = system_error(path_);
            return -1;
        }
        clock_nanosleep(CLOCK_MONOTONIC, 0, &retry_interval, nullptr);
    }
    return 1;
}

write_status fifo_output::write_record(const std::uint8_t *bytes, std::size_t size)
{
    if (fd_ < 0)
        return write_status::reader_gone;
    int error_number = 0;
    const write_status status = write_whole(fd_, bytes, size, error_number);
    if (status == write_status::reader_gone)
        close_descriptor();
    else if (status == write_status::failed)
        error_ = path_ + ": " + std::strerror(error_number);
    return status;
}

write_status fifo_output::write_final_record(const std::uint8_t *bytes, std::size_t size)
{
    if (fd_ < 0)
        return write_status::reader_gone;
    pollfd room = {fd_, POLLOUT, 0};
    // POLLOUT on a pipe means room for PIPE_BUF bytes, more than a tag.
    if (poll(&room, 1, 1000) != 1)
        return write_status::stopped;
    return write_record(bytes, size);
}

std::size_t fifo_output::unread_bytes() const
{
    int bytes = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &bytes) != 0 || bytes < 0)
        return 0;
    return static_cast<std::size_t>(bytes);
}
