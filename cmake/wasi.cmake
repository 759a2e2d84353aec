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
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
