// The watch's frame source; see watch_source.h.
#include "watch_source.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "quit_signals.h"
#include "report.h"

namespace {

// The quillet that plays, for kill_quillet_now().
std::atomic<pid_t> playing{-1};

bool names_fifo(const std::string &path)
{
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Waits up to `limit_ms` for the child to end; whether it did.
bool reaped_within(pid_t pid, int limit_ms)
{
    for (int waited = 0;; waited += 10) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (waited >= limit_ms)
            return false;
        const timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

std::string quillet_program()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        beside = beside.substr(0, beside.rfind('/') + 1) + "quillet";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "quillet";
}

watch_source::~watch_source()
{
    if (fd_ >= 0)
        close(fd_); // first, so that a quillet blocked in a write sees its reader go
    stop_quillet();
}

bool watch_source::open(const std::string &fifo_path, const std::string &private_folder,
                        const std::string &replay_path)
{
    if (!fifo_path.empty()) {
        if (!names_fifo(fifo_path)) {
            report_error("The fifo doesn't exist or is not a fifo: \"%s\"\n", fifo_path.c_str());
            return false;
        }
        fifo_ = fifo_path;
    } else {
        fifo_ = private_folder + "/quillet.fifo";
        if (mkfifo(fifo_.c_str(), 0600) != 0) {
            report_error("Could not make the FIFO '%s': %s\n", fifo_.c_str(), std::strerror(errno));
            return false;
        }
        replay_ = replay_path;
    }
    // Non-blocking, so the window opens at once and stays responsive while
    // no data flows.
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        report_error("Could not open fifo '%s': %s\n", fifo_.c_str(), std::strerror(errno));
        return false;
    }
    return !fifo_path.empty() || start_quillet();
}

bool watch_source::start_quillet()
{
    const std::string program = quillet_program();
    std::vector<std::string> args = {program, "-f", fifo_};
    args.push_back(replay_.empty() ? "--demo" : "--replay=" + replay_);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A pipe that closes on exec tells whether quillet could be run.
    int exec_error[2];
    if (pipe2(exec_error, O_CLOEXEC) != 0) {
        report_error("Could not start quillet: %s\n", std::strerror(errno));
        return false;
    }
    started_ = std::chrono::steady_clock::now();
    const pid_t parent = getpid();
    quillet_ = fork();
    if (quillet_ == 0) {
        // quillet goes when this process goes, even when it is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        unblock_quit_signals();
        // quillet's output is for people running it by hand; its errors stay.
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = write(exec_error[1], &error, sizeof error);
        _exit(127);
    }
    close(exec_error[1]);
    int error = quillet_ < 0 ? errno : 0;
    if (quillet_ > 0 && read(exec_error[0], &error, sizeof error) == sizeof error) {
        waitpid(quillet_, nullptr, 0);
        quillet_ = -1;
    }
    close(exec_error[0]);
    playing = quillet_;
    if (quillet_ < 0) {
        quillet_ = -1;
        report_error("Could not start quillet ('%s'): %s\n", program.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

void watch_source::keep_playing()
{
    const auto now = std::chrono::steady_clock::now();
    if (replay_ended_) {
        // A recording that ends at once must not start quillet many times a second.
        if (now - started_ >= std::chrono::seconds(1)) {
            replay_ended_ = false;
            start_quillet();
        }
        return;
    }
    if (quillet_ < 0)
        return;
    int status = 0;
    if (waitpid(quillet_, &status, WNOHANG) != quillet_)
        return;
    quillet_ = playing = -1;
    if (quit_signal()) // Ctrl-C reaches quillet too
        return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !replay_.empty())
        replay_ended_ = true; // play it again
    else if (WIFEXITED(status))
        report_error("quillet ended with exit status %d\n", WEXITSTATUS(status));
    else
        report_error("quillet ended by signal %d (%s)\n", WTERMSIG(status), strsignal(WTERMSIG(status)));
}

void watch_source::kill_quillet_now()
{
    if (const pid_t pid = playing; pid > 0)
        kill(pid, SIGKILL);
}

void watch_source::stop_quillet()
{
    if (quillet_ < 0)
        return;
    playing = -1;
    kill(quillet_, SIGTERM);
    if (!reaped_within(quillet_, 300)) {
        kill(quillet_, SIGKILL);
        reaped_within(quillet_, 1000);
    }
    quillet_ = -1;
}
