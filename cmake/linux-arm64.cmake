# Cross-builds for Linux on arm64 (Debian packages g++-aarch64-linux-gnu, qemu-user-static):
#   cmake -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KALVEX_CROSS_TRIPLE aarch64-linux-gnu)
set(KALVEX_CROSS_QEMU aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
