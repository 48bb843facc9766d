// The viewer's two settings, fifo_file and plugin: the text buffers behind
// them and their registration. The driver registers them for a run, and the
// tests register the same options the same way.
#ifndef TRELLION_VIEWER_OPTIONS_H
#define TRELLION_VIEWER_OPTIONS_H

#include "read_config.h"

// Storage of the two options; the registry points into it, so it must
// outlive the registry.
struct viewer_options {
    char fifo_value[TEXT_BUFFER_SIZE];
    char fifo_default[TEXT_BUFFER_SIZE];
    char plugin_value[TEXT_BUFFER_SIZE];
    char plugin_default[TEXT_BUFFER_SIZE];
};

// Registers fifo_file and then plugin in front of *head_ptr (so plugin
// lists first), each with its value set to its default: `home` followed by
// DEFAULT_FIFO_SUFFIX, and "stavelet"; texts are cut to 1023 characters.
// Returns 0, or -1 when an argument is none or a registration fails
// (memory ran out); what was registered until then stays in the registry.
int register_viewer_options(config_option **head_ptr, viewer_options *options,
                            const char *home);

#endif
