# Facts that the build decides once and every program takes from here: the
# project's version and the viewer's plugin directory. They are written into
# build_config.h (from src/build_config.h.in), which any target may include.
#
# A distribution moves the plugins with one setting:
#   cmake -DCMAKE_INSTALL_PREFIX=/usr -DTRELLION_PLUGIN_DIR=/usr/lib/trellion/
# The viewer, trellion-check, the install rules, the pkg-config file's
# plugindir and the shell completion all follow it.
set(TRELLION_PLUGIN_DIR "/usr/local//lib/trellion/" CACHE STRING
    "Where the viewer looks for plugins given by name, and where the bundled plugins are installed")

if(NOT IS_ABSOLUTE "${TRELLION_PLUGIN_DIR}")
    message(FATAL_ERROR "TRELLION_PLUGIN_DIR must be an absolute path, not '${TRELLION_PLUGIN_DIR}'")
endif()
# The viewer appends the plugin's name to the directory as it stands.
set(TRELLION_PLUGIN_PATH_PREFIX "${TRELLION_PLUGIN_DIR}")
if(NOT TRELLION_PLUGIN_PATH_PREFIX MATCHES "/$")
    string(APPEND TRELLION_PLUGIN_PATH_PREFIX "/")
endif()

configure_file(${PROJECT_SOURCE_DIR}/src/build_config.h.in
               ${PROJECT_BINARY_DIR}/generated/build_config.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
