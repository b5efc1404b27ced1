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
# The song's length by default (tiny.xm plays 0.271 s to its loop back), at
# 44100 Hz unless --rate says 48000 or the card's own rate; the warning
# names only the ignored effects heard in the stretch rendered (effects.xm:
# 6xy from 0.114 s, volume-column Ax from 0.193 s; "." stands for the
# semicolon a list cannot hold).
set(wav_check ${CMAKE_CURRENT_LIST_DIR}/scripts/check_wav_render.cmake)
set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/xm_player)
foreach(case
    "song-length-by-default|tiny.xm|44100|11951|^$|"
    "at-48-khz|tiny.xm|48000|24000|^$|--seconds;0.5;--rate;48000"
    "at-the-cards-rate|tiny.xm|44100|22050|^$|--seconds;0.5;--rate;card"
    "warns-of-nothing-before-the-first-ignored-effect|effects.xm|44100|4410|^$|--seconds;0.1"
    "warns-of-what-the-stretch-plays|effects.xm|44100|6615|^zarve-xm: this module uses effects the player ignores: 6xy vibrato \\(its volume slide plays\\) \\(1 cell, first heard at 0:00.11\\). it will not sound as composed\n$|--seconds;0.15")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 module)
  list(GET fields 2 rate)
  list(GET fields 3 frames)
  list(GET fields 4 stderr)
  list(SUBLIST fields 5 -1 options)
  add_test(NAME zarve-xm.render-${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve-xm> -DOUTPUT=${CMAKE_BINARY_DIR}/zarve-xm-${name}.wav
            -DRATE=${rate} -DFRAMES=${frames} -DTOLERANCE=40 "-DSTDERR_MATCHES=${stderr}"
            "-DARGS=render;${corpus}/${module};-o;${CMAKE_BINARY_DIR}/zarve-xm-${name}.wav;${options}"
            -P ${wav_check})
endforeach()
