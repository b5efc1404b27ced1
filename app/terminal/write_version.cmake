# Writes the header that names this build: the version and the commit it was
# built from. Runs at every build (cmake -P) and rewrites OUTPUT only when its
# text changes, so a build on the same commit compiles nothing again.
#
#   cmake -DSOURCE_DIR=... -DVERSION=1.0.0 -DOUTPUT=.../zarve_version.h -P write_version.cmake
#
# The commit, in this order:
#  - git, when SOURCE_DIR is the top of a work tree: the abbreviated hash of
#    HEAD, with "-dirty" when tracked files differ from it;
#  - SOURCE_DIR/.commit, which an exported tree carries (`git archive` fills
#    in its placeholder; scripts/package writes it);
#  - "unknown".
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR VERSION OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "write_version.cmake: ${required} is not set")
  endif()
endforeach()

set(commit "")
find_program(git_program git)
if(git_program)
  # Only a work tree of our own: an exported tree unpacked inside another
  # checkout must not take that checkout's commit.
  execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(status EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE commit RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(commit "")
    else()
      execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND NOT changes STREQUAL "")
        string(APPEND commit "-dirty")
      endif()
    endif()
  endif()
endif()

if(commit STREQUAL "" AND EXISTS ${SOURCE_DIR}/.commit)
  file(STRINGS ${SOURCE_DIR}/.commit stamp LIMIT_COUNT 1)
  # An unfilled `git archive` placeholder reads "$Format:...$".
  if(stamp MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+)(-dirty)?$")
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 12 commit)
    string(APPEND commit "${CMAKE_MATCH_2}")
  endif()
endif()

if(commit STREQUAL "")
  set(commit "unknown")
endif()

set(text "// Written by app/terminal/write_version.cmake at build time.\n#pragma once\n\n")
string(APPEND text "#define ZARVE_VERSION \"${VERSION}\"\n#define ZARVE_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT}.tmp "${text}")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
endif()
