# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): takes
# out of each .deb the postinst and the postrm that the DEB generator wrote
# only to run ldconfig, and packs the rest again as it was, owned by root.
# Scripts that do anything else stay.
if(NOT CPACK_TRELLION_DPKG_DEB)
    message(FATAL_ERROR "Taking the ldconfig scripts out of the package needs dpkg-deb")
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${CPACK_TRELLION_DPKG_DEB}" --raw-extract "${deb}" "${tree}"
                    RESULT_VARIABLE failed ERROR_VARIABLE why)
    if(failed)
        message(FATAL_ERROR "Could not unpack ${deb}: ${why}")
    endif()
    set(dropped FALSE)
    foreach(script postinst postrm)
        set(file "${tree}/DEBIAN/${script}")
        if(EXISTS "${file}")
            file(READ "${file}" text)
            # The generator's script: a shell line, "set -e", and ldconfig on
            # configure (postinst) or remove (postrm).
            string(REGEX REPLACE "[ \t\n]+" " " words "${text}")
            if(words MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi $")
                file(REMOVE "${file}")
                set(dropped TRUE)
            endif()
        endif()
    endforeach()
    if(dropped)
        execute_process(COMMAND "${CPACK_TRELLION_DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${deb}"
                        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
        if(failed)
            message(FATAL_ERROR "Could not pack ${deb} again: ${why}")
        endif()
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
