// The plugin loader: resolves a plugin name to a library path, opens the
// library and asks its init_plugin() for the descriptor.
#ifndef TRELLION_PLUGIN_LOADER_H
#define TRELLION_PLUGIN_LOADER_H

#include <cstdlib>

#include "build_config.h"
#include "trellion_plugin.h"

// Where plugins given by name are looked for: the build's TRELLION_PLUGIN_DIR,
// by default "/usr/local//lib/trellion/" (the double slash is part of it).
#define PLUGIN_DIR TRELLION_PLUGIN_DIR

// The path load_plugin opens for `name`: names beginning with '/' as they
// are, others under PLUGIN_DIR, with ".so" appended unless the name already
// ends in it (case-sensitive). Returns a malloc'ed text, or none when name
// is none or memory runs out.
char *plugin_path(const char *name);

// Loads the plugin `name` and stores its descriptor in *out, with `handle`
// set. 0 loaded; -1 missing argument or no memory; -2 library or its
// init_plugin not found (the loader's text is printed); -3 init_plugin
// returned none. *out is only written on 0 and -3.
int load_plugin(const char *name, plugin_info **out);

// Closes the descriptor's library and clears `handle`; the descriptor itself
// is not freed. -1 when info or its handle is none, else 0.
int unload_plugin(plugin_info *info);

// A loaded plugin, owned: load into `info` (load_plugin(name, &guard.info)).
// reset() and the destructor close the library, then free the descriptor the
// plugin malloc'ed; either step is skipped when there is nothing to do.
struct plugin_guard {
    plugin_info *info = nullptr;

    plugin_guard() = default;
    plugin_guard(const plugin_guard &) = delete;
    plugin_guard &operator=(const plugin_guard &) = delete;
    ~plugin_guard() { reset(); }

    void reset()
    {
        unload_plugin(info);
        std::free(info);
        info = nullptr;
    }
};

#endif
