# The usual hardening of a Linux distribution's programs, for every target of
# an optimised build (Release, RelWithDebInfo, MinSizeRel) with GCC or Clang:
#   -D_FORTIFY_SOURCE=2          checked versions of the C library's copies
#                                (it needs optimisation, hence not in Debug)
#   -fstack-protector-strong     a canary in every frame that holds an array
#   PIE (-fPIE, -pie)            executables load at a random address
#   -Wl,-z,relro,-z,now          relocations resolved at start and then made
#                                read-only
# Not in the Windows cross build (none of it applies to PE files), nor under
# the sanitizers, whose runtimes bring checks of their own (the fuzz build is
# a project of its own and never includes this file). The cost was measured
# with bench/run.py (doc/PERFORMANCE.md).
if(WIN32 OR MUFFRA_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

set(MUFFRA_OPTIMISED_CONFIG "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# A compiler that defines _FORTIFY_SOURCE itself (another level) would warn
# about the redefinition.
add_compile_options("$<${MUFFRA_OPTIMISED_CONFIG}:-U_FORTIFY_SOURCE>"
                    "$<${MUFFRA_OPTIMISED_CONFIG}:-D_FORTIFY_SOURCE=2>"
                    "$<${MUFFRA_OPTIMISED_CONFIG}:-fstack-protector-strong>")
add_link_options("$<${MUFFRA_OPTIMISED_CONFIG}:LINKER:-z,relro,-z,now>")

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE MUFFRA_PIE_MESSAGE LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(WARNING "PIE is not supported here: executables are built without it (${MUFFRA_PIE_MESSAGE})")
endif()
