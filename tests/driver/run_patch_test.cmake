# Runs the test driver on one patcher file and judges the run (cmake -P).
#   DRIVER         the driver program
#   FIXTURE        the patcher file (none: the driver is run without one)
#   WORK           a folder of this test's own (emptied first)
#   EXPECT_EXIT    the exit status wanted (default 0)
#   EXPECT_STDERR  a regular expression the driver's standard error must match (optional)
#   EXPECT_STDOUT  the same for standard output (optional; instead of NAME.expected)
#   EXTRA_ARGS     driver options given before those of NAME.args (optional, separated by "|")
# Beside FIXTURE: NAME.expected (standard output, byte for byte; required with FIXTURE, except for
# a test of a missing file), NAME.args (options), NAME.saved (the --save output, byte for byte).
# A mismatch prints a unified diff.

if(NOT DEFINED EXPECT_EXIT)
  set(EXPECT_EXIT 0)
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config" "${WORK}/data")
# Each test has its own preferences and data folders: each process empties the temporary folder
# inside the preferences folder at first use, so tests run in parallel must not share one.
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
# Headless: the driver must never need a display.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

string(REPLACE "|" ";" args "${EXTRA_ARGS}")
set(expected "")
set(saved "")
if(DEFINED FIXTURE)
  get_filename_component(dir "${FIXTURE}" DIRECTORY)
  get_filename_component(name "${FIXTURE}" NAME_WLE)
  if(EXISTS "${dir}/${name}.args")
    file(READ "${dir}/${name}.args" argtext)
    string(STRIP "${argtext}" argtext)
    separate_arguments(fileargs UNIX_COMMAND "${argtext}")
    list(APPEND args ${fileargs})
  endif()
  if(EXISTS "${dir}/${name}.expected")
    set(expected "${dir}/${name}.expected")
  elseif(EXISTS "${FIXTURE}" AND NOT DEFINED EXPECT_STDOUT)
    message(FATAL_ERROR "${name}: ${dir}/${name}.expected is missing")
  endif()
  if(EXISTS "${dir}/${name}.saved")
    set(saved "${dir}/${name}.saved")
    list(APPEND args --save "${WORK}/saved.noxpat")
  endif()
  list(APPEND args "${FIXTURE}")
endif()

execute_process(COMMAND "${DRIVER}" ${args}
                OUTPUT_FILE "${WORK}/stdout" ERROR_FILE "${WORK}/stderr"
                RESULT_VARIABLE rc TIMEOUT 50)

# The driver skips a file whose requirements (--require in NAME.args) are not built yet.
if("${rc}" STREQUAL "77")
  file(READ "${WORK}/stdout" out)
  message("NOX_PATCH_TEST_SKIPPED: ${out}")
  return()
endif()

set(failed "")
file(READ "${WORK}/stderr" err)

function(show_diff want got what)
  execute_process(COMMAND diff -u --label "${what} (expected)" --label "${what} (actual)" "${want}" "${got}"
                  OUTPUT_VARIABLE d RESULT_VARIABLE drc)
  if(drc EQUAL 2 OR d STREQUAL "")
    # No diff program: show both texts.
    file(READ "${want}" w)
    file(READ "${got}" g)
    set(d "--- expected\n${w}\n--- actual\n${g}\n")
  endif()
  message("${d}")
endfunction()

if(NOT "${rc}" STREQUAL "${EXPECT_EXIT}")
  string(APPEND failed "exit status ${rc}, expected ${EXPECT_EXIT}\n")
endif()
if(DEFINED EXPECT_STDERR AND NOT err MATCHES "${EXPECT_STDERR}")
  string(APPEND failed "standard error does not match \"${EXPECT_STDERR}\"\n")
endif()
if(DEFINED EXPECT_STDOUT)
  file(READ "${WORK}/stdout" out)
  if(NOT out MATCHES "${EXPECT_STDOUT}")
    string(APPEND failed "standard output does not match \"${EXPECT_STDOUT}\":\n${out}\n")
  endif()
endif()
if(expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${expected}" "${WORK}/stdout" RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    show_diff("${expected}" "${WORK}/stdout" "output")
    string(APPEND failed "output differs from ${expected}\n")
  endif()
endif()
if(saved)
  if(NOT EXISTS "${WORK}/saved.noxpat")
    string(APPEND failed "--save wrote nothing\n")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${saved}" "${WORK}/saved.noxpat" RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      show_diff("${saved}" "${WORK}/saved.noxpat" "saved file")
      string(APPEND failed "saved file differs from ${saved}\n")
    endif()
  endif()
endif()

if(failed)
  if(NOT err STREQUAL "")
    message("standard error:\n${err}")
  endif()
  message(FATAL_ERROR "${failed}")
endif()
