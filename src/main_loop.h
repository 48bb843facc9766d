// The display loop: opens the FIFO named by the option `fifo_file` and the
// window, then alternates between one window event and the frame stream,
// handing every complete frame to the plugin's render function.
#ifndef TRELLION_MAIN_LOOP_H
#define TRELLION_MAIN_LOOP_H

#include "read_config.h"
#include "trellion_plugin.h"

// Results of main_loop besides 0 (quit request, "[CLOSED]" or a failed tag
// read between frames).
enum main_loop_result {
    MAIN_LOOP_NULL_ARGUMENT = -1, // head or plugin is none
    MAIN_LOOP_OPEN_FAILED = -2,   // the FIFO exists but cannot be opened
    MAIN_LOOP_SDL_FAILED = -3,    // SDL video cannot be started
    MAIN_LOOP_WINDOW_FAILED = -4, // the window cannot be created
    MAIN_LOOP_NOT_A_FIFO = -5,    // fifo_file is missing or not a FIFO
};

int main_loop(config_option *head, plugin_info *plugin);

#endif
