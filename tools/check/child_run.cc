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
// How long the parent goes on ending what is left of a child's group.
constexpr auto group_end_limit = std::chrono::seconds(1);

// The child that runs the work, as it knows itself; a copy that the plugin
// forked has another pid.
pid_t work_process = -1;

bool is_a_copy()
{
    return work_process >= 0 && getpid() != work_process;
}

// The signal state that trellion-check's threads have (SIGINT and SIGTERM
// blocked for the signal thread) is no state to hand to the plugin, nor to
// the processes it forks.
void become_a_plain_process()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void be_the_child(pid_t parent, child_watch &watch, const std::function<void()> &work)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    // Out of the terminal's process group: Ctrl-C reaches trellion-check,
    // which ends the child's whole group itself.
    setpgid(0, 0);
    work_process = getpid();
    become_a_plain_process();
    work();
    if (is_a_copy())
        _exit(0);
    std::fflush(stdout);
    std::fflush(stderr);
    watch.finished = true;
    _exit(0);
}

// Kills what is left in the process group `group` and reaps it (the orphans
// come to this process, a subreaper). Returns how many were still running:
// those that ended on their own before are not counted.
int end_process_group(pid_t group)
{
    int killed = 0;
    const auto limit = std::chrono::steady_clock::now() + group_end_limit;
    // kill() succeeds while any member is left, even one not yet reaped.
    while (kill(-group, SIGKILL) == 0 && std::chrono::steady_clock::now() < limit) {
        int status = 0;
        for (pid_t done; (done = waitpid(-group, &status, WNOHANG)) > 0;)
            killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const timespec pause = {0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    return killed;
}

child_end wait_for_child(pid_t pid, child_watch &watch, double hang_limit_seconds)
{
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
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {stop};
        }
        const timespec pause = {0, look_interval_ns};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

void count_plugin_call(child_watch &watch)
{
    if (is_a_copy())
        _exit(0);
    watch.heartbeat++;
    siginfo_t info{};
    // WNOWAIT: the plugin's children stay for the plugin to reap.
    if (!watch.spawned && waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        watch.spawned = true;
}

child_end run_in_child(child_watch &watch, const std::function<void()> &work,
                       double hang_limit_seconds)
{
    watch.finished = false;
    watch.spawned = false;
    std::fflush(stdout);
    std::fflush(stderr);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return {child_end::not_started, errno};
    if (pid == 0)
        be_the_child(parent, watch, work);
    setpgid(pid, pid); // as the child does: whichever comes first
    child_end end = wait_for_child(pid, watch, hang_limit_seconds);
    const int left = end_process_group(pid);
    if (watch.spawned || end.how == child_end::finished)
        end.left_running = left;
    return end;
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

std::string describe_left_running(int count, const std::string &where)
{
    char text[320];
    std::snprintf(text, sizeof text, "left %d process%s running %s; %s ended", count,
                  count == 1 ? "" : "es", where.c_str(), count == 1 ? "it was" : "they were");
    return text;
}
