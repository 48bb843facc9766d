# Tools beside the viewer: the plugin checker, and the synthetic frames it
# shares with the tests and the plugin benchmark.
add_library(trellion_synthetic_frames STATIC ${CMAKE_CURRENT_LIST_DIR}/check/synthetic_frames.cc)
target_include_directories(trellion_synthetic_frames PUBLIC ${CMAKE_CURRENT_LIST_DIR}/check)

add_executable(trellion-check ${CMAKE_CURRENT_LIST_DIR}/check/trellion_check.cc)
target_link_libraries(trellion-check PRIVATE trellion_core trellion_synthetic_frames)
