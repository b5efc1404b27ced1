# zarve-xm end to end: a module is described, anything else is refused with
# exit status 2.
set(xm_check ${CMAKE_CURRENT_LIST_DIR}/scripts/check_exit_status.cmake)
add_test(NAME zarve-xm.info-on-the-built-in-module
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=0
          "-DARGS=info;${CMAKE_SOURCE_DIR}/content/music/zarve.xm" -P ${xm_check})
add_test(NAME zarve-xm.trace-on-the-built-in-module
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=0
          "-DARGS=trace;${CMAKE_SOURCE_DIR}/content/music/zarve.xm;--ticks;500" -P ${xm_check})
add_test(NAME zarve-xm.refuses-a-file-that-is-no-module
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=2
          "-DARGS=info;${CMAKE_SOURCE_DIR}/CMakeLists.txt" -P ${xm_check})
add_test(NAME zarve-xm.refuses-a-missing-file
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=2
          "-DARGS=trace;${CMAKE_SOURCE_DIR}/no-such-module.xm;--ticks;5" -P ${xm_check})
# A song whose trailing instrument headers the file lacks loads and says
# so in one line; one cut inside a sample is refused.
add_test(NAME zarve-xm.reads-trailing-instruments-cut-short
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/scripts/cut-instruments $<TARGET_FILE:zarve-xm>
          ${CMAKE_SOURCE_DIR}/fuzz/corpus/xm_player/tiny.xm ${CMAKE_BINARY_DIR}/zarve-xm-cut-instruments)
