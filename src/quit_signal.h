// SIGTERM and SIGINT as quit requests. The display loop looks at
// quit_requested() on every pass and ends the run cleanly; a process that is
// still alive QUIT_GRACE_MS after the first of them (a plugin that never
// returns from init_plugin or render) dies of that signal then. SIGPIPE is
// ignored: a closed standard output fails writes instead of killing the
// viewer.
#ifndef TRELLION_QUIT_SIGNAL_H
#define TRELLION_QUIT_SIGNAL_H

// How long the first quit signal leaves the process to end on its own.
constexpr int QUIT_GRACE_MS = 500;

// Installs the handlers, without SA_RESTART so that waits return early; a
// quit signal ignored from the start stays ignored. Returns 0, or -1 when
// the handlers or the grace timer cannot be set up (errno).
int install_quit_handlers();

// True once SIGTERM or SIGINT has arrived.
bool quit_requested();

#endif
