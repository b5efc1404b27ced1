# Picture against sound from outside the program: the window on Xvfb, the
# sound through a private PulseAudio daemon, the first two flashes of the
# show (about 25 s), each within one frame (20 ms) of its sound. A run
# beyond the bound is measured once more before the test fails, so one
# disturbed run on a busy machine does not fail it; make bench measures the
# whole show. Timing means nothing under a sanitizer, so only the release
# build runs it, and alone.
find_program(ZARVE_PULSEAUDIO pulseaudio)
if(ZARVE_PULSEAUDIO AND ZARVE_BENCH AND TARGET zarve AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  add_test(NAME app.av-sync-first-flashes
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/measure-av-sync --flashes 2 --bound-ms 20 --build ${CMAKE_BINARY_DIR})
  set_tests_properties(app.av-sync-first-flashes PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()
