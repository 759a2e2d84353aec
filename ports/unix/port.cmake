# Linux and any other Unix built from source: bin/kalvex, its manual page and
# its documents in the GNU layout, packed as a .deb and a .tar.gz. The Linux
# release links it statically against musl (cmake/linux-musl-*.cmake).
include(CheckLinkerFlag)
check_linker_flag(CXX -static KALVEX_CAN_LINK_STATIC)
option(KALVEX_STATIC "Link kalvex statically, for the cheapest start" ${KALVEX_CAN_LINK_STATIC})
if(KALVEX_SANITIZE AND KALVEX_STATIC)
  message(FATAL_ERROR "The sanitizers need a dynamic link: add -DKALVEX_STATIC=OFF")
endif()
if(KALVEX_STATIC)
  target_link_options(kalvex PRIVATE -static)
endif()
if(KALVEX_MUSL)
  # The one stream the command opens, allocated without musl's system calls.
  target_sources(kalvex PRIVATE "${CMAKE_CURRENT_LIST_DIR}/arena.cpp")
endif()

include("${PROJECT_SOURCE_DIR}/doc/manual.cmake")
install(TARGETS kalvex RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The page names the documentation folder beside it, which only the install
# knows: cmake --install --prefix P, or /usr for the package. An archive
# unpacks anywhere, so its page names the folder by its place. The paths go
# into the install script as bracket arguments, which take a path as it is,
# whatever blanks, quotes or dollars it holds.
install(CODE "
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(KALVEX_BANNER_VERSION ${KALVEX_BANNER_VERSION})
  set(KALVEX_DATE ${KALVEX_DATE})
  set(KALVEX_DOCS \"The Kalvex README, the licence and the sample files\")
  set(kalvex_docdir [==[${CMAKE_INSTALL_DOCDIR}]==])
  set(KALVEX_DOC_FOLDER \"\${CMAKE_INSTALL_PREFIX}/\${kalvex_docdir}/\")
  if(CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\")
    set(KALVEX_DOC_FOLDER \"\${kalvex_docdir}/ in the folder that holds bin/kalvex\")
  endif()
  configure_file([==[${PROJECT_SOURCE_DIR}/doc/kalvex.1.in]==] [==[${PROJECT_BINARY_DIR}/kalvex.1]==] @ONLY)")
install(FILES "${PROJECT_BINARY_DIR}/kalvex.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")

set(CPACK_GENERATOR DEB TGZ)
# The archive and its one top folder: kalvex-1.2.0-linux-x86_64, -arm64.
set(kalvex_linux_name_aarch64 arm64)
set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
if(kalvex_linux_name_${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_SYSTEM_NAME linux-${kalvex_linux_name_${CMAKE_SYSTEM_PROCESSOR}})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  # Named and marked for the machine it runs on, not the build machine; the
  # musl build for x86-64 counts as a cross build too.
  set(kalvex_debian_arch_x86_64 amd64)
  set(kalvex_debian_arch_aarch64 arm64)
  set(kalvex_debian_arch_i686 i386)
  set(kalvex_debian_arch_s390x s390x)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kalvex_debian_arch_${CMAKE_SYSTEM_PROCESSOR}})
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kalvex reads a data file of the strategy game Stars! (a turn, host or
history file) and prints the year it records, or the first and last year
of the run of years it records, as a sentence or as a bare number for
scripts. Its exit status tells a good file from a missing or short one.
It never writes to the data file.")
# Debian's layout wants compressed pages and a copyright file.
set(CPACK_KALVEX_STATIC ${KALVEX_STATIC})
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-layout.cmake")
