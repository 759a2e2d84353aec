# The manual page's date is the release's: SOURCE_DATE_EPOCH when the release
# sets it, else the last commit's, else the one a source tarball carries.
# Sets KALVEX_DATE for the ports that ship the page (doc/kalvex.1.in).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP KALVEX_DATE "%Y-%m-%d" UTC)
else()
  execute_process(COMMAND git rev-parse --show-toplevel WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE kalvex_git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(kalvex_git_top)
    file(REAL_PATH "${kalvex_git_top}" kalvex_git_top)
  endif()
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" kalvex_source_dir)
  if(kalvex_git_top STREQUAL kalvex_source_dir)
    execute_process(COMMAND git log -1 --format=%cs WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE KALVEX_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    # A tarball's dist/commit starts with the commit's time; a copy that is
    # neither clone nor tarball takes today's date.
    file(READ "${PROJECT_SOURCE_DIR}/dist/commit" kalvex_commit)
    if(kalvex_commit MATCHES "^([0-9]+) ")
      set(ENV{SOURCE_DATE_EPOCH} ${CMAKE_MATCH_1})
    endif()
    string(TIMESTAMP KALVEX_DATE "%Y-%m-%d" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endif()
