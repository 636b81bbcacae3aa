# Every header of the library's rooms (builds/rooms.txt) compiles on its own
# under each deliverable's settings: a translation unit per header that
# includes that header alone, one object library per deliverable, built with
# the rest. A header that leans on what an earlier include happened to bring
# in fails here, not in whichever file next includes it first.

file(STRINGS ${PROJECT_SOURCE_DIR}/builds/rooms.txt ORVO_ROOM_LINES REGEX "^[^#]")
string(REPLACE " " ";" ORVO_ROOMS "${ORVO_ROOM_LINES}")
list(TRANSFORM ORVO_ROOMS APPEND "/*.h" OUTPUT_VARIABLE globs)
file(GLOB ORVO_ROOM_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${globs})

set(ORVO_SELF_CONTAINED_SOURCES)
foreach(header IN LISTS ORVO_ROOM_HEADERS)
  string(MAKE_C_IDENTIFIER ${header} stem)
  set(source ${CMAKE_BINARY_DIR}/self_contained/${stem}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  list(APPEND ORVO_SELF_CONTAINED_SOURCES ${source})
endforeach()

foreach(name IN LISTS ORVO_DELIVERABLES)
  add_library(${name}_headers OBJECT ${ORVO_SELF_CONTAINED_SOURCES})
  orvo_library_code(${name}_headers ${name})
endforeach()
