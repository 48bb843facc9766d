# Configuration tests: value parsers, file reader, dump.
trellion_add_test(config_parsers_test config_parsers_test.cc)
trellion_add_test(config_reader_test config_reader_test.cc)
trellion_add_test(config_dump_test config_dump_test.cc)
trellion_add_test(config_alloc_test config_alloc_test.cc)
# Preloaded into the viewer by config_alloc_test to make one registration fail.
add_library(fail_strdup MODULE fixtures/fail_strdup.c)
set_target_properties(fail_strdup PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${FIXTURE_PLUGIN_DIR})
target_compile_definitions(config_alloc_test PRIVATE FAIL_STRDUP_SO="$<TARGET_FILE:fail_strdup>")
add_dependencies(config_alloc_test fail_strdup)

