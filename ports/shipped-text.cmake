# The texts that the DOS and Windows ports ship beside the program, for users
# whose editors and consoles want CR LF: the port's README.TXT, the licence
# as LICENSE.TXT, and the port's batch file, which README.TXT shows as it
# ships (as @KALVEX_YEAR_BAT@, each line indented by four blanks). All three
# are configured into the build folder and installed at the top of the
# package.
# kalvex_shipped_texts(BATCH): BATCH names the batch file in the port's folder.
function(kalvex_shipped_texts batch)
  set(port "${CMAKE_CURRENT_LIST_DIR}")
  file(READ "${port}/${batch}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  # configure_file writes the README's own lines in CR LF but leaves those
  # of a value as they are; the last line ends where the README's does.
  string(REPLACE "\n" "\r\n    " KALVEX_YEAR_BAT "    ${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${port}/${batch}")
  configure_file("${port}/README.TXT" README.TXT @ONLY NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
  configure_file("${port}/${batch}" "${batch}" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/README.TXT" "${PROJECT_BINARY_DIR}/LICENSE.TXT" "${PROJECT_BINARY_DIR}/${batch}"
          DESTINATION .)
endfunction()
