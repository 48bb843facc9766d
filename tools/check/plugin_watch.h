// `trellion-check --watch`: the plugin in a real 800x600 16-bit window, fed
// by the demo signal, a recording or a FIFO, and loaded again whenever its
// file changes on disk while the window and the stream go on. Prints the
// render time once a second.
#ifndef TRELLION_PLUGIN_WATCH_H
#define TRELLION_PLUGIN_WATCH_H

#include <string>

struct watch_settings {
    const char *name;          // as given, for the messages
    std::string path;          // the file to load and watch (plugin_file)
    std::string fifo;          // a FIFO to read, or empty
    std::string replay;        // a recording for quillet to play, or empty
    double hang_limit_seconds; // longest wait for a new build's init_plugin
};

// Runs until 'q', the window's close button, SIGINT or SIGTERM (status 0);
// 1 after an error line when the plugin, the window or the stream cannot
// be started, or the stream fails.
int watch_plugin(const watch_settings &settings);

#endif
