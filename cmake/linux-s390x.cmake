# Cross-builds for Linux on s390x (Debian packages g++-s390x-linux-gnu, qemu-user-static):
#   cmake -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KALVEX_CROSS_TRIPLE s390x-linux-gnu)
set(KALVEX_CROSS_QEMU s390x)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
