# zarve-capture and zarve-xm against hostile output paths, option values and
# signals: every case must end as it states (exit status, one-line message,
# what is left on disk); the script prints the whole table. The small library
# lets a case stop a program at the moment it opens a given file.
add_library(stop-at-open MODULE ${CMAKE_CURRENT_LIST_DIR}/preload/stop_at_open.cpp)
# Loaded before everything else, it must not need a sanitizer's runtime.
target_compile_options(stop-at-open PRIVATE -fno-sanitize=all)
target_link_options(stop-at-open PRIVATE -fno-sanitize=all)
target_link_libraries(stop-at-open PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME faults.outputs
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/scripts/output-faults $<TARGET_FILE:zarve-capture> $<TARGET_FILE:zarve-xm>
          ${CMAKE_SOURCE_DIR}/content/music/zarve.xm ${CMAKE_BINARY_DIR}/output-faults $<TARGET_FILE:stop-at-open>)
set_tests_properties(faults.outputs PROPERTIES TIMEOUT 600)
