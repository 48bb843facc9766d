# What `./run install` (cmake --install) puts where: the programs into bin/,
# the public header into include/, a pkg-config file for plugin authors, and
# the bundled plugins into the viewer's plugin directory. That directory is
# fixed in the viewer, so the plugins go there whatever the prefix is
# (below DESTDIR when one is given).
set(TRELLION_INSTALL_PLUGIN_DIR "/usr/local//lib/trellion/")

install(TARGETS trellion trellion-check RUNTIME DESTINATION bin)
if(TARGET quillet)
    install(TARGETS quillet RUNTIME DESTINATION bin)
endif()
install(TARGETS ${TRELLION_BUNDLED_PLUGINS} LIBRARY DESTINATION ${TRELLION_INSTALL_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/trellion_plugin.h DESTINATION include)

# The pkg-config file names the prefix given at install time
# (cmake --install --prefix), so it is written by the install step itself.
set(PREFIX_AT_INSTALL "@PREFIX@")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/trellion-plugin.pc.in @ONLY CONTENT [=[
prefix=@PREFIX_AT_INSTALL@
includedir=${prefix}/include
plugindir=@TRELLION_INSTALL_PLUGIN_DIR@

Name: trellion-plugin
Description: Build visualisation plugins for the trellion viewer
Version: @PROJECT_VERSION@
Requires: sdl
Cflags: -I${includedir}
]=])
install(CODE "set(pc_template \"${CMAKE_BINARY_DIR}/trellion-plugin.pc.in\")")
install(CODE [=[
    set(PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(pc_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/pkgconfig/trellion-plugin.pc")
    message(STATUS "Installing: ${pc_file}")
    configure_file("${pc_template}" "${pc_file}" @ONLY)
]=])
