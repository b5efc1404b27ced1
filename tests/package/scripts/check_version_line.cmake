# PROGRAM --version prints one line, "NAME VERSION (commit C)", exit status 0;
# in a git checkout C is the abbreviated HEAD (with -dirty for changes).
execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --version: exit status ${status}, stderr '${err}'")
endif()
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT out MATCHES "^${NAME} ${version_pattern} \\(commit ([0-9a-f]+(-dirty)?|unknown)\\)\n$")
  message(FATAL_ERROR "${NAME} --version printed '${out}'")
endif()
set(commit ${CMAKE_MATCH_1})
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                RESULT_VARIABLE status OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(status EQUAL 0 AND EXISTS ${SOURCE_DIR}/.git)
  string(REGEX REPLACE "-dirty$" "" hash "${commit}")
  if(NOT hash STREQUAL head)
    message(FATAL_ERROR "${NAME} --version names commit ${commit}; the checkout is at ${head}")
  endif()
endif()
