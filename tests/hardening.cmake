# Hardening: stress runs of the viewer on real FIFOs and hostile
# configuration files, the inputs fuzzing found, and leak checks under
# valgrind. The stuck plugin never returns from init_plugin or render.
trellion_add_fixture_plugin(stuck fixtures/plugins/stuck.c)
trellion_add_test(hardening_test hardening_test.cc)

# valgrind cannot run a sanitized program, so the leak checks carry the
# no-sanitizer label and run in the plain build only.
trellion_add_test(leak_check_test leak_check_test.cc NO_SANITIZER)
target_compile_definitions(leak_check_test PRIVATE
    VALGRIND_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/valgrind.supp")

# Long streams through the viewer; bench/stress.sh prints their figures.
trellion_add_test(stream_stress_test stream_stress_test.cc)
