# libFuzzer targets, built only with -DTRELLION_FUZZ=ON by clang and run by
# scripts/fuzz.sh. They link their own copy of the modules under test, built
# with coverage feedback and both sanitizers, whatever the rest of the build
# uses.
option(TRELLION_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT TRELLION_FUZZ)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRELLION_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
endif()

set(TRELLION_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g)
add_library(trellion_fuzz_core STATIC
    ${PROJECT_SOURCE_DIR}/src/read_config.cc
    ${PROJECT_SOURCE_DIR}/src/report.cc
    ${PROJECT_SOURCE_DIR}/src/frame_stream.cc)
target_include_directories(trellion_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(trellion_fuzz_core PUBLIC trellion_plugin_api)
target_compile_options(trellion_fuzz_core PUBLIC ${TRELLION_FUZZ_FLAGS})
target_compile_options(trellion_fuzz_core PRIVATE -fsanitize=fuzzer-no-link)

# trellion_add_fuzzer(name source [compile definitions...])
set(TRELLION_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TRELLION_FUZZERS)
function(trellion_add_fuzzer name source)
    add_executable(${name} ${TRELLION_FUZZ_DIR}/${source})
    target_compile_definitions(${name} PRIVATE ${ARGN})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE trellion_fuzz_core)
    set(TRELLION_FUZZERS ${TRELLION_FUZZERS} ${name} PARENT_SCOPE)
endfunction()

trellion_add_fuzzer(fuzz_config_reader fuzz_config_reader.cc)
trellion_add_fuzzer(fuzz_frame_stream fuzz_frame_stream.cc)
foreach(parser parse_string parse_bool parse_int parse_float parse_color
               to_lowercase trim split_pair)
    trellion_add_fuzzer(fuzz_${parser} fuzz_parsers.cc FUZZ_PARSER=check_${parser})
endforeach()

# quillet's recording reader, with its own instrumented copy of the modules
# it needs.
add_library(quillet_fuzz_core STATIC
    ${PROJECT_SOURCE_DIR}/producer/output/recording.cc
    ${PROJECT_SOURCE_DIR}/producer/stop_signal.cc)
target_include_directories(quillet_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR}/producer)
target_link_libraries(quillet_fuzz_core PUBLIC trellion_plugin_api) # the stream's records
target_compile_options(quillet_fuzz_core PUBLIC ${TRELLION_FUZZ_FLAGS})
target_compile_options(quillet_fuzz_core PRIVATE -fsanitize=fuzzer-no-link)
trellion_add_fuzzer(fuzz_recording fuzz_recording.cc)
target_link_libraries(fuzz_recording PRIVATE quillet_fuzz_core)

add_custom_target(fuzzers DEPENDS ${TRELLION_FUZZERS})
