# The kit: support code that the tests, the tools and the benchmarks share,
# so that none of them depends on another. Frame generators (synthetic,
# hostile, version 2 from sections), scratch files and real processes. A
# static library, never installed.
add_library(trellion_kit STATIC
    ${CMAKE_CURRENT_LIST_DIR}/synthetic_frames.cc
    ${CMAKE_CURRENT_LIST_DIR}/hostile_frames.cc
    ${CMAKE_CURRENT_LIST_DIR}/v2_frame.cc
    ${CMAKE_CURRENT_LIST_DIR}/scratch_files.cc
    ${CMAKE_CURRENT_LIST_DIR}/child_processes.cc
    ${CMAKE_CURRENT_LIST_DIR}/pulse_server.cc)
target_include_directories(trellion_kit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(trellion_kit PUBLIC trellion_plugin_api)
