# Writes the version a build reports: project(VERSION), followed for a build
# from a git checkout by "+" and the checkout's description, so that two builds
# of different commits never claim the same version. Run at every build, not
# only at configure time, so a commit made since then shows; the outputs are
# rewritten only when their text changes, so nothing rebuilds for nothing.
#
#   cmake -DSOURCE_DIR=... -DVERSION=1.0.0.1 -DOUTPUT_DIR=... -P version_text.cmake
#
# Writes OUTPUT_DIR/tabrix_version_full.h (for the programs) and
# OUTPUT_DIR/tabrix_version_full.cmake (for CPack's package and file names).
# A source tree that is not itself a checkout's top (a release tarball, even
# one unpacked inside another repository) gets the plain version.
foreach(required SOURCE_DIR VERSION OUTPUT_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "version_text.cmake needs -D${required}=...")
  endif()
endforeach()

set(description "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE top_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" source_real)
  if(NOT top_failed AND EXISTS "${top}")
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT top_failed AND top STREQUAL source_real)
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} describe --tags --always --dirty
      OUTPUT_VARIABLE description RESULT_VARIABLE describe_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(describe_failed)
      set(description "")
    endif()
  endif()
endif()

# "v1.0-3-gabc1234-dirty" or, with no tag, "abc1234-dirty": dots instead of
# dashes and a "g" before a bare commit id, so that the whole text is a valid
# Debian version and a file name everywhere: 1.0.0.1+gabc1234.dirty.
set(full "${VERSION}")
if(description)
  string(REPLACE "-" "." description "${description}")
  if(description MATCHES "^[0-9a-f]+(\\.dirty)?$")
    set(description "g${description}")
  endif()
  set(full "${VERSION}+${description}")
endif()

function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

write_if_changed("${OUTPUT_DIR}/tabrix_version_full.h"
"// Written at build time by cmake/version_text.cmake: the project's version,
// with the git checkout's description appended when built from one.
#pragma once

#define TABRIX_VERSION_FULL \"${full}\"
")
write_if_changed("${OUTPUT_DIR}/tabrix_version_full.cmake"
"# Written at build time by cmake/version_text.cmake.
set(TABRIX_VERSION_FULL \"${full}\")
")
