# For the ports' plain-text READMEs, which show a shipped file as it is.
# kalvex_indented(VARIABLE FILE): VARIABLE is FILE's text, every line
# indented by four blanks, its lines ending in CR LF but the last, which
# ends where the README's own line does. configure_file writes the
# README's lines in CR LF but leaves a value's line ends as they are.
function(kalvex_indented variable file)
  file(READ ${file} text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\r\n    " text "    ${text}")
  set(${variable} "${text}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
