# Tools beside the viewer: the plugin checker and the plugin benchmark.
add_library(trellion_synthetic_frames STATIC ${CMAKE_CURRENT_LIST_DIR}/check/synthetic_frames.cc)
target_include_directories(trellion_synthetic_frames PUBLIC ${CMAKE_CURRENT_LIST_DIR}/check)

add_executable(trellion-check ${CMAKE_CURRENT_LIST_DIR}/check/trellion_check.cc)
target_link_libraries(trellion-check PRIVATE trellion_core trellion_synthetic_frames)

# Prints frames per second per plugin; run by bench/plugins.sh, not by CTest.
add_executable(bench_plugins ${PROJECT_SOURCE_DIR}/bench/plugin_bench.cc)
target_link_libraries(bench_plugins PRIVATE trellion_core trellion_synthetic_frames trellion_fast_present)

# The pipeline benchmark's reference plugin: one changed pixel a frame.
trellion_add_plugin(present_only ${PROJECT_SOURCE_DIR}/bench/present_only.c)
set_target_properties(present_only PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
