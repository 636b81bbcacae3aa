# The trees below a 32-bit Linux tree, each of its own configuration and
# toolchain (cmake/linux-<name>.cmake), building into this tree's output
# directory: x86_64 builds dsp_x86_64 with its tests, tools and renderer and
# drives its Windows DLL; aarch64 builds dsp_aarch64 with its tests, tools,
# renderer and LV2 bundle, cross-compiled, its programs run under qemu-user.
# Their tests run from them (ctest --test-dir build/<name>).
include(ExternalProject)

# orvo_tree_below(<name> <windows>): the tree build/<name>, with or without
# the Windows trees of its word size.
function(orvo_tree_below name windows)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${name}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/linux-${name}.cmake
               -DORVO_OUTPUT_ROOT=${CMAKE_BINARY_DIR} -DORVO_TESTS=${ORVO_TESTS}
               -DORVO_WINDOWS=${windows} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()
