# Cross-builds the 32-bit Windows kalvex.exe, for Windows XP SP3 and later,
# on Linux (Debian package g++-mingw-w64-i686-win32):
#   cmake -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KALVEX_MINGW_ARCH i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
