# The 64-bit half of a 32-bit Linux tree: a tree of its own below it builds
# dsp_x86_64 into this tree's output directory, with its tests, tools and
# renderer, and drives its Windows DLL. Its tests run from it
# (ctest --test-dir build/x86_64).
include(ExternalProject)

ExternalProject_Add(x86_64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/x86_64
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/linux-x86_64.cmake
             -DORVO_OUTPUT_ROOT=${CMAKE_BINARY_DIR} -DORVO_TESTS=${ORVO_TESTS}
             -DORVO_WINDOWS=${ORVO_WINDOWS} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
