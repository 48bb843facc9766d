# The fast present under Xvfb: the same pictures with it and without it for
# every bundled plugin, and the puts the X server sees on each path.
pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
find_package(X11 REQUIRED)
set(bundled_plugin_files)
foreach(plugin ${TRELLION_BUNDLED_PLUGINS})
    list(APPEND bundled_plugin_files "$<TARGET_FILE:${plugin}>")
endforeach()
string(JOIN ":" bundled_plugin_list ${bundled_plugin_files})
trellion_add_test(fast_present_test fast_present_test.cc)
target_link_libraries(fast_present_test PRIVATE trellion_synthetic_frames X11::X11 PkgConfig::XDAMAGE)
target_compile_definitions(fast_present_test PRIVATE
    BUNDLED_PLUGINS="${bundled_plugin_list}"
    STAVELET_SO="$<TARGET_FILE:stavelet>")
add_dependencies(fast_present_test ${TRELLION_BUNDLED_PLUGINS})
