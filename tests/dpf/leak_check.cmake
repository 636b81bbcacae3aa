# The UI opened and closed while audio runs, under LeakSanitizer: the mono
# CLAP plug-in built again with AddressSanitizer, into a directory of its own
# with the deliverable beside it, and the UI test host built with it, which
# runs only the open-and-close test. A handful of targets in this tree, not
# a sanitized tree of their own: our sources and DPF's CLAP and UI glue are
# instrumented; DPF's dgl library, the kit and the deliverable are linked as
# the plug-in's are. Every allocation in the process goes through the
# sanitizer's allocator whoever makes it, so a leak in any of them is found;
# only their memory errors go unchecked. The host unloads no library
# (keep_modules.cpp), so every frame of a leak's stack is named: what a
# library's globals hold until it is unloaded is not counted, and what an
# opening and closing loses is.
set(orvo_leak_dir ${CMAKE_CURRENT_BINARY_DIR}/clap-leak-check)
set(orvo_leak_flags -fsanitize=address -fno-omit-frame-pointer -g -O1)

set(orvo_leak_plugin orvo_mono_leak_check-clap)
add_library(${orvo_leak_plugin} MODULE ${PROJECT_SOURCE_DIR}/dpf/plugin.cpp ${ORVO_DPF_UI_SOURCES}
            ${DPF_ROOT_DIR}/distrho/DistrhoPluginMain.cpp ${DPF_ROOT_DIR}/distrho/DistrhoUIMain.cpp)
# orvo_mono brings what DPF's module gives the mono plug-in's sources: its
# channel count, DistrhoPluginInfo.h, DPF's headers and dgl's definitions.
target_link_libraries(${orvo_leak_plugin} PRIVATE orvo_mono dgl-opengl orvo_plugin_kit dl)
target_compile_definitions(${orvo_leak_plugin} PRIVATE DISTRHO_PLUGIN_TARGET_CLAP)
target_compile_options(${orvo_leak_plugin} PRIVATE ${ORVO_PLUGIN_FLAGS} ${orvo_leak_flags})
target_link_options(${orvo_leak_plugin} PRIVATE -fsanitize=address -Wl,--no-undefined
                    -Wl,--version-script=${DPF_ROOT_DIR}/utils/symbols/clap.version)
set_target_properties(${orvo_leak_plugin} PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${orvo_leak_dir} OUTPUT_NAME orvo_mono PREFIX "" SUFFIX ".clap"
  POSITION_INDEPENDENT_CODE TRUE CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN TRUE)
set(orvo_leak_files)
orvo_dpf_copy_deliverables(${orvo_leak_dir} orvo_leak_files)
add_custom_target(orvo_leak_check_bundle DEPENDS ${orvo_leak_files})
add_dependencies(orvo_leak_check_bundle ${orvo_leak_plugin})

add_executable(dpf_ui_leak_test ${CMAKE_CURRENT_SOURCE_DIR}/ui_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/keep_modules.cpp)
target_compile_options(dpf_ui_leak_test PRIVATE ${ORVO_TEST_FLAGS} ${orvo_leak_flags})
target_link_options(dpf_ui_leak_test PRIVATE -fsanitize=address -Wl,--export-dynamic-symbol=dlclose)
target_include_directories(dpf_ui_leak_test SYSTEM PRIVATE ${DPF_ROOT_DIR}/distrho/src)
target_compile_definitions(dpf_ui_leak_test PRIVATE ORVO_CLAP_DIR="${orvo_leak_dir}")
target_link_libraries(dpf_ui_leak_test PRIVATE orvo_kit GTest::gtest_main dl X11 z pthread)
add_dependencies(dpf_ui_leak_test orvo_leak_check_bundle)

# Leaks are reported at exit and fail the run; the libraries below ours that
# leak on their own are suppressed in leak_suppressions.txt, each with why.
add_test(NAME dpf_ui_open_close_leaks
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui_test.sh env
          ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
          LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/leak_suppressions.txt:print_suppressions=1
          ORVO_CLAP_DIR=${orvo_leak_dir}
          $<TARGET_FILE:dpf_ui_leak_test> --gtest_filter=*OpenedAndClosed*/mono)
set_tests_properties(dpf_ui_open_close_leaks PROPERTIES TIMEOUT 120)
