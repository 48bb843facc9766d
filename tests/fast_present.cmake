# The fast present: its scaler against SDL's own software renderer, and under
# Xvfb the same pictures with it and without it for every bundled plugin and
# the puts the X server sees on each path.
trellion_add_test(picture_scaler_test picture_scaler_test.cc)

pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
find_package(X11 REQUIRED)
set(bundled_plugin_files)
foreach(plugin ${TRELLION_BUNDLED_PLUGINS})
    list(APPEND bundled_plugin_files "$<TARGET_FILE:${plugin}>")
endforeach()
string(JOIN ":" bundled_plugin_list ${bundled_plugin_files})
# The viewer in a window under Xvfb, driven and watched by the tests.
add_library(viewer_under_x STATIC support/viewer_under_x.cc)
target_include_directories(viewer_under_x PUBLIC support PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(viewer_under_x PUBLIC test_support
    PRIVATE trellion_synthetic_frames X11::X11 PkgConfig::XDAMAGE)
target_compile_definitions(viewer_under_x PRIVATE TRELLION_BIN="$<TARGET_FILE:trellion>")

trellion_add_test(fast_present_test fast_present_test.cc)
target_link_libraries(fast_present_test PRIVATE viewer_under_x)
target_compile_definitions(fast_present_test PRIVATE
    BUNDLED_PLUGINS="${bundled_plugin_list}"
    STAVELET_SO="$<TARGET_FILE:stavelet>")
add_dependencies(fast_present_test ${TRELLION_BUNDLED_PLUGINS})

# Full screen at 1920x1080 with and without a window manager.
trellion_add_test(full_screen_test full_screen_test.cc)
target_link_libraries(full_screen_test PRIVATE viewer_under_x)
target_compile_definitions(full_screen_test PRIVATE STAVELET_SO="$<TARGET_FILE:stavelet>")
add_dependencies(full_screen_test stavelet)
