# Whole-build modes: the library, the tests and the harnesses must all be
# instrumented alike (a report is only as good as its least instrumented
# frame), so these flags go on the directory rather than on single targets.
if(FIELDPOT_SANITIZE OR FIELDPOT_BUILD_FUZZERS)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(FIELDPOT_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FIELDPOT_BUILD_FUZZERS needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback from the library as well as from the harnesses; only the
  # harnesses link libFuzzer's main (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
