# WebAssembly with WASI (cmake/wasi.cmake): kalvex.wasm, which the Node
# runner beside it starts as a command and the page (ports/web) holds.

# printf prints integers only, so it needs no floating point.
target_link_options(kalvex PRIVATE -Wl,--strip-all -lc-printscan-no-floating-point)
set_target_properties(kalvex PROPERTIES SUFFIX .wasm)
# Node runs the module through this script, which finds it by its name.
configure_file(${CMAKE_CURRENT_LIST_DIR}/kalvex.mjs kalvex.mjs COPYONLY)
