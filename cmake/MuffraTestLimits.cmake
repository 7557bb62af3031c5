# Time limits of the tests. Every CTest test gets one, so that a test that
# hangs fails within minutes instead of holding the run for ctest's default
# of 1500 s. Each limit is given in seconds for the Release build of this
# project on a busy 2-core machine, a few times what its slowest test takes;
# builds that run slower multiply it by MUFFRA_TEST_TIMEOUT_SCALE, by default
# 4 for the sanitizer build and 10 for a cross build run through an emulator
# (under wine a test that allocates much or starts processes runs up to 80
# times slower than natively). A slower machine sets the scale itself:
#   cmake -B build -DMUFFRA_TEST_TIMEOUT_SCALE=10
#
#   muffra_test_timeout(OUT SECONDS)   OUT = SECONDS times the scale
set(MUFFRA_TEST_TIMEOUT_SCALE "" CACHE STRING
    "Factor on every test's time limit (empty: 4 with sanitizers, 10 under an emulator, else 1)")

function(muffra_test_timeout out seconds)
  if(MUFFRA_TEST_TIMEOUT_SCALE)
    set(scale ${MUFFRA_TEST_TIMEOUT_SCALE})
  elseif(MUFFRA_SANITIZE)
    set(scale 4)
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(scale 10)
  else()
    set(scale 1)
  endif()
  math(EXPR limit "${seconds} * ${scale}")
  set(${out} ${limit} PARENT_SCOPE)
endfunction()
