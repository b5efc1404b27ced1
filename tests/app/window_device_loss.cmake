# The window program losing its display or its sound server mid-show.
find_program(ZARVE_PULSEAUDIO_FOR_LOSS pulseaudio)
find_program(ZARVE_XVFB_FOR_LOSS Xvfb)
if(ZARVE_PULSEAUDIO_FOR_LOSS AND ZARVE_XVFB_FOR_LOSS AND TARGET zarve)
  add_test(NAME app.window-device-loss
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/scripts/window-device-loss $<TARGET_FILE:zarve>)
  set_tests_properties(app.window-device-loss PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
