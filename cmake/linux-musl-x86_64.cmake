# Kalvex for Linux on x86-64, static against musl (Debian package musl-dev):
#   cmake -B build-musl -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KALVEX_MUSL_TRIPLE x86_64-linux-musl)
set(KALVEX_MUSL_GNU x86_64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake")
