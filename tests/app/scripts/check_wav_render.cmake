# Runs PROGRAM with ARGS, which write the WAV file OUTPUT, and checks the
# exit status 0, the WAV's rate (RATE) and its length in frames (FRAMES,
# within TOLERANCE); STDERR_MATCHES, when given, is a regular expression the
# whole of stderr must match.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: exit status ${status}\n${errors}")
endif()
if(DEFINED STDERR_MATCHES AND NOT errors MATCHES "${STDERR_MATCHES}")
  message(FATAL_ERROR "stderr does not match ${STDERR_MATCHES}:\n${errors}")
endif()
# Little-endian 32-bit fields of the 44-byte header: the rate at byte 24,
# the data's size at byte 40.
function(read_le32 hex offset result)
  set(value 0)
  foreach(byte 3 2 1 0)
    math(EXPR at "(${offset} + ${byte}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 digits)
    math(EXPR value "${value} * 256 + 0x${digits}")
  endforeach()
  set(${result} ${value} PARENT_SCOPE)
endfunction()
file(READ ${OUTPUT} header LIMIT 44 HEX)
read_le32("${header}" 24 rate)
read_le32("${header}" 40 bytes)
math(EXPR frames "${bytes} / 4")
math(EXPR low "${FRAMES} - ${TOLERANCE}")
math(EXPR high "${FRAMES} + ${TOLERANCE}")
if(NOT rate EQUAL RATE OR frames LESS low OR frames GREATER high)
  message(FATAL_ERROR "${OUTPUT}: ${frames} frames at ${rate} Hz, expected ${FRAMES} (+-${TOLERANCE}) at ${RATE} Hz")
endif()
