// SIGINT and SIGTERM ask a run to stop; the loops look at stop_requested()
// between frames and after every system call a signal interrupts. SIGPIPE
// is ignored, so a reader that goes away shows up as EPIPE from write().
#ifndef QUILLET_STOP_SIGNAL_H
#define QUILLET_STOP_SIGNAL_H

// Installs the handlers, without SA_RESTART so that blocking reads, writes
// and sleeps return EINTR. Returns 0, or -1 when sigaction fails (errno).
int install_stop_handlers();

// True once SIGINT or SIGTERM has arrived; any thread may ask.
bool stop_requested();

#endif
