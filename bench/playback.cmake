# playback.sh: the offset between the sound quillet plays and the frames
# that show it, and quillet's CPU while it plays; tests/quillet_play_test.cc
# runs it too, on fewer bursts.
add_executable(playback_offset ${CMAKE_CURRENT_LIST_DIR}/playback_offset.cc)
target_link_libraries(playback_offset PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::SNDFILE
                      Threads::Threads m)
set_target_properties(playback_offset PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
