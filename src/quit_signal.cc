// The quit signals: a flag for the loop, and a one-shot timer that ends the
// process when the loop cannot look at the flag. Everything the handlers do
// is async-signal-safe.
#include "quit_signal.h"

#include <csignal>
#include <ctime>
#include <initializer_list>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t quit_signal = 0; // the first quit signal's number
timer_t grace_timer;

// Dies of the quit signal, as the process would have without a handler.
[[noreturn]] void die_of(int signal_number)
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number); // not reached: the signal ends the process
}

void on_quit_signal(int signal_number)
{
    if (quit_signal != 0)
        return; // the grace period runs already
    quit_signal = signal_number;
    const itimerspec grace = {{0, 0}, {QUIT_GRACE_MS / 1000, QUIT_GRACE_MS % 1000 * 1000000L}};
    timer_settime(grace_timer, 0, &grace, nullptr);
}

// The grace period is over and the process is still here.
void on_grace_over(int)
{
    if (quit_signal != 0)
        die_of(quit_signal);
}

} // namespace

int install_quit_handlers()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_grace_over;
    if (sigaction(SIGALRM, &action, nullptr) != 0)
        return -1;
    sigevent expiry = {};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = SIGALRM;
    if (timer_create(CLOCK_MONOTONIC, &expiry, &grace_timer) != 0)
        return -1;

    // A second quit signal waits until the first one's handler is done.
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_handler = on_quit_signal;
    for (const int quit : {SIGTERM, SIGINT}) {
        struct sigaction current = {};
        if (sigaction(quit, nullptr, &current) != 0)
            return -1;
        // Ignored from the start (a background job of a shell): left so.
        if (current.sa_handler != SIG_IGN && sigaction(quit, &action, nullptr) != 0)
            return -1;
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr);
}

bool quit_requested()
{
    return quit_signal != 0;
}
