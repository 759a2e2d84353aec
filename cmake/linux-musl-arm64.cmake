# Kalvex for Linux on arm64, static against musl (Debian packages
# g++-aarch64-linux-gnu and musl-dev:arm64, after dpkg --add-architecture arm64):
#   cmake -B build-musl-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KALVEX_MUSL_TRIPLE aarch64-linux-musl)
set(KALVEX_MUSL_GNU aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake")
