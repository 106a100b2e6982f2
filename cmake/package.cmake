# SPDX-License-Identifier: MIT
# Debian packages, built with `scripts/package` (cpack -G DEB):
#   libtesmor       the module component: library, headers, CMake and
#                   pkg-config files;
#   libtesmor-host  the host component: the stand-in libi.so.1, libi_standin.h and
#                   tesmor-run.
# dpkg-shlibdeps computes each package's dependencies from the binaries. It
# finds libi.so.1 in the build tree but has no package record of it, since it
# comes from the sibling package: that one dependency is stated as a
# component dependency.
set(CPACK_PACKAGE_NAME libtesmor)
set(CPACK_PACKAGE_VENDOR "libtesmor developers")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "libtesmor developers <libtesmor@example.org>")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL module host)

# Each package's first description line is its summary. CPack puts a shared
# summary in front of both unless it is CPack's own default, so it is set to
# that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_MODULE_DISPLAY_NAME "libtesmor module")
set(CPACK_COMPONENT_MODULE_DEPENDS host)
set(CPACK_DEBIAN_MODULE_DESCRIPTION "Sphere geometry and textured quads for a scripting host
The module libtesmor.so with its SONAME links, tesmor.h, the host
declarations tesmor/libi.h, a CMake package (tesmor::tesmor) and tesmor.pc.")
set(CPACK_COMPONENT_HOST_DISPLAY_NAME "libtesmor stand-in host")
set(CPACK_DEBIAN_HOST_DESCRIPTION "Stand-in script host for libtesmor
The stand-in script host library libi.so.1 with its embedding header
tesmor/libi_standin.h, a CMake package part (tesmor::libi_standin) and tesmor-libi-standin.pc,
and the command-line host tesmor-run.")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
# A shlibs file, so that packages built against these get computed
# dependencies on them too, and ldconfig after installing and removing.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_MODULE_PACKAGE_NAME libtesmor)
set(CPACK_DEBIAN_HOST_PACKAGE_NAME libtesmor-host)
# What tesmor-run opens at run time, which no tool can see: the module, and
# for rendering Mesa's EGL vendor library with its drivers.
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "libtesmor, libegl-mesa0, libgl1-mesa-dri")

include(CPack)
