# The project's version and release date, written once: the version is that of
# project(VERSION) in CMakeLists.txt, which reads it from the file VERSION.
# From it come
#   - generated/MuffraVersion.h for the code (target muffra_version),
#   - the manual pages doc/*.1 from their templates doc/*.1.in,
#   - on Windows, a version resource for each executable (muffra_version_resource).
# The release date printed in the manual pages is MUFFRA_RELEASE_DATE when set,
# else the day of SOURCE_DATE_EPOCH when that is in the environment, else the
# day of the last commit, else the day CMakeLists.txt was last changed: never
# the day of the build, so the same sources make the same pages.

set(MUFFRA_RELEASE_DATE "" CACHE STRING
    "Release date shown in the manual pages, YYYY-MM-DD (empty: the date of the last commit)")

# The three numbers of the version resource; project(VERSION 1.2) means 1.2.0.
foreach(part MAJOR MINOR PATCH)
  set(MUFFRA_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(MUFFRA_VERSION_${part} STREQUAL "")
    set(MUFFRA_VERSION_${part} 0)
  endif()
endforeach()

set(MUFFRA_DATE "${MUFFRA_RELEASE_DATE}")
if(MUFFRA_DATE STREQUAL "" AND DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH instead of the clock.
  string(TIMESTAMP MUFFRA_DATE "%Y-%m-%d" UTC)
endif()
if(MUFFRA_DATE STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE MUFFRA_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE MUFFRA_GIT_STATUS ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE MUFFRA_GIT_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT MUFFRA_GIT_STATUS EQUAL 0 OR NOT MUFFRA_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
      set(MUFFRA_DATE "")
    elseif(EXISTS "${MUFFRA_GIT_DIR}/logs/HEAD")
      # A new commit configures again, so the pages follow it.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MUFFRA_GIT_DIR}/logs/HEAD")
    endif()
  endif()
endif()
if(MUFFRA_DATE STREQUAL "")
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt MUFFRA_DATE "%Y-%m-%d" UTC)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/MuffraVersion.h.in
               ${PROJECT_BINARY_DIR}/generated/MuffraVersion.h @ONLY)
add_library(muffra_version INTERFACE)
target_include_directories(muffra_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The manual pages, one per template doc/NAME.1.in, into doc/ of the build.
file(GLOB MUFFRA_MAN_TEMPLATES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.1.in)
set(MUFFRA_MAN_PAGES "")
foreach(template ${MUFFRA_MAN_TEMPLATES})
  get_filename_component(page ${template} NAME_WLE)
  configure_file(${template} ${PROJECT_BINARY_DIR}/doc/${page} @ONLY)
  list(APPEND MUFFRA_MAN_PAGES ${PROJECT_BINARY_DIR}/doc/${page})
endforeach()

# On Windows: gives `target` a version resource (file and product version,
# its description and file name) made from cmake/MuffraVersion.rc.in. The
# resource is compiled on its own, without the C++ warning options.
function(muffra_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(MUFFRA_RC_NAME ${target})
  set(MUFFRA_RC_DESCRIPTION "${description}")
  set(rc ${PROJECT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/MuffraVersion.rc.in ${rc} @ONLY)
  add_library(${target}_version_resource OBJECT ${rc})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version_resource>)
endfunction()
