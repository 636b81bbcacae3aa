# What `cmake --install build --prefix P` puts where: the header in
# P/include, every deliverable of both word sizes in P/lib/orvo, orvo-render
# (64-bit where that tree is built) in P/bin, orvo.pc in P/lib/pkgconfig, and
# the plug-in bundles in P/lib/lv2 (x86-64), P/lib/i386-linux-gnu/lv2 and
# P/lib/aarch64-linux-gnu/lv2, where Debian's lilv of each architecture looks.
# The 32-bit tree installs the trees below it as part of its own.
install(TARGETS ${ORVO_DELIVERABLES} LIBRARY DESTINATION lib/orvo)
if(ORVO_OUTPUT_ROOT STREQUAL CMAKE_BINARY_DIR)
  install(FILES ${PROJECT_SOURCE_DIR}/include/orvo.h DESTINATION include)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvo.pc.in ${CMAKE_BINARY_DIR}/orvo.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/orvo.pc DESTINATION lib/pkgconfig)
  foreach(tree x86_64 aarch64)
    if(TARGET ${tree})
      install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --install \"${CMAKE_BINARY_DIR}/${tree}\"
                                            --prefix \"\${CMAKE_INSTALL_PREFIX}\"
                                    COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endforeach()
endif()
