# Building VORLIST.COM for DOS with the host's g++ in real-mode 386 code (Debian: g++ and
# g++-multilib or g++-12-multilib, for the 32-bit headers), linked by ld into a flat .COM of one
# 64 KB segment:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake && cmake --build build-dos
# The program has no C library and no compiler run-time library under it: src/platform/dos/
# holds what it needs of them.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(VORLIST_DOS ON)
find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
# No frame pointer, and the stack aligned to 4 bytes, not 16: no code of a 386 needs more, and
# the .COM must stay under its size limit, which both take bytes from at every function.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit -fno-tree-loop-distribute-patterns -fbuiltin -fomit-frame-pointer -mpreferred-stack-boundary=2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,-m,elf_i386 -Wl,--build-id=none")
# The compiler's checks cannot link a program of their own for a system without a C library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Small code: the whole program must fit one segment with its buffers, whatever the build
# type. The flags of each type are set here before the compiler's own (-O3 for Release, -O0
# for Debug) can be, and a type of the user's own gets CMAKE_CXX_FLAGS alone, -Os included.
# Debugging information stays out of the .COM, which holds only the image.
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "Build type")
string(APPEND CMAKE_CXX_FLAGS_INIT " -Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "Flags for MinSizeRel builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags for Release builds")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Os -g -DNDEBUG" CACHE STRING "Flags for RelWithDebInfo builds")
set(CMAKE_CXX_FLAGS_DEBUG "-Os -g" CACHE STRING "Flags for Debug builds")
# 16 KiB buffers for each stream: the program's whole memory is 64 KB.
set(VORLIST_STREAM_BUFFER 16384 CACHE STRING "Bytes in each text stream's buffer")
