# quillet, the bundled producer: reads audio (demo signal, raw PCM, audio
# files, live capture), analyses it and writes the frame stream. The
# analysis and I/O live in quillet_core, which the tests and the benchmark
# link as well.
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
find_package(Threads REQUIRED)

add_library(quillet_core STATIC
    producer/analysis/band_layout.cc
    producer/analysis/band_spectrum.cc
    producer/analysis/beat_tracker.cc
    producer/analysis/decimator.cc
    producer/analysis/high_pass.cc
    producer/analysis/loudness_meter.cc
    producer/analyser.cc
    producer/audio_source.cc
    producer/auto_gain.cc
    producer/command_line.cc
    producer/demo_signal.cc
    producer/demo_synth.cc
    producer/fifo_lock.cc
    producer/fifo_output.cc
    producer/input/capture_buffer.cc
    producer/input/live_reader.cc
    producer/file_output.cc
    producer/frame_format.cc
    producer/frame_output.cc
    producer/input_limits.cc
    producer/open_input.cc
    producer/output/frame_layout.cc
    producer/pacer.cc
    producer/playback.cc
    producer/player.cc
    producer/playlist.cc
    producer/pulse_context.cc
    producer/pulse_source.cc
    producer/raw_pcm_source.cc
    producer/recording.cc
    producer/sndfile_source.cc
    producer/source_list.cc
    producer/status_line.cc
    producer/status_output.cc
    producer/stdin_relay.cc
    producer/stop_signal.cc
    producer/stream_loop.cc)
target_include_directories(quillet_core PUBLIC producer)
target_link_libraries(quillet_core PUBLIC
    PkgConfig::KISSFFT PkgConfig::SNDFILE PkgConfig::PULSE PkgConfig::EBUR128 Threads::Threads m
    trellion_home trellion_stream_format trellion_plugin_api)

add_executable(quillet producer/quillet.cc)
target_link_libraries(quillet PRIVATE quillet_core)
set_target_properties(quillet PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
