/* The part of a bundled plugin that is the same in every one: its state
 * behind the descriptor's `data`, and the descriptor itself. Nothing in the
 * plugin interface releases `data`, so every state made here is released
 * when the library is closed. */
#ifndef TRELLION_PLUGIN_STATE_H
#define TRELLION_PLUGIN_STATE_H

#include <stddef.h>

#include "trellion_plugin.h"

/* A zeroed block of `size` bytes, released with the library, after
 * release(block) when release is not NULL (for what the state holds);
 * NULL when out of memory. */
void *new_plugin_state(size_t size, void (*release)(void *state));

/* A descriptor for a bundled plugin with its texts filled in (its version is
 * the project's, TRELLION_VERSION) and `data` set,
 * or NULL (the state is then kept until the library closes). `name` must be
 * a string literal: it also makes the URL. The window waits for the first
 * frame as waiting.h says: the descriptor's render ends the waiting, then
 * calls `render`. */
#define NEW_PLUGIN_DESCRIPTOR(render, name, description, data) \
    new_plugin_descriptor(render, name, description, "https://trellion.invalid/plugins/" name, data)
plugin_info *new_plugin_descriptor(render_fn render, const char *name, const char *description,
                                   const char *url, void *data);

#endif
