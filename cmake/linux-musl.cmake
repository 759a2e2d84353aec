# Shared part of the musl toolchains: Kalvex for Linux, linked statically
# against musl rather than glibc, whose start-up costs a run ten times what
# the program does. Debian's g++ (or cross g++) compiles with libstdc++'s C++
# headers over musl's C headers, and links musl's start files and libc.a
# alone. KALVEX_MUSL_TRIPLE names musl's folders, KALVEX_MUSL_GNU the g++.
# The tests are not built: GoogleTest does not build against musl here; the
# end-to-end driver of a glibc build runs the table against these binaries.
set(CMAKE_SYSTEM_NAME Linux)
set(KALVEX_MUSL ON)
set(CMAKE_CXX_COMPILER ${KALVEX_MUSL_GNU}-g++)
set(CMAKE_C_COMPILER ${KALVEX_MUSL_GNU}-gcc)
set(musl_include /usr/include/${KALVEX_MUSL_TRIPLE})
set(musl_lib /usr/lib/${KALVEX_MUSL_TRIPLE})

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include OUTPUT_VARIABLE gnu_include
                OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(object crtbeginT.o crtend.o libgcc.a)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${object} OUTPUT_VARIABLE gnu_${object}
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()

# libstdc++'s headers, as the compiler lists them, then musl's, then the
# compiler's own. libstdc++'s os_defines.h asks for glibc's version through
# __GLIBC_PREREQ, which musl does not define: no glibc, so no version is new
# enough.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v - INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE gnu_search)
string(REGEX MATCH "search starts here:\n(.*)\nEnd of search list" gnu_search "${gnu_search}")
string(REGEX MATCHALL "[^ \n]+/c\\+\\+/[^ \n]*" gnu_cxx_dirs "${CMAKE_MATCH_1}")
# They are part of the compile rule, so that flags a build gives add to them.
set(musl_cxx_flags "-nostdinc")
foreach(dir ${gnu_cxx_dirs} ${musl_include} ${gnu_include})
  string(APPEND musl_cxx_flags " -isystem ${dir}")
endforeach()
string(APPEND musl_cxx_flags " '-D__GLIBC_PREREQ(a,b)=0'")
set(CMAKE_CXX_COMPILE_OBJECT "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> <FLAGS> ${musl_cxx_flags} -o <OBJECT> -c <SOURCE>")
# A static link of musl's start files and libc.a alone, in the order the
# compiler itself would put them, whatever flags a build adds.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> -static -nostdlib \
${musl_lib}/crt1.o ${musl_lib}/crti.o ${gnu_crtbeginT.o} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
${musl_lib}/libc.a ${gnu_libgcc.a} ${gnu_crtend.o} ${musl_lib}/crtn.o")
set(CMAKE_FIND_ROOT_PATH ${musl_lib})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
