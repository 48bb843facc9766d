# The desktop side: trellion-live (quillet and the viewer on a private FIFO),
# the menu entry that runs it, its icon, and a systemd user unit that keeps
# quillet capturing for a plain `trellion`. trellion-live is written beside
# the programs it starts, so that the build folder runs as it is.
configure_file(${CMAKE_CURRENT_LIST_DIR}/trellion-live.in ${PROJECT_BINARY_DIR}/trellion-live @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
include(GNUInstallDirs)
install(PROGRAMS ${PROJECT_BINARY_DIR}/trellion-live DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/trellion.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/trellion.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# systemd looks for user units under PREFIX/lib/systemd/user, whatever the
# library directory of the platform is.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quillet.service DESTINATION lib/systemd/user)
