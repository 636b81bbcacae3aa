# The Windows half of a Linux tree: two cross-compiled trees below it, and the
# wine run of the test host registered as tests of this one.
include(ExternalProject)

set(ORVO_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(ORVO_WINDOWS_BIN ${ORVO_WINDOWS_DIR}/bin)

ExternalProject_Add(windows_libraries
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ORVO_WINDOWS_DIR}/libraries
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
             -DORVO_MINGW_THREADS=win32 -DORVO_PART=libraries
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${ORVO_WINDOWS_BIN}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

ExternalProject_Add(windows_test_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ORVO_WINDOWS_DIR}/test-host
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
             -DORVO_MINGW_THREADS=posix -DORVO_PART=test-host -DORVO_TESTS=${ORVO_TESTS}
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${ORVO_WINDOWS_BIN}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS windows_libraries)

if(ORVO_TESTS)
  # A wine prefix of the tree's own, so that runs never depend on the user's.
  set(ORVO_WINE_ENV WINEPREFIX=${ORVO_WINDOWS_DIR}/wineprefix WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml=)
  add_test(NAME wine_prefix COMMAND wineboot -i)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${ORVO_WINE_ENV}")
  add_test(NAME wine_host_tests COMMAND wine ${ORVO_WINDOWS_BIN}/host_tests.exe
           WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
  set_tests_properties(wine_host_tests PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT "${ORVO_WINE_ENV}")

  # The DLLs under wine and the shared objects here agree, scenario by scenario.
  set(dump ${ORVO_WINDOWS_DIR}/scenarios.txt)
  add_test(NAME wine_scenarios COMMAND wine ${ORVO_WINDOWS_BIN}/scenario_dump.exe --write ${dump}
           WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
  set_tests_properties(wine_scenarios PROPERTIES FIXTURES_REQUIRED wine FIXTURES_SETUP scenarios
                       ENVIRONMENT "${ORVO_WINE_ENV}")
  add_test(NAME platforms_agree COMMAND scenario_dump --compare ${dump})
  set_tests_properties(platforms_agree PROPERTIES FIXTURES_REQUIRED scenarios)
endif()

# The DLLs' own code and, for the x87 and mixed classes, the whole DLLs.
foreach(pair dsp_pentium4:sse2 dsp_generic_multicore:sse2 dsp_athlon4:mixed dsp_athlon:x87
        dsp_generic:x87)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 class)
  set(files ${ORVO_WINDOWS_DIR}/libraries/lib${name}_core.a)
  if(NOT class STREQUAL "sse2")
    list(APPEND files ${ORVO_WINDOWS_BIN}/${name}.dll)
  endif()
  add_test(NAME instruction_set_${name}_dll
           COMMAND ${PROJECT_SOURCE_DIR}/tests/check_instruction_set.sh i686-w64-mingw32-objdump
                   ${class} ${files})
endforeach()
