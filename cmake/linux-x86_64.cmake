# x86-64 Linux.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVO_WORD_FLAG -m64)
set(ORVO_MULTIARCH x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
