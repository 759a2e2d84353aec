# Builds kalvex.com, a .COM program for MS-DOS in 16-bit real mode (80386 or
# later), with clang and lld alone (Debian packages clang, lld, llvm):
#   cmake -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/msdos.cmake
# DOS has no C library here: the project's own layer in ports/dos/ stands in for
# the part of it that the sources use.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KALVEX_PORT dos)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none-code16)
set(CMAKE_OBJCOPY llvm-objcopy)
# No C library to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Built for size: -Os makes KALVEX.COM 3,154 bytes where -O3 made it
# 4,078, and a run is bound by DOS calls, not by the code. Set whole, since
# CMake appends -O3 to an initial value.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a release build")
# Code, data and stack share 64 KiB.
set(KALVEX_SCAN_CHUNK 16384 CACHE STRING "Bytes the trailing scan of a run of years reads at a time")
