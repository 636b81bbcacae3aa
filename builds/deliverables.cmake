# The deliverables, each built from the same sources with the settings in
# builds/<name>.cmake: instruction set, guard variant and anti-denormal offset.
# A 32-bit tree builds the five 32-bit ones, a 64-bit tree dsp_x86_64.

include(${CMAKE_CURRENT_LIST_DIR}/deliverable_names.cmake)

set(ORVO_LIBRARY_SOURCES
  ${PROJECT_SOURCE_DIR}/abi/orvo_proc.cpp
  ${PROJECT_SOURCE_DIR}/frame/channel_routines.cpp
  ${PROJECT_SOURCE_DIR}/abi/fp_mode_guard.cpp
  ${PROJECT_SOURCE_DIR}/frame/overlap.cpp)

# Flags every piece of library code is compiled with: IEEE arithmetic in
# exactly the order written, no contraction into fused operations, and
# unwind information so that the guards are restored when a host unwinds a
# fault through a call.
set(ORVO_ARITHMETIC_FLAGS -ffp-contract=off -fno-fast-math -fexcess-precision=fast
    -fnon-call-exceptions -fasynchronous-unwind-tables)

# The library's own code on 32-bit Windows: every function but an entry point
# may count on a stack aligned to 16 bytes, which the entry points
# (ORVO_REALIGN_STACK, abi/entry_point.h) establish and every call inside keeps.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ORVO_LIBRARY_ABI_FLAGS -mincoming-stack-boundary=4)
endif()

# orvo_deliverable_settings(<name> <out-flags> <out-defs>): a deliverable's settings.
function(orvo_deliverable_settings name out_flags out_defs)
  include(${PROJECT_SOURCE_DIR}/builds/${name}.cmake)
  set(${out_flags} ${ORVO_ARCH_FLAGS} PARENT_SCOPE)
  set(${out_defs} ${ORVO_SETTINGS} PARENT_SCOPE)
endfunction()

# orvo_apply_settings(<target> <name>): compile <target> as deliverable <name>.
function(orvo_apply_settings target name)
  orvo_deliverable_settings(${name} flags defs)
  target_compile_options(${target} PRIVATE ${flags} ${ORVO_ARITHMETIC_FLAGS})
  target_compile_definitions(${target} PRIVATE ${defs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# orvo_library_code(<target> <name>): compile <target> as deliverable <name>'s
# own code, counting on the stack its entry points establish.
function(orvo_library_code target name)
  orvo_apply_settings(${target} ${name})
  target_compile_options(${target} PRIVATE ${ORVO_LIBRARY_ABI_FLAGS})
endfunction()

if(WIN32)
  find_program(ORVO_DLLTOOL NAMES ${ORVO_MINGW_TRIPLET}-dlltool REQUIRED)
  set(ORVO_CRT_POW ${CMAKE_BINARY_DIR}/libmsvcrt_pow.a)
  add_custom_command(OUTPUT ${ORVO_CRT_POW}
    COMMAND ${ORVO_DLLTOOL} -d ${PROJECT_SOURCE_DIR}/builds/msvcrt_pow.def -l ${ORVO_CRT_POW}
    DEPENDS ${PROJECT_SOURCE_DIR}/builds/msvcrt_pow.def)
  add_custom_target(msvcrt_pow DEPENDS ${ORVO_CRT_POW})
endif()

foreach(name IN LISTS ORVO_DELIVERABLES)
  # The library's code as a static archive, so that tests can link one
  # deliverable's internals directly.
  add_library(${name}_core STATIC ${ORVO_LIBRARY_SOURCES})
  orvo_library_code(${name}_core ${name})
  set_target_properties(${name}_core PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden)

  if(WIN32)
    add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/abi/dll_entry.cpp
                ${PROJECT_SOURCE_DIR}/abi/orvo.def)
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++)
    add_dependencies(${name} msvcrt_pow)
  else()
    add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/abi/dll_entry.cpp)
    # The C++ run time stays shared here: a host's exception unwinding
    # through a call must meet the same unwinder in our frames as in its own.
    # Every symbol is bound at load, and the relocated data is then made
    # read-only: nothing is left for the dynamic linker to do on a host's
    # audio thread the first time a call reaches log10 or pow.
    target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/abi/exports.map
                        -Wl,--no-undefined -Wl,-z,now -Wl,-z,relro)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ORVO_OUTPUT_ROOT})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 ${PROJECT_SOURCE_DIR}/abi/exports.map)
  endif()
  orvo_library_code(${name} ${name})
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${name}_core -Wl,--no-whole-archive
                        $<IF:$<BOOL:${WIN32}>,${ORVO_CRT_POW},m>)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/self_contained.cmake)
