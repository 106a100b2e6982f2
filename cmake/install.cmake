# SPDX-License-Identifier: MIT
# Installation, the CMake package and pkg-config files, and Debian packages.
#
# Two components:
#   module  libtesmor.so with its SONAME links, tesmor.h, the host declarations
#           tesmor/libi.h, the CMake package (tesmor::tesmor) and tesmor.pc;
#   host    the stand-in host library libi.so.1 with its embedding header
#           tesmor/libi_standin.h, its CMake targets (tesmor::libi_standin) and
#           tesmor-libi-standin.pc, and the command-line host tesmor-run.
# A plain `cmake --install` installs both.
include(CMakePackageConfigHelpers)

set(TESMOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tesmor)
set(TESMOR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The module finds the host library installed beside it, wherever the tree is
# unpacked; a host that has already loaded its own libi.so.1 keeps using that.
# The build tree has the installed layout, so the same run path serves both:
# built with it, nothing is rewritten at install, and the build tree's run
# path is not padded with empty elements (which would make the loader search
# the current directory) to leave room for the rewrite.
set_target_properties(tesmor PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS tesmor EXPORT tesmorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module
          NAMELINK_COMPONENT module)
install(FILES ${PROJECT_SOURCE_DIR}/include/tesmor.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT module)
install(FILES ${PROJECT_SOURCE_DIR}/host/libi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesmor COMPONENT module)

install(EXPORT tesmorTargets NAMESPACE tesmor::
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT module)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/tesmorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/tesmorConfig.cmake
  INSTALL_DESTINATION ${TESMOR_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/tesmorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/cmake/tesmorConfig.cmake
    ${PROJECT_BINARY_DIR}/cmake/tesmorConfigVersion.cmake
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT module)

# pkg-config files name the prefix the tree is installed to, which
# `cmake --install --prefix` may change after configuring: they are written
# at install time from templates filled in here.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TESMOR_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TESMOR_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(TESMOR_INSTALL_PREFIX "@TESMOR_INSTALL_PREFIX@")
function(tesmor_install_pc name component)
  set(template ${PROJECT_BINARY_DIR}/cmake/${name}.pc.in)
  set(output ${PROJECT_BINARY_DIR}/cmake/install/${name}.pc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.pc.in ${template} @ONLY)
  install(CODE "
    set(TESMOR_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${template}\" \"${output}\" @ONLY)"
    COMPONENT ${component})
  install(FILES ${output} DESTINATION ${TESMOR_PKGCONFIG_DIR} COMPONENT ${component})
endfunction()
tesmor_install_pc(tesmor module)

# The stand-in host.
install(TARGETS libi_standin EXPORT tesmorHostTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT host
          NAMELINK_COMPONENT host)
install(EXPORT tesmorHostTargets NAMESPACE tesmor::
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT host)
install(FILES ${PROJECT_SOURCE_DIR}/libi-standin/libi_standin.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesmor COMPONENT host)
tesmor_install_pc(tesmor-libi-standin host)
if(TARGET tesmor-run)
  # Finds libi.so.1 and, through its own lookup, the module in the library
  # directory of the tree it is installed in.
  file(RELATIVE_PATH TESMOR_BIN_TO_LIB
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(tesmor-run PROPERTIES
    INSTALL_RPATH "$ORIGIN/${TESMOR_BIN_TO_LIB}" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS tesmor-run
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
