# The application binds the interface bundle at start-up and unloads it at quit (cmake -P).
#   APP        the application (its folder holds frameworks/NoxAPI.framework)
#   WORK       a folder of this test's own (emptied first)
# The application runs on the display it is given (make test: Xvfb) with a file that quits it, and
# with the dynamic loader's report of loading and unloading (LD_DEBUG=files) on standard error:
# "startup call: machoglue_init" comes first, the interface bundle is opened from the application's
# frameworks folder after it, and it is unloaded (its finaliser runs) before the process's exit
# runs the finalisers of everything still loaded.

if(NOT DEFINED ENV{DISPLAY} OR "$ENV{DISPLAY}" STREQUAL "")
  message("NOX_APP_TEST_SKIPPED: no display")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config" "${WORK}/data" "${WORK}/cache" "${WORK}/documents")
file(WRITE "${WORK}/quit.txt" "nox quit;\n")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CACHE_HOME} "${WORK}/cache")
set(ENV{XDG_DOCUMENTS_DIR} "${WORK}/documents")
set(ENV{LD_DEBUG} "files")
execute_process(COMMAND timeout 60 "${APP}" "${WORK}/quit.txt"
                OUTPUT_QUIET ERROR_FILE "${WORK}/stderr" RESULT_VARIABLE rc)
unset(ENV{LD_DEBUG})
file(READ "${WORK}/stderr" err)

get_filename_component(folder "${APP}" DIRECTORY)
set(lib "${folder}/frameworks/NoxAPI.framework/NoxAPI")
string(FIND "${err}" "startup call: machoglue_init" at_step)
string(FIND "${err}" "file=${lib} [0];  dynamically loaded by" at_load)
string(FIND "${err}" "calling init: ${lib}\n" at_init)
string(FIND "${err}" "calling fini: ${lib} [0]" at_fini)
# The finalisers the process's exit runs come after; the program's own (empty name) is among them.
string(FIND "${err}" "calling fini:  [0]" at_exit)

set(failed "")
if(NOT rc EQUAL 0)
  string(APPEND failed "exit status ${rc}\n")
endif()
if(at_step LESS 0)
  string(APPEND failed "no \"startup call: machoglue_init\"\n")
endif()
if(at_load LESS at_step OR at_init LESS at_load)
  string(APPEND failed "the interface bundle was not loaded by the binding (${lib})\n")
endif()
if(at_fini LESS at_init OR at_exit LESS at_fini)
  string(APPEND failed "the interface bundle was not unloaded at quit, before the process's exit\n")
endif()
if(failed)
  string(REGEX MATCHALL "[^\n]*NoxAPI[^\n]*" lines "${err}")
  string(REPLACE ";" "\n" lines "${lines}")
  message(FATAL_ERROR "${failed}Lines naming NoxAPI:\n${lines}")
endif()
