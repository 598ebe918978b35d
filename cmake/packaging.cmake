# What is installed besides the programs, and the Debian packages (cpack -G
# DEB). Each program installs itself where it is built (install(TARGETS) next
# to its add_executable); its manual page is listed here.
#
# Two packages, one per install component: `zorvel` (component compiler:
# zorvel, zorvel-check, the editor files, the README and the examples), which
# needs neither the preprocessor nor the Z80 tools, and
# `zorvel-calculator-tools` (component calculator: zorvel-preview,
# zorvel-pack, the language server zorvel-lsp, whose commands run the
# preview and the packer, and ti-85.h), which runs them. The top
# CMakeLists.txt chooses the component of each directory's install rules.
install(FILES ${PROJECT_SOURCE_DIR}/examples/hello.zv ${PROJECT_SOURCE_DIR}/examples/menu.zv
              ${PROJECT_SOURCE_DIR}/examples/corners.zv
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT compiler)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT compiler)

# The programs of the calculator tools; every other program is the compiler's.
set(ZORVEL_CALCULATOR_PROGRAMS zorvel-preview zorvel-pack zorvel-lsp)
function(zorvel_component_of program result)
  if(program IN_LIST ZORVEL_CALCULATOR_PROGRAMS)
    set(${result} calculator PARENT_SCOPE)
  else()
    set(${result} compiler PARENT_SCOPE)
  endif()
endfunction()

# The manual pages in doc/, each named after the program it describes and
# installed only where that program is built.
set(ZORVEL_MANUAL_PAGES
  zorvel.1
  zorvel-check.1
  zorvel-preview.1
  zorvel-pack.1
  zorvel-lsp.1
)

# Manual pages and the changelog are installed compressed, as Debian wants:
# gzip -9, and -n so that neither the name nor the time of the copy goes in
# and the same text always gives the same bytes. Each compressed file is made
# together with the program it belongs to, so that whatever build came
# before, `cmake --install` finds the files of the programs built.
# A file that only a package needs (the second package's copy of the
# changelog) is EXCLUDE_FROM_ALL: cpack installs it with its component, a
# plain `cmake --install` leaves it out.
find_program(ZORVEL_GZIP gzip REQUIRED)
function(zorvel_install_compressed source name destination program component)
  set(copy ${PROJECT_BINARY_DIR}/compressed/${destination}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${ZORVEL_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "zorvel_compressed_${destination}_${name}" target)
  add_custom_target(${target} DEPENDS ${copy}.gz)
  add_dependencies(${program} ${target})
  install(FILES ${copy}.gz DESTINATION ${destination} COMPONENT ${component} OPTIONAL ${ARGN})
endfunction()

foreach(page IN LISTS ZORVEL_MANUAL_PAGES)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/doc/${page})
    message(FATAL_ERROR "ZORVEL_MANUAL_PAGES names ${page}, which is not in doc/")
  endif()
  get_filename_component(program ${page} NAME_WLE)
  get_filename_component(section ${page} LAST_EXT)
  string(SUBSTRING ${section} 1 -1 section)
  if(TARGET ${program})
    zorvel_component_of(${program} component)
    zorvel_install_compressed(${PROJECT_SOURCE_DIR}/doc/${page} ${page}
                              ${CMAKE_INSTALL_MANDIR}/man${section} ${program} ${component})
  endif()
endforeach()

# Each package's changelog (Debian's format; the packages are native, so it
# is changelog.gz) and its machine-readable copyright file, in the package's
# own directory under share/doc.
zorvel_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
                          ${CMAKE_INSTALL_DOCDIR} zorvel compiler)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT compiler)
set(zorvelCalculatorTools)
foreach(program IN LISTS ZORVEL_CALCULATOR_PROGRAMS)
  if(TARGET ${program})
    list(APPEND zorvelCalculatorTools ${program})
  endif()
endforeach()
if(zorvelCalculatorTools)
  set(calculatorDocs ${CMAKE_INSTALL_DATAROOTDIR}/doc/zorvel-calculator-tools)
  list(GET zorvelCalculatorTools 0 program)
  zorvel_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog
                            ${calculatorDocs} ${program} calculator EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${calculatorDocs}
          COMPONENT calculator EXCLUDE_FROM_ALL)
endif()

# A companion that was not built (the first command of the README builds
# zorvel alone) is left out of the install, with its manual page, and named.
foreach(program zorvel-check zorvel-preview zorvel-pack zorvel-lsp)
  if(TARGET ${program})
    zorvel_component_of(${program} component)
    install(CODE "if(NOT EXISTS \"$<TARGET_FILE:${program}>\")
      message(STATUS \"Not installed, since not built: ${program} \"
                     \"(cmake --build ${PROJECT_BINARY_DIR} --target ${program} builds it)\")
    endif()" COMPONENT ${component})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME zorvel)
set(CPACK_PACKAGE_VENDOR "The Zorvel authors")
set(CPACK_PACKAGE_CONTACT "The Zorvel authors <zorvel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL compiler)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Each description's first line is the package's summary; CPack indents the
# rest as the control file wants, and an empty line starts a paragraph.
set(CPACK_DEBIAN_COMPILER_PACKAGE_NAME zorvel)
set(CPACK_DEBIAN_COMPILER_DESCRIPTION
    "Compiler from ZorvelLang to TI-85 Z80 assembly text
Zorvel compiles programs written in ZorvelLang, a tiny statement language
for the TI-85 graphing calculator (main, clrscr, nputs, gotoxy and
settextstyle), into Z80 assembly text, ready to be assembled together with
the calculator's include file. The package holds the compiler zorvel, its
manual page, the README and example programs.

zorvel-check tells what zorvel will do with each mistake in a source, and
where: zorvel's own errors with their line and column, and warnings for what
zorvel accepts silently (misspelt keywords, a missing main, text off the
screen). Its vim and nano files show ZorvelLang syntax and fill vim's
quickfix list.")
if(zorvelCalculatorTools)
  list(APPEND CPACK_COMPONENTS_ALL calculator)
  string(APPEND CPACK_DEBIAN_COMPILER_DESCRIPTION "

zorvel-calculator-tools shows a compiled program's screen and makes the
file a calculator takes.")
  set(CPACK_DEBIAN_CALCULATOR_PACKAGE_NAME zorvel-calculator-tools)
  set(CPACK_DEBIAN_CALCULATOR_DESCRIPTION
      "Preview and .85s packing of Zorvel's programs for the TI-85
The tools that take a program compiled by zorvel the rest of the way to a
TI-85, with the calculator's include file ti-85.h, for them and for an
assembler of one's own.")
  if(TARGET zorvel-preview)
    string(APPEND CPACK_DEBIAN_CALCULATOR_DESCRIPTION "

zorvel-preview assembles a compiled program with the GNU Z80 tools and runs
it on a Z80 emulator acting as a stand-in calculator, then prints the final
screen.")
  endif()
  if(TARGET zorvel-pack)
    string(APPEND CPACK_DEBIAN_CALCULATOR_DESCRIPTION "

zorvel-pack makes the .85s file a TI-85 running ZShell 4 takes from a
ZorvelLang source or a compiled program, ready to be sent with a link
program.")
  endif()
  if(TARGET zorvel-lsp)
    string(APPEND CPACK_DEBIAN_CALCULATOR_DESCRIPTION "

zorvel-lsp, a language server, gives editors zorvel-check's diagnostics as
the program is typed, with hover, completion, quick fixes and formatting,
and the calculator's screen and file on request.")
  endif()
  # The preview and zorvel-pack run the assembler and the linker as child
  # processes; the compiler's package needs neither. A preview shows what
  # zorvel wrote, hence the recommendation.
  set(CPACK_DEBIAN_CALCULATOR_PACKAGE_DEPENDS "binutils-z80")
  # Up to 0.97 one package, zorvel, held these programs too: the files pass
  # to this package whichever of the two is unpacked first.
  set(CPACK_DEBIAN_CALCULATOR_PACKAGE_REPLACES "zorvel (<= 0.97)")
  set(CPACK_DEBIAN_CALCULATOR_PACKAGE_RECOMMENDS "zorvel (= ${PROJECT_VERSION})")
endif()
include(CPack)
