# Builds kalvex.wasm, the command for WebAssembly with WASI (wasm32-wasi),
# with Debian's clang and lld and its WASI packages (libc++-14-dev-wasm32,
# libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32, which bring
# wasi-libc):
#   cmake -B build-wasi -DCMAKE_TOOLCHAIN_FILE=cmake/wasi.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(KALVEX_PORT wasi)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Built for size: -Os makes the module 28,863 bytes where -O3 made it
# 29,035, and a run is bound by the host's reads, not by the code. Set
# whole, since CMake appends -O3 to an initial value.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a release build")
