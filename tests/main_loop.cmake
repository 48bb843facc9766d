# The display loop: the stream reader on plain pipes, the viewer on real
# FIFOs, and the keys under Xvfb.
trellion_add_test(frame_stream_test frame_stream_test.cc)
trellion_add_test(main_loop_test main_loop_test.cc)

# Keys under Xvfb, and the close request. Not run under the sanitizers: the
# X libraries SDL loads keep memory at exit that no suppression can name
# (their stacks end in unloaded modules).
add_executable(main_loop_keys_test main_loop_keys_test.cc)
target_link_libraries(main_loop_keys_test PRIVATE trellion_core test_support GTest::gtest_main
    test_close_request)
target_compile_definitions(main_loop_keys_test PRIVATE
    TRELLION_BIN="$<TARGET_FILE:trellion>"
    FIXTURE_PLUGIN_DIR="${FIXTURE_PLUGIN_DIR}/")
add_dependencies(main_loop_keys_test trellion ${TRELLION_FIXTURE_PLUGINS})
gtest_discover_tests(main_loop_keys_test
    PROPERTIES LABELS no-sanitizer
    DISCOVERY_TIMEOUT 30)

# The display loop's benchmark programs (bench/display_loop.sh); not tests.
set(DISPLAY_LOOP_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)
add_executable(feed_fifo ${PROJECT_SOURCE_DIR}/tools/feed_fifo.cc)
add_executable(minimal_reader ${PROJECT_SOURCE_DIR}/bench/minimal_reader.cc)
target_link_libraries(minimal_reader PRIVATE PkgConfig::SDL)
trellion_add_plugin(null_plugin ${PROJECT_SOURCE_DIR}/bench/null_plugin.c)
set_target_properties(feed_fifo minimal_reader null_plugin PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${DISPLAY_LOOP_BENCH_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${DISPLAY_LOOP_BENCH_DIR})
