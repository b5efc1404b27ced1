# PROGRAM --version prints one line, "NAME VERSION (commit C)", exit status 0;
# in a git checkout C is one of its commits (with -dirty for changes).
execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --version: exit status ${status}, stderr '${err}'")
endif()
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT out MATCHES "^${NAME} ${version_pattern} \\(commit ([0-9a-f]+(-dirty)?|unknown)\\)\n$")
  message(FATAL_ERROR "${NAME} --version printed '${out}'")
endif()
set(commit ${CMAKE_MATCH_1})
# In a git checkout, a commit of this repository (the build may predate the
# latest commit, so not necessarily HEAD).
if(EXISTS ${SOURCE_DIR}/.git)
  string(REGEX REPLACE "-dirty$" "" hash "${commit}")
  execute_process(COMMAND git -C ${SOURCE_DIR} cat-file -e "${hash}^{commit}" RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} --version names commit '${commit}', which this checkout does not have")
  endif()
endif()
# A line that cannot be written is a failure, not a success.
execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_FILE /dev/full ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^${NAME}: cannot write standard output")
  message(FATAL_ERROR "${NAME} --version > /dev/full: exit status ${status}, stderr '${err}'")
endif()
