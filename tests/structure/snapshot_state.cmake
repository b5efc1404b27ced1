# Every writable global of the core is visited by the snapshots or left out
# with a reason (scripts/check-snapshot-state).
add_test(NAME structure.snapshot-state COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-snapshot-state $<TARGET_FILE:zarve-core>)
