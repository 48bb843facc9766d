// Waiting for a FIFO and its first data; see open_fifo_reader.h.
#include "open_fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

bool wait_for_path(const std::string &path)
{
    for (int i = 0; i < 500; ++i) {
        struct stat status = {};
        if (stat(path.c_str(), &status) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int open_fifo_reader(const std::string &path)
{
    if (!wait_for_path(path))
        return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    pollfd data = {fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Without a writer a FIFO polls as hung up; wait for real data.
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&data, 1, 50) == 1 && (data.revents & POLLIN)) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (data.revents & POLLHUP)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
    return -1;
}
