#include "output/frame_output.h"

#include <unistd.h>

#include <cerrno>

#include "stop_signal.h"

write_status write_whole(int fd, const std::uint8_t *bytes, std::size_t size, int &error_number)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR && !stop_requested())
                continue;
            error_number = errno;
            if (errno == EINTR)
                return write_status::stopped;
            return errno == EPIPE ? write_status::reader_gone : write_status::failed;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return write_status::written;
}
