# Windows with the mingw-w64 cross compilers of ORVO_MINGW_TRIPLET, shared by
# the two word sizes' toolchain files. The deliverables use the Win32 thread
# model, so that nothing beyond KERNEL32 and the C runtime is imported; the
# test host uses the POSIX one, which the test framework needs.
if(NOT ORVO_MINGW_THREADS)
  set(ORVO_MINGW_THREADS win32)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ORVO_MINGW_TRIPLET}-gcc-${ORVO_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${ORVO_MINGW_TRIPLET}-g++-${ORVO_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${ORVO_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
