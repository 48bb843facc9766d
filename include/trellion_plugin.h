/* trellion plugin interface: the one header a visualisation plugin includes.
 * Plain C99, usable from C and C++. It brings in the three parts:
 *   trellion/plugin.h  the binary interface: plugin_info, render_fn,
 *                      init_plugin
 *   trellion/frame.h   the frame stream and what quillet's frames hold
 *   trellion/bands.h   the band layout of quillet's spectrum */
#ifndef TRELLION_PLUGIN_H
#define TRELLION_PLUGIN_H

#include "trellion/plugin.h"
#include "trellion/frame.h"
#include "trellion/bands.h"

#endif /* TRELLION_PLUGIN_H */
