# The manual pages: scdoc sources, with the plugin directory filled in, turned
# into roff by scdoc and installed gzip'ed. tests/packaging/CMakeLists.txt lints them.
include(GNUInstallDirs)
option(TRELLION_MAN_PAGES "Build and install the manual pages (needs scdoc)" ON)
if(NOT TRELLION_MAN_PAGES)
    return()
endif()
find_program(SCDOC_PROGRAM scdoc)
find_program(GZIP_PROGRAM gzip)
if(NOT SCDOC_PROGRAM OR NOT GZIP_PROGRAM)
    message(FATAL_ERROR "The manual pages need scdoc and gzip; install them "
                        "(apt-get install scdoc) or configure with -DTRELLION_MAN_PAGES=OFF")
endif()

set(TRELLION_MAN_DIR ${PROJECT_BINARY_DIR}/man)

# trellion-plugin(7) shows docs/myviz.c whole. It is built here as any plugin
# is, so that it keeps compiling against the header, and the tests check it
# with trellion-check. scdoc passes a literal block to roff as it stands, so
# the example must hold no backslash and no line that starts with '.' or "'".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/myviz.c)
file(READ ${CMAKE_CURRENT_LIST_DIR}/myviz.c TRELLION_EXAMPLE_PLUGIN)
string(STRIP "${TRELLION_EXAMPLE_PLUGIN}" TRELLION_EXAMPLE_PLUGIN)
if(TRELLION_EXAMPLE_PLUGIN MATCHES "\\\\|\n[.']")
    message(FATAL_ERROR "docs/myviz.c must hold no backslash and no line starting with '.' or \"'\"")
endif()
trellion_add_plugin(man_page_example ${CMAKE_CURRENT_LIST_DIR}/myviz.c)
set_target_properties(man_page_example PROPERTIES
    OUTPUT_NAME myviz LIBRARY_OUTPUT_DIRECTORY ${TRELLION_MAN_DIR})
set(TRELLION_MAN_PAGES_BUILT)
set(man_outputs)
foreach(page trellion.1 quillet.1 trellion-check.1 trellion-live.1 trellion-render.1 trellion-plugin.7)
    set(source ${TRELLION_MAN_DIR}/${page}.scd)
    set(roff ${TRELLION_MAN_DIR}/${page})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.scd ${source} @ONLY)
    add_custom_command(OUTPUT ${roff} ${roff}.gz
        COMMAND sh -c "\"$0\" < \"$1\" > \"$2\" && \"$3\" -9 -n -c \"$2\" > \"$2.gz\""
                ${SCDOC_PROGRAM} ${source} ${roff} ${GZIP_PROGRAM}
        DEPENDS ${source}
        COMMENT "Writing the manual page ${page}"
        VERBATIM)
    list(APPEND TRELLION_MAN_PAGES_BUILT ${roff})
    list(APPEND man_outputs ${roff} ${roff}.gz)
    string(REGEX MATCH "[0-9]+$" section ${page})
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
add_dependencies(man_pages man_page_example)
