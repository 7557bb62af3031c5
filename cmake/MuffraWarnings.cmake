# Compiler options shared by every target of the project: the warning set and
# warnings as errors in CI builds. (The sanitizer builds: MuffraSanitizers.)
function(muffra_target_options target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # -Wshadow: a name that hides another is a reading trap; -Wsign-conversion:
    # every change of sign between sizes and offsets is written out.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wsign-conversion)
    # GCC 12 at -O2 reports a false -Wrestrict inside std::string for
    # `"text" + std::string` (GCC bug 105651); later versions are fixed.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(MUFFRA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(MUFFRA_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
