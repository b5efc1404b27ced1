# Two captures of the first 20 seconds, run at the same time beside busy
# loops, give the same decoded frames, WAV bytes, trace and console.
add_test(NAME determinism.first-20-seconds
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/compare-captures --under-load $<TARGET_FILE:zarve-capture>
          ${CMAKE_BINARY_DIR}/determinism frames 1000)
set_tests_properties(determinism.first-20-seconds PROPERTIES TIMEOUT 300)
