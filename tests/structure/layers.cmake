# The include and extern rules between the show's folders (scripts/check-layers).
add_test(NAME structure.layers COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers)
