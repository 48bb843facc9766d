#include "stop_signal.h"

#include <atomic>
#include <csignal>

namespace {

// Atomic, not volatile sig_atomic_t: the reading threads look at it too.
// Lock-free, so the handler may store into it.
std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int) { stop_flag = true; }

} // namespace

int install_stop_handlers()
{
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0 ||
        sigaction(SIGPIPE, &ignore, nullptr) != 0)
        return -1;
    return 0;
}

bool stop_requested()
{
    return stop_flag;
}
