// The child processes of a check; see child_run.h.
#include "child_run.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "quit_signals.h"

namespace {

// How often the parent looks at the child: the delay a finished child adds.
constexpr long look_interval_ns = 2 * 1000000L;

[[noreturn]] void be_the_child(pid_t parent, child_watch &watch, const std::function<void()> &work)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    work();
    std::fflush(stdout);
    std::fflush(stderr);
    watch.finished = true;
    _exit(0);
}

} // namespace

child_end run_in_child(child_watch &watch, const std::function<void()> &work,
                       double hang_limit_seconds)
{
    watch.finished = false;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return {child_end::not_started, errno};
    if (pid == 0)
        be_the_child(parent, watch, work);

    using clock = std::chrono::steady_clock;
    const auto hang_limit = std::chrono::duration<double>(hang_limit_seconds);
    uint64_t last_beat = watch.heartbeat;
    auto last_change = clock::now();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFSIGNALED(status))
                return {child_end::signalled, WTERMSIG(status)};
            if (watch.finished && WEXITSTATUS(status) == 0)
                return {child_end::finished};
            return {child_end::exited, WEXITSTATUS(status)};
        }
        if (done < 0 && errno != EINTR)
            return {child_end::not_started, errno};

        child_end::kind stop = child_end::finished;
        const uint64_t beat = watch.heartbeat;
        if (quit_signal())
            stop = child_end::interrupted;
        else if (beat != last_beat)
            last_beat = beat, last_change = clock::now();
        else if (clock::now() - last_change > hang_limit)
            stop = child_end::hung;
        if (stop != child_end::finished) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {stop};
        }
        const timespec pause = {0, look_interval_ns};
        nanosleep(&pause, nullptr);
    }
}

std::string describe(const child_end &end, double hang_limit_seconds)
{
    char text[160];
    switch (end.how) {
    case child_end::finished:
        return "returned";
    case child_end::exited:
        std::snprintf(text, sizeof text, "ended the process with exit status %d", end.code);
        return text;
    case child_end::signalled:
        std::snprintf(text, sizeof text, "crashed (%s)", strsignal(end.code));
        return text;
    case child_end::hung:
        std::snprintf(text, sizeof text, "hung (no return within %g s)", hang_limit_seconds);
        return text;
    case child_end::interrupted:
        return "was interrupted";
    case child_end::not_started:
        std::snprintf(text, sizeof text, "could not be run in a child process (%s)",
                      std::strerror(end.code));
        return text;
    }
    return "ended";
}
