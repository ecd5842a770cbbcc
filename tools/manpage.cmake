# Man pages made at build time from the programs' own help (--help, or the help option a
# program names, zelctl's --help-all with every command) and --version, so they never drift
# from them. The build tree's path in a default the help shows becomes the install
# prefix's: run as a script (cmake -P), this file makes that replacement in one page.
if(CMAKE_SCRIPT_MODE_FILE)
    file(READ ${PAGE} text)
    # help2man writes every "-" as roff's "\-".
    string(REPLACE "-" "\\-" from "${FROM}")
    string(REPLACE "-" "\\-" to "${TO}")
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE ${PAGE} "${text}")
    return()
endif()

find_program(ZEL_HELP2MAN help2man)
if(NOT ZEL_HELP2MAN)
    message(FATAL_ERROR "help2man makes the tools' man pages; scripts/install-deps installs it "
                        "(or configure with ZEL_BUILD_TOOLS=OFF).")
endif()

set(ZEL_MAN_DIR ${PROJECT_BINARY_DIR}/share/man/man1)
set(ZEL_MANPAGE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# zel_man_page(target description [help option]): the page is made from the output of the
# help option, --help unless another is given.
function(zel_man_page target description)
    set(page ${ZEL_MAN_DIR}/${target}.1)
    set(help_option --help)
    if(ARGC GREATER 2)
        set(help_option ${ARGV2})
    endif()
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEL_MAN_DIR}
        COMMAND ${ZEL_HELP2MAN} --no-info --name=${description} --help-option=${help_option}
                --output=${page}
                $<TARGET_FILE:${target}>
        COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DFROM=${PROJECT_BINARY_DIR}
                -DTO=${CMAKE_INSTALL_PREFIX} -P ${ZEL_MANPAGE_SCRIPT}
        DEPENDS ${target} ${ZEL_MANPAGE_SCRIPT}
        COMMENT "Man page of ${target}"
        VERBATIM)
    add_custom_target(${target}-man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
