# Shared part of the Linux cross toolchains: Debian's cross compiler for
# KALVEX_CROSS_TRIPLE, and qemu-user for KALVEX_CROSS_QEMU, through which
# CTest runs the tests and the end-to-end driver starts the command (the
# machine need not have binfmt_misc).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KALVEX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KALVEX_CROSS_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${KALVEX_CROSS_QEMU}-static)
set(CMAKE_FIND_ROOT_PATH /usr/${KALVEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
