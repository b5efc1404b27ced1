# Every tracked C++ file is as `make format` leaves it (scripts/check-format).
add_test(NAME structure.format COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-format)
