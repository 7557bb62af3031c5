# Every C++ source file of the project's folders is named in one of its
# CMakeLists.txt files. The build lists its sources by name, so a file added
# without its line (a new test program, say) would silently never be built or
# run; this check fails instead and names it. A name counts when it appears as
# a whole word: NAME.cpp, or NAME alone where a list gives the program's name
# (tests, tools, benchmarks) or, for NAME_fuzz.cpp, the fuzz target NAME.
# Run: cmake -DMUFFRA_ROOT=<source folder> -P tests/sources_listed_test.cmake
if(NOT MUFFRA_ROOT)
  message(FATAL_ERROR "MUFFRA_ROOT is not set")
endif()

set(folders regex filter check platform tests tests/support tests/tools tests/fuzz bench)
set(listText "")
foreach(folder "" ${folders})
  if(EXISTS ${MUFFRA_ROOT}/${folder}/CMakeLists.txt)
    file(READ ${MUFFRA_ROOT}/${folder}/CMakeLists.txt text)
    string(APPEND listText "\n" "${text}")
  endif()
endforeach()
# Comments name files too; only the commands count.
string(REGEX REPLACE "#[^\n]*" "" listText "${listText}")

set(missing "")
set(count 0)
foreach(folder ${folders})
  file(GLOB sources RELATIVE ${MUFFRA_ROOT} ${MUFFRA_ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    math(EXPR count "${count} + 1")
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" target ${stem})
    set(found FALSE)
    foreach(name ${stem} ${target})
      if(listText MATCHES "(^|[^A-Za-z0-9_])${name}(\\.cpp)?([^A-Za-z0-9_.]|$)")
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      list(APPEND missing ${source})
    endif()
  endforeach()
endforeach()

if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "source files named in no CMakeLists.txt (add each to its folder's list):\n  ${shown}")
endif()
message(STATUS "all ${count} source files are listed")
