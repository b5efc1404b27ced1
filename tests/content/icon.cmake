# Re-running the icon generator reproduces the committed icons byte for byte.
if(TARGET gen-icon)
  add_test(NAME IconGenerator.ReproducesTheCommittedIcons
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:gen-icon> -DSOURCE=${CMAKE_SOURCE_DIR}
            -DWORK=${CMAKE_BINARY_DIR}/icon-regenerated -P ${CMAKE_CURRENT_LIST_DIR}/scripts/regenerate_icon.cmake)
endif()
