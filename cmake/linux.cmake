# Linux with the host's own compilers for one word size, shared by the two
# word sizes' toolchain files: CMAKE_SYSTEM_PROCESSOR, ORVO_WORD_FLAG (-m32 or
# -m64) and ORVO_MULTIARCH (Debian's name for the architecture) come from them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
foreach(kind C CXX EXE_LINKER SHARED_LINKER MODULE_LINKER)
  set(CMAKE_${kind}_FLAGS_INIT ${ORVO_WORD_FLAG})
endforeach()
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVO_MULTIARCH})
# Libraries found through pkg-config are those of this word size.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ORVO_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
