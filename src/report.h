// What the viewer and its tools print about a run: "ERROR: " lines on
// standard error and the plugin's self-description on standard output.
#ifndef TRELLION_REPORT_H
#define TRELLION_REPORT_H

#include "trellion_plugin.h"

// Writes "ERROR: " and the formatted text to standard error; the format
// brings its own line end, or the caller writes the rest of the line while
// it holds flockfile(stderr).
void report_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints the descriptor's five texts as the "Plugin Info:" block, each
// missing one as "<Not Avaiable>", and flushes standard output.
void print_plugin_info(const plugin_info *info);

#endif
