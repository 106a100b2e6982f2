# SPDX-License-Identifier: MIT
# TESMOR_SANITIZE=address;undefined adds ASan and UBSan (with float-cast-overflow,
# which GCC's "undefined" group leaves out); TESMOR_SANITIZE=thread adds TSan.
# Floating division by zero stays allowed: the module relies on IEEE results there.
if(TESMOR_SANITIZE)
  set(_san_flags "")
  foreach(s IN LISTS TESMOR_SANITIZE)
    if(s STREQUAL "address")
      list(APPEND _san_flags -fsanitize=address)
    elseif(s STREQUAL "undefined")
      list(APPEND _san_flags -fsanitize=undefined -fsanitize=float-cast-overflow)
    elseif(s STREQUAL "thread")
      list(APPEND _san_flags -fsanitize=thread)
    else()
      message(FATAL_ERROR "unknown sanitizer '${s}'")
    endif()
  endforeach()
  list(APPEND _san_flags -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()
