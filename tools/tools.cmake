# Tools beside the viewer: the plugin checker, and the synthetic and hostile
# frames it shares with the tests and the plugin benchmark.
add_library(trellion_synthetic_frames STATIC ${CMAKE_CURRENT_LIST_DIR}/check/synthetic_frames.cc
    ${CMAKE_CURRENT_LIST_DIR}/check/hostile_frames.cc)
target_include_directories(trellion_synthetic_frames PUBLIC ${CMAKE_CURRENT_LIST_DIR}/check)

set(trellion_check_sources trellion_check.cc plugin_check.cc plugin_watch.cc plugin_loading.cc
    child_run.cc captured_output.cc quit_signals.cc watch_source.cc file_change.cc)
list(TRANSFORM trellion_check_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/check/)
add_executable(trellion-check ${trellion_check_sources})
target_link_libraries(trellion-check PRIVATE trellion_core trellion_synthetic_frames)
