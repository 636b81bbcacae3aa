# 32-bit x86 Linux with the host's multilib compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORVO_WORD_FLAG -m32)
set(ORVO_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
