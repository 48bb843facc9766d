# Shell completion for trellion, quillet, trellion-check, trellion-live and
# trellion-render, with the plugin directory filled in. bash-completion loads
# a command's completion from a file of the command's name, so the bash
# script is installed once per command.
set(TRELLION_BASH_COMPLETION ${PROJECT_BINARY_DIR}/completion/trellion.bash)
set(TRELLION_ZSH_COMPLETION ${PROJECT_BINARY_DIR}/completion/_trellion)
configure_file(${CMAKE_CURRENT_LIST_DIR}/trellion.bash.in ${TRELLION_BASH_COMPLETION} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/_trellion.in ${TRELLION_ZSH_COMPLETION} @ONLY)
include(GNUInstallDirs)
foreach(command trellion quillet trellion-check trellion-live trellion-render)
    install(FILES ${TRELLION_BASH_COMPLETION}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()
# Debian's zsh reads packages' completions from /usr/share/zsh/vendor-completions
# and local ones from /usr/local/share/zsh/site-functions.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zsh_completion_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
    set(zsh_completion_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
install(FILES ${TRELLION_ZSH_COMPLETION} DESTINATION ${zsh_completion_dir})
