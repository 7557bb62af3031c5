# The sanitizer builds: AddressSanitizer and UndefinedBehaviorSanitizer on
# every object and every link of the calling directory and the directories
# added after the call, with every report fatal and frame pointers kept for
# readable stacks.
#   muffra_enable_sanitizers()         the test suite's build (MUFFRA_SANITIZE)
#   muffra_enable_sanitizers(FUZZER)   the libFuzzer build of tests/fuzz/ (clang):
#                                      coverage feedback on every object as well;
#                                      the fuzzer's own main() is linked by each
#                                      harness program, not here
function(muffra_enable_sanitizers)
  cmake_parse_arguments(ARG "FUZZER" "" "" ${ARGN})
  if(ARG_FUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  else()
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  endif()
  add_link_options(-fsanitize=address,undefined)
endfunction()
