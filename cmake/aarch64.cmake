# The ARM half of a 32-bit Linux tree: a tree of its own below it
# (build/aarch64) builds dsp_aarch64 into this tree's output directory, with
# its tests, tools, renderer and LV2 bundle, cross-compiled; ctest runs its
# tests under qemu-user (ctest --test-dir build/aarch64).
include(ExternalProject)

ExternalProject_Add(aarch64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/aarch64
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/linux-aarch64.cmake
             -DORVO_OUTPUT_ROOT=${CMAKE_BINARY_DIR} -DORVO_TESTS=${ORVO_TESTS}
             -DORVO_WINDOWS=OFF -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
