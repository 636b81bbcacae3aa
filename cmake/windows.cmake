# The Windows half of a Linux tree, of the same word size: three
# cross-compiled trees below it (the DLLs, the plug-ins over them, and the
# test host), and the wine run of the test host registered as tests of this
# one. Both word sizes put their DLLs and programs in one folder,
# build/windows/bin, their plug-ins in build/windows/vst3 and clap, and each
# has a wine prefix of its own.
include(ExternalProject)

set(ORVO_WINDOWS_DIR ${ORVO_OUTPUT_ROOT}/windows)
set(ORVO_WINDOWS_BIN ${ORVO_WINDOWS_DIR}/bin)
# UTF-8 Unix file names, so that wine can create and open a folder named in
# any language (under the C locale it cannot).
set(wine_quiet WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LANG=C.UTF-8)
set(ORVO_WINE_I686_ENV WINEPREFIX=${ORVO_WINDOWS_DIR}/wineprefix WINEARCH=win32 ${wine_quiet})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(arch x86_64)
  set(tree_suffix -x86_64)
  set(program_suffix 64)
  set(ORVO_WINE /usr/lib/wine/wine64)
  set(ORVO_WINE_ENV WINEPREFIX=${ORVO_WINDOWS_DIR}/wineprefix-x86_64 WINEARCH=win64 ${wine_quiet})
else()
  set(arch i686)
  set(tree_suffix "")
  set(program_suffix "")
  set(ORVO_WINE wine)
  set(ORVO_WINE_ENV ${ORVO_WINE_I686_ENV})
endif()

ExternalProject_Add(windows_libraries
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ORVO_WINDOWS_DIR}/libraries${tree_suffix}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
             -DORVO_MINGW_THREADS=win32 -DORVO_PART=libraries
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${ORVO_WINDOWS_BIN}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The plug-ins import only system DLLs: the Win32 thread model, and
# everything else linked in statically.
ExternalProject_Add(windows_plugins
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ORVO_WINDOWS_DIR}/plugins${tree_suffix}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
             -DORVO_MINGW_THREADS=win32 -DORVO_PART=plugins
             -DORVO_OUTPUT_ROOT=${ORVO_WINDOWS_DIR} -DORVO_WINDOWS_BIN=${ORVO_WINDOWS_BIN}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS windows_libraries)

ExternalProject_Add(windows_test_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ORVO_WINDOWS_DIR}/test-host${tree_suffix}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
             -DORVO_MINGW_THREADS=posix -DORVO_PART=test-host -DORVO_TESTS=${ORVO_TESTS}
             -DORVO_WINDOWS_DIR=${ORVO_WINDOWS_DIR}
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${ORVO_WINDOWS_BIN}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  DEPENDS windows_libraries)

if(ORVO_TESTS)
  # A wine prefix of the tree's own, so that runs never depend on the user's.
  add_test(NAME wine_prefix COMMAND ${ORVO_WINE} wineboot -i)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${ORVO_WINE_ENV}")
  add_test(NAME wine_host_tests COMMAND ${ORVO_WINE} ${ORVO_WINDOWS_BIN}/host_tests${program_suffix}.exe
           WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
  set_tests_properties(wine_host_tests PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT "${ORVO_WINE_ENV}")

  add_test(NAME wine_conformance_test
           COMMAND ${ORVO_WINE} ${ORVO_WINDOWS_BIN}/conformance_test${program_suffix}.exe
           WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
  set_tests_properties(wine_conformance_test PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT "${ORVO_WINE_ENV}")

  # The Windows plug-ins of this word size, held to the plug-in core as the
  # Linux ones are.
  foreach(format clap vst3)
    add_test(NAME wine_dpf_${format}_plugins
             COMMAND ${ORVO_WINE} ${ORVO_WINDOWS_BIN}/dpf_${format}_test${program_suffix}.exe
             WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
    set_tests_properties(wine_dpf_${format}_plugins PROPERTIES FIXTURES_REQUIRED wine
                         ENVIRONMENT "${ORVO_WINE_ENV}")
  endforeach()

  # The Windows plug-ins' UI in a Win32 window of ours, under wine on a
  # virtual X server of its own (wine draws OpenGL through the server's GLX,
  # Mesa's software renderer), in a wine prefix of its own that starts its
  # desktop on that server.
  string(REPLACE "WINEPREFIX=${ORVO_WINDOWS_DIR}/wineprefix" "WINEPREFIX=${ORVO_WINDOWS_DIR}/wineprefix-gui"
         wine_gui_env "${ORVO_WINE_ENV}")
  add_test(NAME wine_dpf_gui
           COMMAND ${PROJECT_SOURCE_DIR}/tests/dpf/ui_test.sh ${PROJECT_SOURCE_DIR}/tests/dpf/wine_gui_test.sh
                   ${ORVO_WINE} ${ORVO_WINDOWS_BIN}/dpf_gui_win32_test${program_suffix}.exe
           WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
  set_tests_properties(wine_dpf_gui PROPERTIES ENVIRONMENT "${wine_gui_env}" TIMEOUT 90)

  # Files rendered through the Windows CLAP and VST3 plug-ins under wine,
  # against this tree's orvo-render, bit for bit.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(clap_dir ${ORVO_WINDOWS_DIR}/clap/x64)
    set(vst3_arch x86_64-win)
  else()
    set(clap_dir ${ORVO_WINDOWS_DIR}/clap/x86)
    set(vst3_arch x86-win)
  endif()
  foreach(variant mono stereo)
    set(vst3_${variant} Z:${ORVO_WINDOWS_DIR}/vst3/orvo_${variant}.vst3/Contents/${vst3_arch}/orvo_${variant}.vst3)
  endforeach()
  foreach(format clap vst3)
    if(format STREQUAL clap)
      set(plugins Z:${clap_dir}/orvo_mono.clap Z:${clap_dir}/orvo_stereo.clap)
    else()
      set(plugins ${vst3_mono} ${vst3_stereo})
    endif()
    add_test(NAME wine_${format}_apply_matches_render
      COMMAND ${PROJECT_SOURCE_DIR}/tests/lv2/lv2apply_test.sh
              "${ORVO_WINE} ${ORVO_WINDOWS_BIN}/format_apply${program_suffix}.exe"
              $<TARGET_FILE:wav_tool> $<TARGET_FILE:orvo-render> ${clap_dir}
              ${CMAKE_BINARY_DIR}/wine_${format}_apply ${plugins})
    set_tests_properties(wine_${format}_apply_matches_render PROPERTIES FIXTURES_REQUIRED wine
                         ENVIRONMENT "${ORVO_WINE_ENV}" TIMEOUT 120)
  endforeach()

  # The DLLs under wine and the shared objects here agree, scenario by scenario.
  set(dump ${ORVO_WINDOWS_DIR}/scenarios${tree_suffix}.txt)
  add_test(NAME wine_scenarios COMMAND ${ORVO_WINE} ${ORVO_WINDOWS_BIN}/scenario_dump${program_suffix}.exe --write ${dump}
           WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
  set_tests_properties(wine_scenarios PROPERTIES FIXTURES_REQUIRED wine FIXTURES_SETUP scenarios
                       ENVIRONMENT "${ORVO_WINE_ENV}")
  add_test(NAME platforms_agree COMMAND scenario_dump --compare ${dump})
  set_tests_properties(platforms_agree PROPERTIES FIXTURES_REQUIRED scenarios)

  # The 64-bit DLL against the 32-bit reference DLL, each under its own wine.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(dump32 ${ORVO_WINDOWS_DIR}/scenarios-i686-for-x86_64.txt)
    add_test(NAME wine_i686_scenarios COMMAND wine ${ORVO_WINDOWS_BIN}/scenario_dump.exe --write ${dump32}
             WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
    set_tests_properties(wine_i686_scenarios PROPERTIES FIXTURES_SETUP i686_dll_scenarios
                         ENVIRONMENT "${ORVO_WINE_I686_ENV}")
    add_test(NAME wine_same_as_pentium4
             COMMAND ${ORVO_WINE} ${ORVO_WINDOWS_BIN}/scenario_dump64.exe --compare ${dump32} --as dsp_pentium4
             WORKING_DIRECTORY ${ORVO_WINDOWS_BIN})
    set_tests_properties(wine_same_as_pentium4 PROPERTIES
                         FIXTURES_REQUIRED "wine;i686_dll_scenarios" ENVIRONMENT "${ORVO_WINE_ENV}")
  endif()
endif()

# The DLLs' own code and, for the x87 and mixed classes, the whole DLLs.
foreach(pair IN LISTS ORVO_INSTRUCTION_CLASSES)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 class)
  set(files ${ORVO_WINDOWS_DIR}/libraries${tree_suffix}/lib${name}_core.a)
  if(NOT class STREQUAL "sse2")
    list(APPEND files ${ORVO_WINDOWS_BIN}/${name}.dll)
  endif()
  add_test(NAME instruction_set_${name}_dll
           COMMAND ${PROJECT_SOURCE_DIR}/tests/check_instruction_set.sh ${arch}-w64-mingw32-objdump
                   ${class} ${files})
endforeach()

# The 32-bit plug-ins' own code, the UI and DPF's dgl with it, is x87, so
# that they run on any i686 (the deliverable the picker loads is what uses
# the processor).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(dpf_tree ${ORVO_WINDOWS_DIR}/plugins/dpf-plugins)
  add_test(NAME instruction_set_dpf_plugins_x86_win
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_instruction_set.sh ${arch}-w64-mingw32-objdump x87
            ${dpf_tree}/liborvo_mono-dsp.a ${dpf_tree}/liborvo_stereo-dsp.a
            ${dpf_tree}/liborvo_mono-ui.a ${dpf_tree}/liborvo_stereo-ui.a ${dpf_tree}/libdgl-opengl.a
            ${ORVO_WINDOWS_DIR}/plugins/kit/liborvo_plugin_kit.a)
endif()

# The zip a musician on Windows downloads: both formats for both word sizes,
# built by the top tree once the 64-bit tree below it has built its half
# (build/windows/orvo-windows-VERSION.zip).
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND ORVO_X86_64 AND ORVO_PART STREQUAL "all")
  set(ORVO_WINDOWS_ZIP ${ORVO_WINDOWS_DIR}/orvo-windows-${PROJECT_VERSION}.zip)
  set(stage ${ORVO_WINDOWS_DIR}/zip/orvo-windows)
  file(MAKE_DIRECTORY ${ORVO_WINDOWS_DIR}/zip)
  add_custom_target(windows_zip ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ORVO_WINDOWS_DIR}/vst3 ${stage}/VST3
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ORVO_WINDOWS_DIR}/clap ${stage}/CLAP
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/dpf/windows-readme.txt ${stage}/README.txt
    COMMAND ${CMAKE_COMMAND} -E tar cf ${ORVO_WINDOWS_ZIP} --format=zip orvo-windows
    WORKING_DIRECTORY ${ORVO_WINDOWS_DIR}/zip
    COMMENT "Packing the Windows plug-ins")
  add_dependencies(windows_zip windows_plugins x86_64)
  if(ORVO_TESTS)
    # The zip as shipped: its layout, its binaries' imports and word sizes,
    # and its plug-ins run from it under wine, both formats, both word sizes.
    add_test(NAME windows_zip
      COMMAND ${PROJECT_SOURCE_DIR}/tests/dpf/windows_zip_test.sh ${ORVO_WINDOWS_ZIP} ${ORVO_WINDOWS_BIN}
              ${ORVO_WINDOWS_DIR}/wineprefix ${ORVO_WINDOWS_DIR}/wineprefix-x86_64)
    set_tests_properties(windows_zip PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
  endif()
endif()
