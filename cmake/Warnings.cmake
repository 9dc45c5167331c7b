# Our own targets build warning-free under these flags; consumers are not affected.
function(fieldpot_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
