# SPDX-License-Identifier: MIT
# Warnings for every target of the project; CI turns them into errors.
function(tesmor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<BOOL:${TESMOR_WERROR}>:-Werror>)
endfunction()
