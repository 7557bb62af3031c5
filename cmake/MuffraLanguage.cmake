# The language settings of every Muffra build, the top-level project's and the
# fuzz sub-project's (tests/fuzz/CMakeLists.txt): C++20 without extensions.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
