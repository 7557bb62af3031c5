# Cross build for 64-bit Windows with the MinGW-w64 toolchain (posix threads
# flavour), e.g.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The C and C++ runtimes are linked statically, so muffra.exe and the test
# programs run on their own (under wine or on Windows) without MinGW DLLs.
# When wine is found it becomes the emulator: ctest and GoogleTest's test
# discovery then run the .exe files through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MUFFRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MUFFRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MUFFRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MUFFRA_MINGW_PREFIX}-windres)

# Look for libraries and headers only in the target's tree; programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MUFFRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 of this toolchain reports a false -Wrestrict overlap inside
# std::string concatenation (literal + temporary string) once it is inlined at
# -O2; the warning is off for the cross build so that -Werror stays usable.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# A self-contained executable: no libgcc, libstdc++ or winpthread DLL needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(MUFFRA_WINE NAMES wine wine64)
  if(MUFFRA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MUFFRA_WINE})
  endif()
endif()
