# The window's exploring keys under Xvfb with xdotool: pause, step, inspector,
# seek, Esc while paused.
find_program(ZARVE_XDOTOOL xdotool)
find_program(ZARVE_FFMPEG_FOR_KEYS ffmpeg)
if(ZARVE_XDOTOOL AND ZARVE_FFMPEG_FOR_KEYS AND TARGET zarve)
  add_test(NAME app.window-keys COMMAND ${CMAKE_CURRENT_LIST_DIR}/scripts/window-keys $<TARGET_FILE:zarve>)
  set_tests_properties(app.window-keys PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
