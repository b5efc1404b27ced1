# The whole show against its committed digest (scripts/update-goldens).
add_test(NAME golden.whole-show
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-goldens $<TARGET_FILE:zarve-capture> ${CMAKE_BINARY_DIR}/golden)
set_tests_properties(golden.whole-show PROPERTIES TIMEOUT 600)
