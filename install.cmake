# What `./run install` (cmake --install) puts where: the programs into bin/,
# the public header into include/, a pkg-config file for plugin authors, and
# the bundled plugins into the viewer's plugin directory, TRELLION_PLUGIN_DIR
# (packaging/build_config.cmake). The viewer looks there whatever the prefix
# is, so the plugins go there too (below DESTDIR when one is given).
include(GNUInstallDirs)

install(TARGETS trellion trellion-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quillet)
    install(TARGETS quillet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET trellion-render)
    install(TARGETS trellion-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ${TRELLION_BUNDLED_PLUGINS} LIBRARY DESTINATION ${TRELLION_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/trellion_plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/trellion/plugin.h
              ${PROJECT_SOURCE_DIR}/include/trellion/frame.h
              ${PROJECT_SOURCE_DIR}/include/trellion/bands.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trellion)

# The pkg-config file names the prefix given at install time
# (cmake --install --prefix), so the install step writes it, and installs it
# with file(INSTALL) so that it is listed in install_manifest.txt like the rest.
set(PREFIX_AT_INSTALL "@PREFIX@")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/trellion-plugin.pc.in @ONLY CONTENT [=[
prefix=@PREFIX_AT_INSTALL@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
plugindir=@TRELLION_PLUGIN_PATH_PREFIX@

Name: trellion-plugin
Description: Build visualisation plugins for the trellion viewer
Version: @PROJECT_VERSION@
Requires: sdl
Cflags: -I${includedir}
]=])
install(CODE "set(trellion_pc_template \"${CMAKE_BINARY_DIR}/trellion-plugin.pc.in\")
set(trellion_pc_dir \"${CMAKE_BINARY_DIR}/pc-at-install\")
set(trellion_pc_destination \"${CMAKE_INSTALL_DATADIR}/pkgconfig\")")
install(CODE [=[
    set(PREFIX "${CMAKE_INSTALL_PREFIX}")
    # One folder per prefix: installs with different prefixes may run at once.
    string(MD5 prefix_hash "${PREFIX}")
    set(pc_file "${trellion_pc_dir}/${prefix_hash}/trellion-plugin.pc")
    configure_file("${trellion_pc_template}" "${pc_file}" @ONLY)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${trellion_pc_destination}" TYPE FILE
         FILES "${pc_file}")
]=])
