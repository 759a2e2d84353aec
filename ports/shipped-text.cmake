# For the ports' plain-text READMEs, which show a shipped file as it is.
# kalvex_indented(VARIABLE FILE): VARIABLE is FILE's text, every line
# indented by four blanks, without the last line end.
function(kalvex_indented variable file)
  file(READ ${file} text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n    " text "    ${text}")
  set(${variable} "${text}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
