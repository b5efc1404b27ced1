# zarve-xm render end to end: the built-in module becomes a WAV file; a file
# that is no module is refused with exit status 2 and no output written.
set(xm_check ${CMAKE_CURRENT_LIST_DIR}/scripts/check_exit_status.cmake)
add_test(NAME zarve-xm.render-the-built-in-module
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=0 "-DSTDERR_MATCHES=^$"
          "-DARGS=render;${CMAKE_SOURCE_DIR}/content/music/zarve.xm;--seconds;2;-o;${CMAKE_BINARY_DIR}/zarve-xm-render.wav"
          -P ${xm_check})
# A module with effects the player ignores plays, and says so on one line.
add_test(NAME zarve-xm.render-says-which-effects-it-ignores
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=0
          "-DSTDERR_MATCHES=^zarve-xm: this module uses effects the player ignores: [^\n]*6xy [^\n]*; it will not sound as composed\n$"
          "-DARGS=render;${CMAKE_SOURCE_DIR}/fuzz/corpus/xm_player/effects.xm;--seconds;1;-o;${CMAKE_BINARY_DIR}/zarve-xm-effects.wav"
          -P ${xm_check})
add_test(NAME zarve-xm.render-refuses-a-file-that-is-no-module
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=2
          "-DARGS=render;${CMAKE_SOURCE_DIR}/CMakeLists.txt;--seconds;2;-o;${CMAKE_BINARY_DIR}/zarve-xm-refused.wav"
          -P ${xm_check})
add_test(NAME zarve-xm.render-refuses-an-odd-memory-size
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DSTATUS=2
          "-DARGS=render;${CMAKE_SOURCE_DIR}/content/music/zarve.xm;--seconds;2;--card-memory;300;-o;${CMAKE_BINARY_DIR}/zarve-xm-refused.wav"
          -P ${xm_check})
