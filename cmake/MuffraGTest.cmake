# Provides GTest::gtest and GTest::gtest_main for the tests. A native build
# uses the installed package. A cross build (e.g. for Windows) first looks for
# a GoogleTest built for the target and otherwise builds one from source: the
# source tree named by MUFFRA_GTEST_SOURCE_DIR, by default the one Debian's
# googletest package installs under /usr/src/googletest.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

# Without an emulator the test programs cannot run on this machine while they
# are built: their tests are then listed when ctest runs (on the target).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

find_package(GTest QUIET)
if(GTest_FOUND)
  return()
endif()

set(MUFFRA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest source tree used when cross compiling")
if(NOT EXISTS ${MUFFRA_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest for the target and no source at "
          "${MUFFRA_GTEST_SOURCE_DIR} (install Debian's googletest package or "
          "set MUFFRA_GTEST_SOURCE_DIR)")
endif()

# Only the test libraries themselves: no gmock, no install rules, and the
# runtime linked statically like the rest of the cross build.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${MUFFRA_GTEST_SOURCE_DIR}/googletest
                 ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its headers count as system headers, as those of an installed package do, so
# the project's strict warning set does not apply to them.
get_target_property(MUFFRA_GTEST_INCLUDES gtest INTERFACE_INCLUDE_DIRECTORIES)
set_target_properties(gtest PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${MUFFRA_GTEST_INCLUDES}")
