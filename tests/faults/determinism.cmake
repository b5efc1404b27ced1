# Two captures of the first 20 seconds give the same frames and WAV bytes.
add_test(NAME determinism.first-20-seconds
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/compare-captures $<TARGET_FILE:zarve-capture>
          ${CMAKE_BINARY_DIR}/determinism frames 1000)
set_tests_properties(determinism.first-20-seconds PROPERTIES TIMEOUT 300)
