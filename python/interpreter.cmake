# SPDX-License-Identifier: MIT
# Whether the Python package can be built by default: Debian's python3 (not
# whichever python3 comes first on PATH) must import Debian's numpy.
# Python3_EXECUTABLE names another interpreter. Sanitizer builds leave the
# package out: an instrumented module cannot be loaded into an uninstrumented
# interpreter.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
      "Python interpreter the tesmor package is built and tested for")
endif()
set(TESMOR_PYTHON_DEFAULT OFF)
if(DEFINED Python3_EXECUTABLE AND NOT TESMOR_SANITIZE)
  execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import numpy"
                  RESULT_VARIABLE tesmor_numpy_status OUTPUT_QUIET ERROR_QUIET)
  if(tesmor_numpy_status EQUAL 0)
    set(TESMOR_PYTHON_DEFAULT ON)
  elseif("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${Python3_EXECUTABLE} cannot import numpy; scripts/install-deps installs it")
  else()
    message(STATUS "Python package skipped: ${Python3_EXECUTABLE} cannot import numpy "
                   "(scripts/install-deps installs it)")
  endif()
endif()
