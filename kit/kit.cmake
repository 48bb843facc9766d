# The kit: support code that the tests, the tools and the benchmarks share,
# so that none of them depends on another. Static libraries, never installed.
#   trellion_kit           frame generators (synthetic, hostile, version 2
#                          from sections), the headless plugin host, scratch
#                          files, real processes, FIFO readers, a private
#                          PulseAudio server, measures, made-up WAV files
#   trellion_kit_playback  the playback offset's measurement, apart because
#                          it brings libpulse-simple, libsndfile and quillet's
#                          stream reader, which nothing else of the kit needs
add_library(trellion_kit STATIC
    ${CMAKE_CURRENT_LIST_DIR}/synthetic_frames.cc
    ${CMAKE_CURRENT_LIST_DIR}/hostile_frames.cc
    ${CMAKE_CURRENT_LIST_DIR}/v2_frame.cc
    ${CMAKE_CURRENT_LIST_DIR}/plugin_host.cc
    ${CMAKE_CURRENT_LIST_DIR}/scratch_files.cc
    ${CMAKE_CURRENT_LIST_DIR}/child_processes.cc
    ${CMAKE_CURRENT_LIST_DIR}/open_fifo_reader.cc
    ${CMAKE_CURRENT_LIST_DIR}/pulse_server.cc
    ${CMAKE_CURRENT_LIST_DIR}/measures.cc
    ${CMAKE_CURRENT_LIST_DIR}/wav_file.cc)
target_include_directories(trellion_kit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(trellion_kit PUBLIC trellion_plugin_api trellion_core PkgConfig::SDL)

pkg_check_modules(KIT_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_library(trellion_kit_playback STATIC ${CMAKE_CURRENT_LIST_DIR}/playback_offset.cc)
target_link_libraries(trellion_kit_playback PUBLIC trellion_kit
    PRIVATE quillet_core PkgConfig::KIT_PULSE_SIMPLE)
