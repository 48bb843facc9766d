# The bundled plugins, the plugin checker, the installation, and the whole
# pipeline end to end.
trellion_add_fixture_plugin(no_render fixtures/plugins/no_render.c)

set(TRELLION_PLUGIN_TEST_DEFINITIONS
    STAVELET_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/stavelet.so"
    CASCADE_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/cascade.so"
    TRELLION_CHECK_BIN="$<TARGET_FILE:trellion-check>")

trellion_add_test(stavelet_test stavelet_test.cc)
trellion_add_test(bundled_plugins_test bundled_plugins_test.cc)
trellion_add_test(check_test check_test.cc)
trellion_add_test(install_test install_test.cc)
foreach(test stavelet_test bundled_plugins_test check_test install_test)
    target_compile_definitions(${test} PRIVATE ${TRELLION_PLUGIN_TEST_DEFINITIONS})
    add_dependencies(${test} ${TRELLION_BUNDLED_PLUGINS} trellion-check no_render)
endforeach()
target_link_libraries(stavelet_test PRIVATE trellion_synthetic_frames)

if(TARGET quillet)
    set(have_quillet 1)
else()
    set(have_quillet 0)
endif()
target_compile_definitions(install_test PRIVATE
    CMAKE_COMMAND="${CMAKE_COMMAND}"
    BUILD_DIR="${CMAKE_BINARY_DIR}"
    PKG_CONFIG="${PKG_CONFIG_EXECUTABLE}"
    C_COMPILER="${CMAKE_C_COMPILER}"
    HAVE_QUILLET=${have_quillet})
if(TARGET quillet)
    add_dependencies(install_test quillet)
endif()

# Producer, viewer and stavelet together in a real window under Xvfb.
find_program(XVFB_PROGRAM Xvfb)
find_program(IMPORT_PROGRAM import)
if(TARGET quillet AND XVFB_PROGRAM AND IMPORT_PROGRAM)
    trellion_add_test(end_to_end_test end_to_end_test.cc)
    target_compile_definitions(end_to_end_test PRIVATE ${TRELLION_PLUGIN_TEST_DEFINITIONS}
        QUILLET_BIN="$<TARGET_FILE:quillet>")
    add_dependencies(end_to_end_test stavelet quillet)
endif()
