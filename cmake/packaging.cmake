# What is installed besides the programs, and the Debian package (cpack -G
# DEB). Each program installs itself where it is built (install(TARGETS) next
# to its add_executable); its manual page is listed here.
install(FILES ${PROJECT_SOURCE_DIR}/examples/hello.zv ${PROJECT_SOURCE_DIR}/examples/menu.zv
              ${PROJECT_SOURCE_DIR}/examples/corners.zv
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual pages in doc/, each named after the program it describes and
# installed only where that program is built.
set(ZORVEL_MANUAL_PAGES
  zorvel.1
  zorvel-check.1
  zorvel-preview.1
  zorvel-pack.1
)

# Manual pages and the changelog are installed compressed, as Debian wants:
# gzip -9, and -n so that neither the name nor the time of the copy goes in
# and the same text always gives the same bytes. Each compressed file is made
# together with the program it belongs to, so that whatever build came
# before, `cmake --install` finds the files of the programs built.
find_program(ZORVEL_GZIP gzip REQUIRED)
function(zorvel_install_compressed source name destination program)
  set(copy ${PROJECT_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${ZORVEL_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "zorvel_compressed_${name}" target)
  add_custom_target(${target} DEPENDS ${copy}.gz)
  add_dependencies(${program} ${target})
  install(FILES ${copy}.gz DESTINATION ${destination} OPTIONAL)
endfunction()

foreach(page IN LISTS ZORVEL_MANUAL_PAGES)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/doc/${page})
    message(FATAL_ERROR "ZORVEL_MANUAL_PAGES names ${page}, which is not in doc/")
  endif()
  get_filename_component(program ${page} NAME_WLE)
  get_filename_component(section ${page} LAST_EXT)
  string(SUBSTRING ${section} 1 -1 section)
  if(TARGET ${program})
    zorvel_install_compressed(${PROJECT_SOURCE_DIR}/doc/${page} ${page}
                              ${CMAKE_INSTALL_MANDIR}/man${section} ${program})
  endif()
endforeach()

# The package's changelog (Debian's format; the package is native, so it is
# changelog.gz) and its machine-readable copyright file.
zorvel_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
                          ${CMAKE_INSTALL_DOCDIR} zorvel)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A companion that was not built (the first command of the README builds
# zorvel alone) is left out of the install, with its manual page, and named.
foreach(program zorvel-check zorvel-preview zorvel-pack)
  if(TARGET ${program})
    install(CODE "if(NOT EXISTS \"$<TARGET_FILE:${program}>\")
      message(STATUS \"Not installed, since not built: ${program} \"
                     \"(cmake --build ${PROJECT_BINARY_DIR} --target ${program} builds it)\")
    endif()")
  endif()
endforeach()

set(CPACK_PACKAGE_NAME zorvel)
set(CPACK_PACKAGE_VENDOR "The Zorvel authors")
set(CPACK_PACKAGE_CONTACT "The Zorvel authors <zorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiler from ZorvelLang to TI-85 Z80 assembly text")
# The extended description: CPack puts it under the summary line and indents
# it as the control file wants; an empty line starts a paragraph.
set(CPACK_PACKAGE_DESCRIPTION
    "Zorvel compiles programs written in ZorvelLang, a tiny statement language
for the TI-85 graphing calculator (main, clrscr, nputs, gotoxy and
settextstyle), into Z80 assembly text, ready to be assembled together with
the calculator's include file. The package holds the compiler zorvel, its
manual page and example programs.

zorvel-check tells what zorvel will do with each mistake in a source, and
where: zorvel's own errors with their line and column, and warnings for what
zorvel accepts silently (misspelt keywords, a missing main, text off the
screen). Its vim and nano files show ZorvelLang syntax and fill vim's
quickfix list.")
if(TARGET zorvel-preview)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

zorvel-preview assembles a compiled program with the GNU Z80 tools and runs
it on a Z80 emulator acting as a stand-in calculator, then prints the final
screen.")
endif()
if(TARGET zorvel-pack)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

zorvel-pack makes the .85s file a TI-85 running ZShell 4 takes from a
ZorvelLang source or a compiled program, ready to be sent with a link
program.")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The packages of the programs ours run; the libraries they link are found
# by dpkg-shlibdeps.
set(zorvelDepends)
if(TARGET zorvel-preview OR TARGET zorvel-pack)
  # The preview and zorvel-pack run the assembler and the linker as child
  # processes.
  list(APPEND zorvelDepends binutils-z80)
endif()
list(JOIN zorvelDepends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
