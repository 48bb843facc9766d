# quillet's tests: the analysis and the stream format linked directly from
# quillet_core, the program run as a real process against real FIFOs,
# files and a PulseAudio server of the test's own.
function(quillet_add_test name)
    trellion_add_test(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE quillet_core)
    target_compile_definitions(${name} PRIVATE QUILLET_BIN="$<TARGET_FILE:quillet>")
    add_dependencies(${name} quillet)
endfunction()

quillet_add_test(quillet_frame_test quillet_frame_test.cc)
quillet_add_test(quillet_analysis_test quillet_analysis_test.cc)
quillet_add_test(quillet_band_spectrum_test quillet_band_spectrum_test.cc)
quillet_add_test(band_helpers_test band_helpers_test.cc)
quillet_add_test(quillet_sections_test quillet_sections_test.cc)
quillet_add_test(quillet_cli_test quillet_cli_test.cc)
quillet_add_test(quillet_input_test quillet_input_test.cc)
quillet_add_test(quillet_demo_test quillet_demo_test.cc)
quillet_add_test(quillet_fifo_test quillet_fifo_test.cc)
quillet_add_test(quillet_replay_test quillet_replay_test.cc)
quillet_add_test(quillet_pulse_test quillet_pulse_test.cc)
quillet_add_test(quillet_live_test quillet_live_test.cc)
quillet_add_test(quillet_play_test quillet_play_test.cc)
target_compile_definitions(quillet_play_test PRIVATE
    PLAYBACK_OFFSET_BIN="$<TARGET_FILE:playback_offset>")
add_dependencies(quillet_play_test playback_offset)
