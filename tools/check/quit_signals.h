// SIGINT and SIGTERM for trellion-check. They are blocked in every thread and
// taken by a thread of their own, so they are answered even while a plugin
// never returns from a call: the main thread looks at quit_signal() and ends
// the run itself; when it has not done so 500 ms after the signal, the
// signal's thread runs the overdue cleanup and ends the process by the signal.
#ifndef TRELLION_QUIT_SIGNALS_H
#define TRELLION_QUIT_SIGNALS_H

// Call first in main(), before any other thread exists (threads inherit the
// blocked signals). Returns false when the thread could not be started.
bool start_quit_signal_thread();

// The signal that asked to quit, or 0.
int quit_signal();

// What the signal's thread does before it ends an overdue process (remove
// temporary files, for example). It runs beside a main thread that may still
// be busy, so it must not touch what the main thread uses.
void set_overdue_cleanup(void (*cleanup)());

// Ends the process as the default action of the signal would.
[[noreturn]] void end_by_signal(int signal_number);

// Unblocks SIGINT and SIGTERM in the calling thread; for a child that is
// about to run another program.
void unblock_quit_signals();

#endif
