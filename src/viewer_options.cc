/*
 * Fills the caller's buffers first and only then hands their addresses to the registry, since
 * add_config_option does not initialise storage.
 */
#include "viewer_options.h"

#include <cstdio>

#include "home_directory.h"

int register_viewer_options(config_option **head_ptr, viewer_options *options,
                            const char *home)
{
    if (!head_ptr || !options || !home)
        return -1;
    viewer_options &o = *options;
    std::snprintf(o.fifo_default, sizeof o.fifo_default, "%s%s", home, DEFAULT_FIFO_SUFFIX);
    // Copied from the finished default, so both buffers agree even when a long home was cut.
    std::snprintf(o.fifo_value, sizeof o.fifo_value, "%s", o.fifo_default);
    std::snprintf(o.plugin_default, sizeof o.plugin_default, "%s", "stavelet");
    std::snprintf(o.plugin_value, sizeof o.plugin_value, "%s", o.plugin_default);
    // String options carry no bounds, hence the two null pointers.
    if (add_config_option(head_ptr, "fifo_file", "Path to the quillet FIFO file", CONFIG_STRING,
                          o.fifo_value, o.fifo_default, nullptr, nullptr) != 0)
        return -1;
    return add_config_option(head_ptr, "plugin", "Path to the plugin to use or just it's name",
                             CONFIG_STRING, o.plugin_value, o.plugin_default, nullptr, nullptr);
}
