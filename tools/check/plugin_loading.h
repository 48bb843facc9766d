// How trellion-check loads a plugin: the kit's host (plugin_host.h: the
// viewer's loader, a name holding a '/' being a path), with the loader's
// words kept out of the way or reported in one line.
#ifndef TRELLION_PLUGIN_LOADING_H
#define TRELLION_PLUGIN_LOADING_H

#include <string>

#include "plugin_host.h"

// Loads the plugin from `path` into `plugin` with whatever is written to
// standard error meanwhile thrown away; load_plugin's result.
int load_quietly(const std::string &path, hosted_plugin &plugin);

// Loads the plugin in a child process and reports on it: its texts on
// standard output, then whatever it and the loader wrote to standard error
// while loading, as one line. A plugin that cannot be loaded or has no
// render function gets one error line about `name`. One that crashed, hung
// or ended the process while loading gets whatever it wrote (a sanitizer's
// report, say) as it was, then an error line. Returns whether the plugin can
// be used; false without a word when a quit signal came (see quit_signal()).
// With `shown_path`, the loader's words name that file instead of `path`
// (for a copy of it).
bool try_loading(const char *name, const std::string &path, double hang_limit_seconds,
                 const std::string &shown_path = "");

#endif
