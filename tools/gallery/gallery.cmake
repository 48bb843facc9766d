# Frames of version 2 written from their sections, for the tests and the gallery.
add_library(trellion_v2_frame STATIC ${CMAKE_CURRENT_LIST_DIR}/v2_frame.cc)
target_include_directories(trellion_v2_frame PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(trellion_v2_frame PUBLIC trellion_plugin_api)
