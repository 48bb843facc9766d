# Hardening: stress runs of the viewer on real FIFOs and hostile
# configuration files, the inputs fuzzing found, and leak checks under
# valgrind. The stuck plugin never returns from init_plugin or render.
trellion_add_fixture_plugin(stuck fixtures/plugins/stuck.c)
trellion_add_test(hardening_test hardening_test.cc)

# valgrind cannot run a sanitized program, so the leak checks carry the
# no-sanitizer label and run in the plain build only.
add_executable(leak_check_test leak_check_test.cc)
target_link_libraries(leak_check_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(leak_check_test PRIVATE
    TRELLION_BIN="$<TARGET_FILE:trellion>"
    FIXTURE_PLUGIN_DIR="${FIXTURE_PLUGIN_DIR}/"
    VALGRIND_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/valgrind.supp")
add_dependencies(leak_check_test trellion ${TRELLION_FIXTURE_PLUGINS})
gtest_discover_tests(leak_check_test
    PROPERTIES ENVIRONMENT SDL_VIDEODRIVER=dummy LABELS no-sanitizer
    DISCOVERY_TIMEOUT 30)

# Writes junk and frames into a FIFO for bench/stress.sh; not a test.
add_executable(stress_feed ${PROJECT_SOURCE_DIR}/bench/stress_feed.cc)
