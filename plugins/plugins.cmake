# The bundled plugins, built into ${CMAKE_BINARY_DIR}/plugins/ so that the
# demo, the benchmarks and the tests can pass them to the viewer by path.
set(TRELLION_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
set(TRELLION_BUNDLED_PLUGINS stavelet cascade)
foreach(plugin ${TRELLION_BUNDLED_PLUGINS})
    trellion_add_plugin(${plugin} ${CMAKE_CURRENT_LIST_DIR}/${plugin}/${plugin}.c)
    set_target_properties(${plugin} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${TRELLION_PLUGIN_OUTPUT_DIR})
endforeach()
