# Runs the application program from a working directory of its own with files named relative to
# that directory, as a user does from a shell, and judges its standard error and exit status
# (cmake -P). The program needs a display and opens the windows of the patchers it is given: it
# uses DISPLAY (make test runs the tests under Xvfb), else an X server of its own (xvfb-run); with
# neither the test is skipped.
#   APP        the application program
#   RUNDIR     the working directory to start it from
#   WORK       a folder of this test's own (emptied first): preferences, data, output
#   ARGS       the command line (separated by "|"), files relative to RUNDIR
#   EXPECT     regular expressions standard error must match, in this order (separated by "|");
#              "\nTEXT\n" is a whole line

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config" "${WORK}/data" "${WORK}/cache")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CACHE_HOME} "${WORK}/cache")

find_program(XVFB_RUN xvfb-run)
if(DEFINED ENV{DISPLAY} AND NOT "$ENV{DISPLAY}" STREQUAL "")
  set(launcher "")
elseif(XVFB_RUN)
  set(launcher "${XVFB_RUN}" -a)
else()
  message("NOX_APP_TEST_SKIPPED: no xvfb-run and no DISPLAY")
  return()
endif()

string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" EXPECT "${EXPECT}")
execute_process(COMMAND ${launcher} "${APP}" ${ARGS}
                WORKING_DIRECTORY "${RUNDIR}"
                OUTPUT_FILE "${WORK}/stdout" ERROR_FILE "${WORK}/stderr"
                RESULT_VARIABLE rc TIMEOUT 60)
file(READ "${WORK}/stderr" err)

set(failed "")
if(NOT "${rc}" STREQUAL "0")
  string(APPEND failed "exit status ${rc}, expected 0\n")
endif()
set(rest "${err}")
foreach(e IN LISTS EXPECT)
  string(REGEX MATCH "${e}" found "${rest}")
  if(found STREQUAL "")
    string(APPEND failed "standard error lacks \"${e}\" (in this order)\n")
    break()
  endif()
  string(FIND "${rest}" "${found}" at)
  string(LENGTH "${found}" len)
  # A match that ends a line leaves its new-line, so the next expression may start with one.
  if(found MATCHES "\n$")
    math(EXPR len "${len} - 1")
  endif()
  math(EXPR at "${at} + ${len}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()
if(failed)
  message("standard error:\n${err}")
  message(FATAL_ERROR "${failed}")
endif()
