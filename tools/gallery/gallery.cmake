# Renders a plugin on a recording and saves the picture; run by
# scripts/gallery.sh (./run gallery), not by CTest.
add_executable(render_gallery
    ${CMAKE_CURRENT_LIST_DIR}/render_gallery.cc
    ${CMAKE_CURRENT_LIST_DIR}/mono_to_v2.cc)
target_link_libraries(render_gallery PRIVATE trellion_core trellion_kit)
