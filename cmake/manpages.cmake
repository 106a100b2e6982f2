# SPDX-License-Identifier: MIT
# The manual page tesmor-run(1), made by help2man from the built program's
# --help and --version output and packaging/tesmor-run.h2m, so that the page
# and the help text cannot drift apart.
#   TESMOR_MANPAGES=AUTO  make it when help2man is installed (the default)
#   TESMOR_MANPAGES=ON    fail without help2man (the Debian packages do)
#   TESMOR_MANPAGES=OFF   leave it out
set(TESMOR_MANPAGES AUTO CACHE STRING "Make tesmor-run(1) with help2man: AUTO, ON or OFF")
set_property(CACHE TESMOR_MANPAGES PROPERTY STRINGS AUTO ON OFF)
if(TESMOR_MANPAGES STREQUAL "AUTO" OR TESMOR_MANPAGES)
  find_program(TESMOR_HELP2MAN help2man)
  if(NOT TESMOR_HELP2MAN)
    if(TESMOR_MANPAGES STREQUAL "AUTO")
      message(STATUS "tesmor-run(1) left out: help2man is not installed")
    else()
      message(FATAL_ERROR "TESMOR_MANPAGES=ON needs help2man (scripts/install-deps --package)")
    endif()
  else()
    set(include_file ${PROJECT_SOURCE_DIR}/packaging/tesmor-run.h2m)
    set(page ${PROJECT_BINARY_DIR}/man/tesmor-run.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${TESMOR_HELP2MAN} --no-info --section=1
              "--name=run a script of calls to a libtesmor module"
              --include=${include_file} --output=${page} $<TARGET_FILE:tesmor-run>
      DEPENDS tesmor-run ${include_file}
      COMMENT "Making the manual page tesmor-run(1)"
      VERBATIM)
    add_custom_target(tesmor-run-manpage ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endif()
