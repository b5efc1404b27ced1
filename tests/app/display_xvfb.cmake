# The window tests once more on a real X server (Xvfb), where scaling,
# letterboxing and full screen go through the X11 driver instead of SDL's
# dummy one. The X11 and D-Bus client libraries keep allocations to the end
# of the process, which the leak checker of a sanitizer build would report.
find_program(ZARVE_XVFB Xvfb)
if(ZARVE_XVFB AND TARGET test-app)
  add_test(NAME app.display-under-xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb env ZARVE_TEST_DISPLAY=x11 ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:test-app> --gtest_filter=SdlDisplayTest.*)
  set_tests_properties(app.display-under-xvfb PROPERTIES TIMEOUT 120)
endif()
