# The fault tests start the window program and close its window through the
# X server, so they talk to X11 themselves; the window cases run once more
# on a private Xvfb server.
find_package(X11 REQUIRED)
target_link_libraries(test-faults PRIVATE X11::X11 util)
add_dependencies(test-faults zarve)

find_program(ZARVE_XVFB Xvfb)
if(ZARVE_XVFB)
  add_test(NAME faults.window-under-xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb env ZARVE_TEST_DISPLAY=x11
            $<TARGET_FILE:test-faults> --gtest_filter=RealtimeFaultsTest.WindowClosed*)
  set_tests_properties(faults.window-under-xvfb PROPERTIES TIMEOUT 120)
endif()
