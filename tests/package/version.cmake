# --version of the three programs, and the script that finds the commit.
set(version_check ${CMAKE_CURRENT_LIST_DIR}/scripts/check_version_line.cmake)
foreach(program zarve zarve-capture zarve-xm)
  add_test(NAME package.version-line-of-${program}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DVERSION=${PROJECT_VERSION}
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${version_check})
endforeach()
add_test(NAME package.version-script-finds-the-commit
  COMMAND ${CMAKE_COMMAND} -DSCRIPT=${CMAKE_SOURCE_DIR}/app/terminal/write_version.cmake
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/version-script -P ${CMAKE_CURRENT_LIST_DIR}/scripts/check_version_script.cmake)
