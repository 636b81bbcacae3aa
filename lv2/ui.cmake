# The face of the VST3 and CLAP plug-ins (dpf/ui.cpp and its widgets, as
# they are) built as LV2 UIs of the hand-written plug-in, in both bundles:
# DPF's LV2 UI code takes one plug-in URI, the one it was compiled for, so
# there is a binary per plug-in, in the bundle beside the plug-in's:
#   build/lv2/orvo.lv2/{orvo_ui_mono.so,orvo_ui_stereo.so}
#   build/lv2-i386/orvo.lv2/{orvo_ui_mono.so,orvo_ui_stereo.so}
# Their DistrhoPluginInfo.h is lv2/ui's. DPF's NanoVG library (dgl-opengl)
# is, in the 64-bit tree, the VST3 and CLAP plug-ins' own, made in dpf/; the
# 32-bit tree, which has no other DPF plug-in, makes it here with DPF's own
# helper, and like the rest of the i386 plug-in's code it is x87 (the i386
# development packages of GL and X11 in tools/setup.sh are what it builds
# against).
set(DPF_ROOT_DIR /usr/share/dpf CACHE PATH "Debian's dpf-source")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  include(${DPF_ROOT_DIR}/cmake/DPF-plugin.cmake)
  dpf__add_dgl_opengl()
  target_compile_options(dgl-opengl PRIVATE ${ORVO_PLUGIN_FLAGS})
endif()
set(ORVO_LV2_UI_BINARIES)
foreach(variant mono stereo)
  set(target orvo_lv2_ui_${variant})
  add_library(${target} MODULE
    ${DPF_ROOT_DIR}/distrho/DistrhoUIMain.cpp
    ${PROJECT_SOURCE_DIR}/dpf/ui.cpp
    ${PROJECT_SOURCE_DIR}/dpf/control_widget.cpp
    ${PROJECT_SOURCE_DIR}/dpf/knob.cpp
    ${PROJECT_SOURCE_DIR}/dpf/selector.cpp
    ${PROJECT_SOURCE_DIR}/dpf/meter.cpp)
  if(variant STREQUAL mono)
    target_compile_definitions(${target} PRIVATE ORVO_DPF_CHANNELS=1)
  else()
    target_compile_definitions(${target} PRIVATE ORVO_DPF_CHANNELS=2)
  endif()
  target_compile_definitions(${target} PRIVATE DISTRHO_PLUGIN_TARGET_LV2 ORVO_ENABLE_IS_ITS_PARAMETER=1)
  # lv2/ui first: its DistrhoPluginInfo.h, not dpf/'s.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui ${PROJECT_SOURCE_DIR}
                             ${DPF_ROOT_DIR}/distrho)
  target_compile_options(${target} PRIVATE ${ORVO_PLUGIN_FLAGS})
  target_link_libraries(${target} PRIVATE orvo_plugin_kit dgl-opengl dgl-opengl-definitions
                        dgl-system-libs-definitions dl)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME orvo_ui_${variant}
                        LIBRARY_OUTPUT_DIRECTORY ${ORVO_LV2_BUNDLE}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN TRUE)
  # A host sees lv2ui_descriptor alone, and binds everything when it loads us.
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${DPF_ROOT_DIR}/utils/symbols/lv2-ui.version
    -Wl,--exclude-libs,ALL -Wl,-z,now -Wl,-z,relro -Wl,--no-undefined)
  add_dependencies(orvo_lv2_bundle ${target})
  list(APPEND ORVO_LV2_UI_BINARIES ${target})
endforeach()
