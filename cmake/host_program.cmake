# orvo_add_host_program(<target> <source>...): a program that loads the
# deliverables at run time the way a host does: on Linux from this tree's
# output directory, on Windows by bare file name from beside the program.

# Code on the host side of the boundary follows the library's arithmetic rules.
set(ORVO_TEST_FLAGS -ffp-contract=off -march=pentium4 -msse2 -mfpmath=sse)

function(orvo_add_host_program target)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # Host-side code need not be fast, only quick to build (the library keeps
  # its own optimisation).
  target_compile_options(${target} PRIVATE ${ORVO_TEST_FLAGS} -O1)
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  else()
    target_compile_definitions(${target} PRIVATE
                               ORVO_LIBRARY_DIR="$<TARGET_FILE_DIR:dsp_pentium4>")
    target_link_libraries(${target} PRIVATE dl)
    add_dependencies(${target} ${ORVO_DELIVERABLES})
  endif()
endfunction()
