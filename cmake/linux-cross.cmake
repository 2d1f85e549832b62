# Cross-building for Linux on another processor with Debian's cross compilers, the tests run
# under qemu-user; included by the toolchain file of each processor, which sets cross_triple,
# CMAKE_SYSTEM_PROCESSOR, qemu_cpu and VORLIST_DEB_ARCH first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target's own C library and dynamic linker, from Debian's cross packages.
find_program(QEMU qemu-${qemu_cpu})
if(QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU} -L /usr/${cross_triple})
endif()
