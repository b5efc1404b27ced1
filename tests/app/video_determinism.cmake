# The MP4 is the same bytes from run to run, whatever the load and the number
# of encoding jobs.
add_test(NAME zarve-capture.video-is-identical-under-load-and-any-job-count
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-video-determinism $<TARGET_FILE:zarve-capture>
          ${CMAKE_BINARY_DIR}/video-determinism)
set_tests_properties(zarve-capture.video-is-identical-under-load-and-any-job-count PROPERTIES TIMEOUT 300)
