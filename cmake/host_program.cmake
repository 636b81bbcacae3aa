# orvo_add_host_program(<target> <source>...): a program that loads the
# deliverables of its word size at run time the way a host does: on Linux from
# the build's output directory, on Windows by bare file name from beside the
# program.

# Code on the host side of the boundary follows the library's arithmetic rules.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(ORVO_TEST_FLAGS -ffp-contract=off)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ORVO_TEST_FLAGS -ffp-contract=off -march=x86-64 -mfpmath=sse)
else()
  set(ORVO_TEST_FLAGS -ffp-contract=off -march=pentium4 -msse2 -mfpmath=sse)
endif()

function(orvo_add_host_program target)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # Host-side code need not be fast, only quick to build (the library keeps
  # its own optimisation).
  target_compile_options(${target} PRIVATE ${ORVO_TEST_FLAGS} -O1)
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
    # The 64-bit programs sit beside the 32-bit ones and their DLLs.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}64)
    endif()
  else()
    list(GET ORVO_DELIVERABLES 0 first)
    target_compile_definitions(${target} PRIVATE
                               ORVO_LIBRARY_DIR="$<TARGET_FILE_DIR:${first}>")
    target_link_libraries(${target} PRIVATE dl)
    add_dependencies(${target} ${ORVO_DELIVERABLES})
  endif()
endfunction()
