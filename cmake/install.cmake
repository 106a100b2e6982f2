# SPDX-License-Identifier: MIT
# Installation: the files, the CMake package and the pkg-config files, in
# install components, one for each Debian package (packaging/debian):
#   module            libtesmor.so.1 (libtesmor1)
#   grid              libtesmor_grid.so.1 (libtesmor-grid1), installed from
#                     grid/CMakeLists.txt
#   dev               tesmor.h and tesmor_version.h, the libtesmor.so link,
#                     the module's CMake targets (tesmor::tesmor) and
#                     tesmor.pc; the grid library's tesmor_grid.h, link,
#                     targets (tesmor::grid) and tesmor-grid.pc; the array
#                     kernels libtesmor_kernels.a, tesmor_arrays.h, their
#                     targets (tesmor::kernels) and tesmor-kernels.pc
#                     (libtesmor-dev)
#   libi-standin      the stand-in host library libi.so.1, in the private
#                     folder <libdir>/tesmor (libi-standin1)
#   libi-standin-dev  tesmor/libi.h and tesmor/libi_standin.h, the libi.so
#                     link, the CMake package files with the stand-in's
#                     targets (tesmor::libi_standin) and tesmor-libi-standin.pc
#                     (libi-standin-dev)
#   tools             tesmor-run, its manual page and the sample scripts
#                     (tesmor-tools)
#   python            the Python package (python/CMakeLists.txt;
#                     python3-tesmor)
# A plain `cmake --install` installs them all. The CMake package's own
# components (module, grid, kernels, libi-standin) are those of
# tesmorConfig.cmake.in, one targets file each.
#
# The stand-in is not put in the system library folder: a real host's own
# package puts its libi.so.1 there, and ours must neither clash with that file
# nor shadow it. Whatever has loaded a libi.so.1 first (a real host) keeps it:
# the dynamic loader matches the module's need for libi.so.1 by name before it
# searches any folder.
include(CMakePackageConfigHelpers)

set(TESMOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tesmor)
set(TESMOR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(TESMOR_STANDIN_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tesmor)
set(TESMOR_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/doc/tesmor-tools/examples)

# Relative folder from one installed folder to another, for run paths.
function(tesmor_relative_dir out from to)
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${to})
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# The module finds the stand-in in the private folder beside it when nothing
# has loaded a libi.so.1 yet (a native program calling its functions).
tesmor_relative_dir(TESMOR_LIB_TO_STANDIN ${CMAKE_INSTALL_LIBDIR} ${TESMOR_STANDIN_LIBDIR})
# The build tree has the installed layout (the stand-in's output folder is
# LIB/tesmor there too), so the same run path serves both: built with it,
# nothing is rewritten at install, and the build tree's run path is not
# padded with empty elements (which would make the loader search the current
# directory) to leave room for the rewrite.
set_target_properties(tesmor PROPERTIES
  INSTALL_RPATH "$ORIGIN/${TESMOR_LIB_TO_STANDIN}" BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS tesmor EXPORT tesmorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/tesmor.h ${PROJECT_BINARY_DIR}/include/tesmor_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The array kernels (tesmor::kernels) and their header go with the module's
# development files.
install(TARGETS tesmor_kernels EXPORT tesmorKernelsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/tesmor_arrays.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# One targets file for each component of the CMake package: the module's,
# the grid library's (its files: grid/CMakeLists.txt) and the kernels'.
install(EXPORT tesmorTargets NAMESPACE tesmor::
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT dev)
install(EXPORT tesmorGridTargets NAMESPACE tesmor::
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT dev)
install(EXPORT tesmorKernelsTargets NAMESPACE tesmor::
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT dev)

# The stand-in host library and its embedding headers. libi.h goes with them:
# it is the host's header, which a real host ships itself.
install(TARGETS libi_standin EXPORT tesmorLibiStandinTargets
  LIBRARY DESTINATION ${TESMOR_STANDIN_LIBDIR} COMPONENT libi-standin
          NAMELINK_COMPONENT libi-standin-dev)
install(FILES ${PROJECT_SOURCE_DIR}/host/libi.h ${PROJECT_SOURCE_DIR}/libi-standin/libi_standin.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesmor COMPONENT libi-standin-dev)
install(EXPORT tesmorLibiStandinTargets NAMESPACE tesmor::
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT libi-standin-dev)

# The package files go with the stand-in's development files, which the
# module's depend on (its targets name the library the module links against),
# so that a tree with only the stand-in is found too.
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
  DESTINATION ${TESMOR_CMAKE_DIR} COMPONENT libi-standin-dev)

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
tesmor_install_pc(tesmor dev)
tesmor_install_pc(tesmor-libi-standin libi-standin-dev)
# The grid library's and the kernels', with the module's development files.
# The kernels are a static C++ library: their file names the C++ runtime a
# C program must link with them.
set(TESMOR_PC_KERNELS_RUNTIME "")
foreach(lib IN LISTS TESMOR_KERNELS_RUNTIME_LIBRARIES)
  if(IS_ABSOLUTE "${lib}" OR lib MATCHES "^-")
    string(APPEND TESMOR_PC_KERNELS_RUNTIME " ${lib}")
  else()
    string(APPEND TESMOR_PC_KERNELS_RUNTIME " -l${lib}")
  endif()
endforeach()
tesmor_install_pc(tesmor-grid dev)
tesmor_install_pc(tesmor-kernels dev)

if(TARGET tesmor-run)
  # Finds the stand-in through its run path and the module of its own tree
  # through its own lookup (or -m).
  tesmor_relative_dir(TESMOR_BIN_TO_STANDIN ${CMAKE_INSTALL_BINDIR} ${TESMOR_STANDIN_LIBDIR})
  set_target_properties(tesmor-run PROPERTIES
    INSTALL_RPATH "$ORIGIN/${TESMOR_BIN_TO_STANDIN}" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS tesmor-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/hello.tesmor ${PROJECT_SOURCE_DIR}/examples/orion.tesmor
    DESTINATION ${TESMOR_EXAMPLES_DIR} COMPONENT tools)
  include(${CMAKE_CURRENT_LIST_DIR}/manpages.cmake)
endif()
