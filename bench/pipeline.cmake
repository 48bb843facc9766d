# The pipeline benchmark's helpers (bench/pipeline.sh): its raw PCM inputs and
# the player-like writer that feeds cava. Not tests.
add_executable(make_pcm ${CMAKE_CURRENT_LIST_DIR}/make_pcm.cc)
target_link_libraries(make_pcm PRIVATE quillet_core)
add_executable(pace_pcm ${CMAKE_CURRENT_LIST_DIR}/pace_pcm.cc)
set_target_properties(make_pcm pace_pcm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
