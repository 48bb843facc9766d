# Frames of version 2 written from their sections, for the tests and the gallery.
add_library(trellion_v2_frame STATIC ${CMAKE_CURRENT_LIST_DIR}/v2_frame.cc)
target_include_directories(trellion_v2_frame PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(trellion_v2_frame PUBLIC trellion_plugin_api)

# Renders a plugin on a recording and saves the picture; run by
# scripts/gallery.sh (./run gallery), not by CTest.
add_executable(render_gallery
    ${CMAKE_CURRENT_LIST_DIR}/render_gallery.cc
    ${CMAKE_CURRENT_LIST_DIR}/mono_to_v2.cc)
target_link_libraries(render_gallery PRIVATE trellion_core trellion_v2_frame)
