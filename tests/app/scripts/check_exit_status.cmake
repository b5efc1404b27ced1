# Runs PROGRAM with ARGS and fails unless it exits with STATUS; a refusal must
# say why on one line of stderr.
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: exit status ${status}, expected ${STATUS}\n${errors}")
endif()
if(NOT STATUS EQUAL 0)
  string(REGEX MATCHALL "\n" breaks "${errors}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL 1)
    message(FATAL_ERROR "expected one line on stderr, got:\n${errors}")
  endif()
endif()
# STDERR_MATCHES, when given, is a regular expression the whole of stderr
# must match.
if(DEFINED STDERR_MATCHES AND NOT errors MATCHES "${STDERR_MATCHES}")
  message(FATAL_ERROR "stderr does not match ${STDERR_MATCHES}:\n${errors}")
endif()
