# WebAssembly with WASI (cmake/wasi.cmake): kalvex.wasm, which the Node
# runner beside it starts as a command and the page (ports/web) holds, and
# the npm package of both, staged in npm/ for npm pack.

# printf prints integers only, so it needs no floating point. The page
# needs two globals exported: the stack pointer, since it runs one instance
# many times and sets it back before each run (one that failed halfway
# leaves it lowered), and the end of the data, the bottom of the stack,
# where it keeps the command's frames while the command waits on a read.
target_link_options(kalvex PRIVATE -Wl,--strip-all -Wl,--export=__stack_pointer -Wl,--export=__data_end
  -lc-printscan-no-floating-point)
set_target_properties(kalvex PROPERTIES SUFFIX .wasm)
# Node runs the module through this script, which finds it by its name.
configure_file("${CMAKE_CURRENT_LIST_DIR}/kalvex.mjs" kalvex.mjs COPYONLY)

# The npm package: the runner as its bin entry, the module beside it, the
# manual page, a README for the npm page and the licence; nothing else.
set(kalvex_npm "${PROJECT_BINARY_DIR}/npm")
configure_file("${CMAKE_CURRENT_LIST_DIR}/package.json.in" "${kalvex_npm}/package.json" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/npm-README.md" "${kalvex_npm}/README.md" COPYONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/kalvex.mjs" "${kalvex_npm}/kalvex.mjs" COPYONLY)
configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${kalvex_npm}/LICENSE" COPYONLY)
include("${PROJECT_SOURCE_DIR}/doc/manual.cmake")
set(KALVEX_DOCS "The package's README and licence")
set(KALVEX_DOC_FOLDER "lib/node_modules/kalvex/ in the npm prefix")
configure_file("${PROJECT_SOURCE_DIR}/doc/kalvex.1.in" "${kalvex_npm}/kalvex.1" @ONLY)
add_custom_command(TARGET kalvex POST_BUILD
                   COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:kalvex>" "${kalvex_npm}/kalvex.wasm" VERBATIM)
