#include "output/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/recording.h"
#include "stop_signal.h"

file_output::file_output(std::string path, double frames_per_second)
    : path_(std::move(path)), frames_per_second_(frames_per_second)
{
}

file_output::~file_output()
{
    if (fd_ >= 0)
        close(fd_);
}

int file_output::connect()
{
    if (fd_ >= 0)
        return 0;
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A FIFO named as the recording keeps the open waiting for its reader.
    if (fd_ < 0 && errno == EINTR && stop_requested())
        return 1;
    if (fd_ < 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return -1;
    }
    std::uint8_t rate_record[TRELLION_TAG_SIZE];
    encode_rate_record(static_cast<float>(frames_per_second_), rate_record);
    switch (write_record(rate_record, sizeof rate_record)) {
    case write_status::written:
        return 0;
    case write_status::stopped:
        return 1;
    default:
        return -1;
    }
}

write_status file_output::write_record(const std::uint8_t *bytes, std::size_t size)
{
    int error_number = 0;
    const write_status status = write_whole(fd_, bytes, size, error_number);
    // A file has no reader to lose: EPIPE here is as fatal as any error.
    if (status == write_status::reader_gone || status == write_status::failed) {
        error_ = path_ + ": " + std::strerror(error_number);
        return write_status::failed;
    }
    return status;
}
