# trellion-render: a plugin's picture of an audio file as a video with its
# sound, through the ffmpeg program. trellion_render_core holds everything
# but main(), for the program and its benchmark. It needs the present's
# scaler, so it is built only with the present.
set(trellion_render_sources render_options.cc video_container.cc ffmpeg_process.cc output_file.cc
    video_picture.cc row_workers.cc frame_writer.cc audio_frames.cc progress_line.cc render_job.cc)
list(TRANSFORM trellion_render_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(trellion_render_core STATIC ${trellion_render_sources})
target_include_directories(trellion_render_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(trellion_render_core PUBLIC quillet_core trellion_kit trellion_present)

add_executable(trellion-render ${CMAKE_CURRENT_LIST_DIR}/trellion_render.cc)
target_link_libraries(trellion-render PRIVATE trellion_render_core)
