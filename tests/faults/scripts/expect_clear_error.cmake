# Runs PROGRAM with ARGS and expects a refusal: exit status 1 and exactly one
# line on stderr that starts with PREFIX (the program's name and a colon).
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: expected exit status 1, got '${status}'\n${err}")
endif()
if(NOT err MATCHES "^${PREFIX}: [^\n]+\n$")
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: expected one line starting '${PREFIX}: ' on stderr, got:\n${err}")
endif()
