# The sound-to-frame latency benchmark (bench/latency.sh); not a test. It
# starts its PulseAudio server with the tests' helpers.
if(TRELLION_TESTS)
    pkg_check_modules(LATENCY_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
    add_executable(latency_bench ${CMAKE_CURRENT_LIST_DIR}/latency/latency_bench.cc)
    target_include_directories(latency_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(latency_bench PRIVATE quillet_core test_support PkgConfig::LATENCY_PULSE_SIMPLE)
    set_target_properties(latency_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
