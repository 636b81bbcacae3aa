# DPF 1.6's CMake module builds no CLAP target, though its sources do:
# orvo_dpf_build_clap(<name> <dgl-library>) adds <name>-clap from DPF's own
# helpers, as the module builds its other formats; <dgl-library> is the UI's
# (dgl-opengl), or empty for none.
function(orvo_dpf_build_clap NAME DGL_LIBRARY)
  dpf__create_dummy_source_list(_no_srcs)
  dpf__add_module("${NAME}-clap" ${_no_srcs})
  dpf__add_plugin_main("${NAME}-clap" "clap")
  dpf__add_ui_main("${NAME}-clap" "clap" "${DGL_LIBRARY}")
  dpf__set_module_export_list("${NAME}-clap" "clap")
  target_link_libraries("${NAME}-clap" PRIVATE "${NAME}-dsp" "${NAME}-ui")
  set_target_properties("${NAME}-clap" PROPERTIES
    ARCHIVE_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/obj/clap/$<0:>"
    OUTPUT_NAME "${NAME}"
    PREFIX ""
    SUFFIX ".clap")
endfunction()
