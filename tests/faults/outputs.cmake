# zarve-capture and zarve-xm against hostile output paths, option values and
# signals: every case must end as it states (exit status, one-line message,
# what is left on disk); the script prints the whole table.
add_test(NAME faults.outputs
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/scripts/output-faults $<TARGET_FILE:zarve-capture> $<TARGET_FILE:zarve-xm>
          ${CMAKE_SOURCE_DIR}/content/music/zarve.xm ${CMAKE_BINARY_DIR}/output-faults)
set_tests_properties(faults.outputs PROPERTIES TIMEOUT 600)
