// Calls into the plugin from the watch's own process such that a crash in
// the call (a bad access, a bad instruction, abort()) comes back as the
// signal's number instead of ending the watch; any other crash runs an
// emergency cleanup first, then ends the process as the signal would.
// Start with crash_guard, then call_guarded().
#ifndef TRELLION_CRASH_GUARD_H
#define TRELLION_CRASH_GUARD_H

// The handlers of the crash signals, on a stack of their own (a plugin may
// crash by overflowing the stack), for as long as the object lives; one at a
// time. `cleanup` runs on a crash outside call_guarded(), in the signal
// handler: it must be async-signal-safe.
class crash_guard {
public:
    explicit crash_guard(void (*cleanup)());
    ~crash_guard();
    crash_guard(const crash_guard &) = delete;
    crash_guard &operator=(const crash_guard &) = delete;
};

// Calls call(context) on this thread, the one that made the crash_guard.
// Returns 0 when it returned, else the number of the signal it crashed with;
// the call's own frames are left behind then, so `call` must be a plain
// function that owns nothing to destroy.
int call_guarded(void (*call)(void *context), void *context);

#endif
