// The crash signals' handler; see crash_guard.h.
#include "crash_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

sigjmp_buf landing;
volatile sig_atomic_t guarding = 0; // inside call_guarded()
volatile sig_atomic_t crashed_with = 0;
pid_t guarded_thread = 0;
void (*emergency_cleanup)() = nullptr;
struct sigaction previous[sizeof crash_signals / sizeof crash_signals[0]];

// 64 KiB: enough for the handler, whatever SIGSTKSZ says.
alignas(16) char handler_stack[65536];
stack_t previous_stack;

pid_t this_thread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void on_crash(int signal_number)
{
    if (guarding && this_thread() == guarded_thread) {
        guarding = 0;
        crashed_with = signal_number;
        siglongjmp(landing, 1);
    }
    if (emergency_cleanup)
        emergency_cleanup();
    // The signal comes again with its default action: at once for a
    // faulting instruction, on return from here for a raised one.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

} // namespace

crash_guard::crash_guard(void (*cleanup)())
{
    emergency_cleanup = cleanup;
    guarded_thread = this_thread();
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    sigaltstack(&stack, &previous_stack);
    struct sigaction action{};
    action.sa_handler = on_crash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i)
        sigaction(crash_signals[i], &action, &previous[i]);
}

crash_guard::~crash_guard()
{
    for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i)
        sigaction(crash_signals[i], &previous[i], nullptr);
    sigaltstack(&previous_stack, nullptr);
    emergency_cleanup = nullptr;
}

int call_guarded(void (*call)(void *context), void *context)
{
    // The signal mask is saved: the handler's mask blocks the signal, and a
    // jump out of it must unblock it again for the next crash.
    if (sigsetjmp(landing, 1) != 0)
        return crashed_with;
    guarding = 1;
    call(context);
    guarding = 0;
    return 0;
}
