# The bundled plugins, the plugin checker, and the whole pipeline end to end.
trellion_add_fixture_plugin(no_render fixtures/plugins/no_render.c)
# Plugins with one fault each, for trellion-check to report.
set(faulty_fixtures)
foreach(fault crash_in_init exit_in_init hang_in_init exit_in_render hang_in_render picky noisy_init)
    trellion_add_fixture_plugin(faulty_${fault} fixtures/plugins/faulty.c)
    string(TOUPPER ${fault} fault_macro)
    target_compile_definitions(faulty_${fault} PRIVATE FAULT_${fault_macro})
    list(APPEND faulty_fixtures faulty_${fault})
endforeach()

# Every bundled plugin's file, separated by ':'.
set(bundled_plugin_files ${TRELLION_BUNDLED_PLUGINS})
list(TRANSFORM bundled_plugin_files PREPEND ${TRELLION_PLUGIN_OUTPUT_DIR}/)
list(TRANSFORM bundled_plugin_files APPEND .so)
list(JOIN bundled_plugin_files ":" bundled_plugin_files)

set(TRELLION_PLUGIN_TEST_DEFINITIONS
    STAVELET_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/stavelet.so"
    CASCADE_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/cascade.so"
    BUNDLED_PLUGIN_FILES="${bundled_plugin_files}"
    PHOSPHOR_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/phosphor.so"
    LOUDNESS_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/loudness.so"
    DRIFT_SO="${TRELLION_PLUGIN_OUTPUT_DIR}/drift.so"
    TRELLION_CHECK_BIN="$<TARGET_FILE:trellion-check>")

trellion_add_test(stavelet_test stavelet_test.cc)
trellion_add_test(cascade_test cascade_test.cc)
trellion_add_test(phosphor_test phosphor_test.cc)
trellion_add_test(loudness_test loudness_test.cc)
trellion_add_test(drift_test drift_test.cc)
trellion_add_test(bundled_plugins_test bundled_plugins_test.cc)
trellion_add_test(check_test check_test.cc)
foreach(test stavelet_test cascade_test phosphor_test loudness_test drift_test bundled_plugins_test
             check_test)
    target_compile_definitions(${test} PRIVATE ${TRELLION_PLUGIN_TEST_DEFINITIONS})
    add_dependencies(${test} ${TRELLION_BUNDLED_PLUGINS} trellion-check no_render ${faulty_fixtures})
endforeach()
target_link_libraries(stavelet_test PRIVATE trellion_synthetic_frames trellion_v2_frame)
# The test records the plugin's updates with its own SDL_UpdateRects.
set_target_properties(stavelet_test PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(drift_test PRIVATE trellion_synthetic_frames)
target_link_libraries(bundled_plugins_test PRIVATE trellion_synthetic_frames)
foreach(test bundled_plugins_test phosphor_test loudness_test drift_test)
    target_link_libraries(${test} PRIVATE trellion_v2_frame)
endforeach()

if(TARGET quillet)
    add_dependencies(check_test quillet) # --watch plays quillet's demo signal
    target_compile_definitions(check_test PRIVATE QUILLET_BIN="$<TARGET_FILE:quillet>")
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

# trellion-check --watch under Xvfb, on plugins rebuilt by the compiler. Not
# run under the sanitizers: the X libraries SDL loads keep memory at exit.
if(TARGET quillet AND XVFB_PROGRAM)
    find_package(X11 REQUIRED)
    add_executable(check_watch_test check_watch_test.cc)
    target_link_libraries(check_watch_test PRIVATE test_support GTest::gtest_main X11::X11)
    target_compile_definitions(check_watch_test PRIVATE
        TRELLION_CHECK_BIN="$<TARGET_FILE:trellion-check>"
        C_COMPILER="${CMAKE_C_COMPILER}"
        PKG_CONFIG="${PKG_CONFIG_EXECUTABLE}"
        SOURCE_DIR="${PROJECT_SOURCE_DIR}/")
    add_dependencies(check_watch_test trellion-check quillet)
    gtest_discover_tests(check_watch_test
        PROPERTIES LABELS no-sanitizer
        DISCOVERY_TIMEOUT 30)
endif()

# The frame layout helpers of the public header.
trellion_add_test(frame_layout_test frame_layout_test.cc)
target_link_libraries(frame_layout_test PRIVATE trellion_v2_frame)

# The gallery's renderer on a recording made by the test.
trellion_add_test(render_gallery_test render_gallery_test.cc)
target_compile_definitions(render_gallery_test PRIVATE ${TRELLION_PLUGIN_TEST_DEFINITIONS}
    RENDER_GALLERY_BIN="$<TARGET_FILE:render_gallery>")
add_dependencies(render_gallery_test render_gallery stavelet)
