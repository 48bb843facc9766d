#include "input/stdin_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "output/frame_output.h"
#include "stop_signal.h"

namespace {

bool write_all(int fd, const std::uint8_t *bytes, std::size_t size)
{
    int error_number = 0; // EINTR cannot occur: this thread blocks all signals
    return write_whole(fd, bytes, size, error_number) == write_status::written;
}

void relay(unique_fd from, unique_fd to, std::vector<std::uint8_t> prefix)
{
    if (!write_all(to.get(), prefix.data(), prefix.size()))
        return;
    std::uint8_t buffer[65536];
    // libsndfile reads the pipe again when a signal cuts its read short, so
    // a stop must end the pipe: the thread waits for the stream in slices,
    // looks at the stop flag between them, and on a stop closes its end.
    pollfd stream = {from.get(), POLLIN, 0};
    while (!stop_requested()) {
        if (poll(&stream, 1, 100) == 0)
            continue;
        const ssize_t n = read(from.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !write_all(to.get(), buffer, static_cast<std::size_t>(n)))
            return;
    }
}

} // namespace

unique_fd start_relay(unique_fd from, std::vector<std::uint8_t> prefix)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return unique_fd();
    unique_fd reading(ends[0]);
    unique_fd writing(ends[1]);

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous); // the new thread inherits it
    try {
        std::thread(relay, std::move(from), std::move(writing), std::move(prefix)).detach();
    } catch (const std::system_error &failure) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = failure.code().value();
        return unique_fd();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return reading;
}
