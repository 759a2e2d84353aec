# Windows XP SP3 and later, cross-built with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake, cmake/mingw-w64-i686.cmake): kalvex.exe in
# one folder beside year.bat and the texts a Windows user reads, packed as a
# zip named like that folder.

# Static, so that the exe needs no DLL that Windows does not ship.
target_link_options(kalvex PRIVATE -static)

# wmain takes the arguments as UTF-16. The manifest asks for long paths and
# names the Windows versions the exe is made for.
enable_language(RC)
# windres hands its input to the preprocessor through the shell, with the
# name half quoted: a quote or a dollar in the folder's path breaks the
# command. From standard input it names no file. The script includes
# nothing, so it needs no include folders.
set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> -O coff -J rc <DEFINES> <FLAGS> -o <OBJECT> < <SOURCE>")
set(kalvex_manifest "${PROJECT_BINARY_DIR}/kalvex.manifest")
configure_file("${CMAKE_CURRENT_LIST_DIR}/kalvex.manifest.in" "${kalvex_manifest}" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/kalvex.rc.in" "${PROJECT_BINARY_DIR}/kalvex.rc" @ONLY)
target_sources(kalvex PRIVATE "${PROJECT_BINARY_DIR}/kalvex.rc")
set_source_files_properties("${PROJECT_BINARY_DIR}/kalvex.rc" PROPERTIES OBJECT_DEPENDS "${kalvex_manifest}")
target_link_options(kalvex PRIVATE -municode)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Windows XP SP3 is the oldest target: no newer API compiles, and the PE
  # header says 5.1.
  target_compile_definitions(kalvex PRIVATE _WIN32_WINNT=0x0501)
  target_link_options(kalvex PRIVATE -Wl,--major-subsystem-version,5,--minor-subsystem-version,1
                      -Wl,--major-os-version,5,--minor-os-version,1)
endif()

# Windows users unpack one folder: the program beside its documents, in text
# that Notepad shows (ASCII, CR LF), and the samples to try it on.
include("${PROJECT_SOURCE_DIR}/ports/shipped-text.cmake")
kalvex_shipped_texts(year.bat)
install(TARGETS kalvex RUNTIME DESTINATION .)
# The page, for players who do not use a console; the release builds it from
# the WASI port and hands it in.
set(KALVEX_PAGE "" CACHE FILEPATH "The page to ship beside kalvex.exe as kalvex.html (the release gives it)")
if(KALVEX_PAGE)
  install(FILES "${KALVEX_PAGE}" DESTINATION . RENAME kalvex.html)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/examples/game.m1" "${PROJECT_SOURCE_DIR}/examples/game.h1" DESTINATION .)

set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_SYSTEM_NAME windows-x86)
else()
  set(CPACK_SYSTEM_NAME windows-x64)
endif()
