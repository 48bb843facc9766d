# What a user or a packager gets: a staged install against its manifest and a
# plugin built through the installed pkg-config file, the Debian package's
# contents, the manual pages linted, the shell completion, the desktop entry
# and the versions, and trellion-live under Xvfb with a PulseAudio server of
# the test's own.
if(TARGET quillet)
    set(have_quillet 1)
else()
    set(have_quillet 0)
endif()
find_program(DPKG_PROGRAM dpkg)
find_program(MAN_PROGRAM man)
find_program(ZSH_PROGRAM zsh)
find_program(DESKTOP_FILE_VALIDATE_PROGRAM desktop-file-validate)

# Both install the build tree, and every install rewrites the build's
# install_manifest.txt: they run one at a time. The package holds the same
# files in either build, so the sanitizer build leaves it out.
trellion_add_test(install_test install_test.cc PROPERTIES RESOURCE_LOCK install_manifest)
trellion_add_test(packaging_test packaging_test.cc
    PROPERTIES RESOURCE_LOCK install_manifest LABELS no-sanitizer)
foreach(test install_test packaging_test)
    target_compile_definitions(${test} PRIVATE BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(${test} ${TRELLION_BUNDLED_PLUGINS} trellion-check quillet)
    if(TARGET man_pages)
        add_dependencies(${test} man_pages)
    endif()
endforeach()
target_compile_definitions(install_test PRIVATE
    HAVE_QUILLET=${have_quillet}
    CMAKE_COMMAND="${CMAKE_COMMAND}"
    PKG_CONFIG="${PKG_CONFIG_EXECUTABLE}"
    C_COMPILER="${CMAKE_C_COMPILER}")
target_compile_definitions(packaging_test PRIVATE
    CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
    INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
    DPKG="${DPKG_PROGRAM}"
    MAN="${MAN_PROGRAM}"
    ZSH="${ZSH_PROGRAM}"
    DESKTOP_FILE_VALIDATE="${DESKTOP_FILE_VALIDATE_PROGRAM}"
    PROJECT_VERSION="${PROJECT_VERSION}"
    TRELLION_CHECK_BIN="$<TARGET_FILE:trellion-check>"
    QUILLET_BIN="$<TARGET_FILE:quillet>"
    TRELLION_LIVE="${PROJECT_BINARY_DIR}/trellion-live"
    PLUGIN_OUTPUT_DIR="${TRELLION_PLUGIN_OUTPUT_DIR}/"
    MAN_DIR="${TRELLION_MAN_DIR}/"
    BASH_COMPLETION="${TRELLION_BASH_COMPLETION}"
    ZSH_COMPLETION="${TRELLION_ZSH_COMPLETION}"
    DESKTOP_ENTRY="${PROJECT_SOURCE_DIR}/desktop/trellion.desktop")

# trellion-live under Xvfb with sound. Not under the sanitizers: the viewer's
# X libraries keep memory at exit that no suppression can name.
trellion_add_test(live_test live_test.cc PROPERTIES LABELS no-sanitizer)
target_link_libraries(live_test PRIVATE quillet_core test_close_request)
target_compile_definitions(live_test PRIVATE
    STAVELET_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/stavelet.so"
    TRELLION_LIVE="${PROJECT_BINARY_DIR}/trellion-live")
add_dependencies(live_test stavelet quillet)
