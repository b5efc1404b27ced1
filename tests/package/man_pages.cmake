# The manual pages against the programs: every option (and for zarve every
# setting) that --help lists is in the page, every option the page describes
# exists, and the page formats without a warning.
set(man_check ${CMAKE_CURRENT_LIST_DIR}/scripts/check_man_page.cmake)
foreach(page zarve.6 zarve-capture.1 zarve-xm.1)
  string(REGEX REPLACE "\\.[0-9]$" "" program ${page})
  add_test(NAME package.man-page-${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DPAGE=${CMAKE_SOURCE_DIR}/dist/man/${page}
            -P ${man_check})
endforeach()
