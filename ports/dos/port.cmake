# MS-DOS 3.0 and later in 16-bit real mode (cmake/msdos.cmake): KALVEX.COM
# over the project's own layer in place of a C library, packed in a flat zip
# with 8.3 names and CR LF texts.

# Real mode without a C library: the layer's stand-in headers take its place,
# no other system's headers are searched, and the compiler puts in no calls
# to library functions the layer does not have.
target_compile_options(kalvex_options INTERFACE -march=i386 -ffreestanding -fno-exceptions -fno-rtti
                                                -fno-asynchronous-unwind-tables -fno-pic
                                                -nostdinc -nostdlibinc -nostdinc++)
target_include_directories(kalvex_options SYSTEM INTERFACE "${CMAKE_CURRENT_LIST_DIR}/include")

add_library(doslayer STATIC "${CMAKE_CURRENT_LIST_DIR}/dos.cpp")
target_link_libraries(doslayer PRIVATE kalvex_options)
# The linker script, copied into the build folder, where the links run, and
# named there without its folder: CMake escapes a dollar in a link option
# for make, and the link, run from a script, takes both.
configure_file("${CMAKE_CURRENT_LIST_DIR}/com.ld" com.ld COPYONLY)
# A program over the layer, linked as an ELF and then cut to NAME.com.
function(kalvex_dos_program target)
  target_link_libraries(${target} PRIVATE doslayer)
  target_link_options(${target} PRIVATE -nostdlib -fuse-ld=lld -static -Wl,-T,com.ld)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/com.ld")
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND "${CMAKE_OBJCOPY}" -O binary "$<TARGET_FILE:${target}>" "${PROJECT_BINARY_DIR}/${target}.com"
                     VERBATIM)
endfunction()
kalvex_dos_program(kalvex)

if(BUILD_TESTING)
  # The DOS tests' own programs over the layer: one starts a program with an
  # exact command tail (and, asked to, writes that fall short), one asks the
  # layer's critical-error handler for its answer.
  add_executable(launch "${CMAKE_CURRENT_LIST_DIR}/launch.cpp")
  target_include_directories(launch PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
  add_executable(int24 "${CMAKE_CURRENT_LIST_DIR}/int24.cpp")
  foreach(program launch int24)
    target_link_libraries(${program} PRIVATE kalvex_options)
    kalvex_dos_program(${program})
  endforeach()
endif()

# DOS names are 8.3 and its text files end lines in CR LF.
include("${PROJECT_SOURCE_DIR}/ports/shipped-text.cmake")
kalvex_shipped_texts(YEAR.BAT)
install(PROGRAMS "${PROJECT_BINARY_DIR}/kalvex.com" DESTINATION . RENAME KALVEX.COM)
install(FILES "${PROJECT_SOURCE_DIR}/examples/game.m1" DESTINATION . RENAME GAME.M1)
install(FILES "${PROJECT_SOURCE_DIR}/examples/game.h1" DESTINATION . RENAME GAME.H1)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME dos)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES OFF)
