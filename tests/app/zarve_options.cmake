# The window program takes no arguments: anything but --help and --version
# gets the usage line and exit status 2, before a window opens or a note plays.
foreach(args "--anything" "-x" "play" "--help;extra" "--version=1")
  string(REGEX REPLACE "[^a-z0-9]+" "-" name "${args}")
  string(REGEX REPLACE "^-|-$" "" name "${name}")
  add_test(NAME zarve.refuses-${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zarve> -DSTATUS=2 "-DARGS=${args}"
            "-DSTDERR_MATCHES=^zarve: '[^']+' is not an option; usage: zarve \\[--help \\| --version\\]\n$"
            -P ${CMAKE_CURRENT_LIST_DIR}/scripts/check_exit_status.cmake)
endforeach()
