// The thread that waits for SIGINT and SIGTERM; see quit_signals.h.
#include "quit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace {

// How long the main thread has to end the run itself.
constexpr long grace_ns = 500 * 1000000L;

std::atomic<int> received{0};
std::atomic<bool> thread_running{false};
std::atomic<void (*)()> overdue_cleanup{nullptr};

sigset_t quit_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void *wait_for_signal(void *)
{
    const sigset_t set = quit_signals();
    int signal_number = 0;
    thread_running = true;
    while (sigwait(&set, &signal_number) != 0) {
    }
    received = signal_number;
    timespec grace = {0, grace_ns};
    while (nanosleep(&grace, &grace) != 0) {
    }
    if (void (*cleanup)() = overdue_cleanup.load())
        cleanup();
    end_by_signal(signal_number);
}

} // namespace

bool start_quit_signal_thread()
{
    const sigset_t set = quit_signals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, wait_for_signal, nullptr) != 0)
        return false;
    pthread_detach(thread);
    // The check forks its children right away. A thread still starting up
    // may hold a lock of the allocator (the sanitizers' allocator is not
    // fork-safe), which would then stay locked in every child, so wait until
    // it sits in sigwait.
    while (!thread_running) {
        const timespec pause = {0, 100000L};
        nanosleep(&pause, nullptr);
    }
    return true;
}

int quit_signal()
{
    return received;
}

void set_overdue_cleanup(void (*cleanup)())
{
    overdue_cleanup = cleanup;
}

void end_by_signal(int signal_number)
{
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    raise(signal_number); // stays pending until the unblock below
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal_number); // not reached
}

void unblock_quit_signals()
{
    const sigset_t set = quit_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
