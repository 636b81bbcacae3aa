# 64-bit ARM Linux with Debian's cross compilers. Programs of this tree run
# under qemu-user on an x86 machine, with Debian's arm64 libraries installed
# beside the machine's own (multiarch), as they would run on an ARM one. On
# an ARM machine the same file builds a tree of its own:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake -DORVO_WINDOWS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# On an ARM machine (Debian's native compilers have the same names) the
# programs run as they are.
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "aarch64")
  find_program(ORVO_QEMU_AARCH64 qemu-aarch64 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVO_QEMU_AARCH64})
endif()
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
