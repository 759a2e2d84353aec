# Cross-builds for Linux on i386 (Debian packages g++-i686-linux-gnu, qemu-user-static):
#   cmake -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KALVEX_CROSS_TRIPLE i686-linux-gnu)
set(KALVEX_CROSS_QEMU i386)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
