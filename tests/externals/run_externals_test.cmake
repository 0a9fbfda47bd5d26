# Builds external objects as a third-party developer does and runs a patcher that uses them (cmake -P).
#   CC          the C compiler
#   FRAMEWORK   the laid-out NoxAPI.framework (its Headers/ and its library NoxAPI)
#   DRIVER      the patch driver, whose folder holds frameworks/NoxAPI.framework
#   RUNNER      tests/driver/run_patch_test.cmake
#   SOURCE      this folder (the externals' sources, the patchers and their expected output)
#   WORK        a folder of this test's own (emptied first)
#   EXTERNALS   the externals to build, separated by "|" (NAME.c becomes NAME.kzo)
#   PATCHER     the patcher to run (PATCHER.noxpat, its output PATCHER.expected)
#   BARE        when ON, the driver is copied into a folder without frameworks/ and run from there;
#               EXPECT_STDOUT then judges the output instead of PATCHER.expected, and the file the
#               run saves must equal no_frameworks/PATCHER.saved
# Each external is compiled with the C compiler alone: no project target, no include path but the
# framework's Headers/, linked against the framework's library. The bundles are laid out in
# WORK/documents/Nox/Packages/<package>/externals/, the package being the first external's name,
# and the driver runs with XDG_DOCUMENTS_DIR there.

file(REMOVE_RECURSE "${WORK}")
string(REPLACE "|" ";" externals "${EXTERNALS}")
list(GET externals 0 package)
set(dest "${WORK}/documents/Nox/Packages/${package}/externals")
foreach(name IN LISTS externals)
  set(bundle "${dest}/${name}.kzo/Contents")
  file(MAKE_DIRECTORY "${bundle}/Linux")
  file(WRITE "${bundle}/Info.plist"
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
       "\t<key>CFBundleExecutable</key>\n\t<string>${name}</string>\n</dict>\n</plist>\n")
  execute_process(COMMAND "${CC}" -std=c11 -Wall -Wextra -Werror -fPIC -shared
                          -I "${FRAMEWORK}/Headers" "${SOURCE}/${name}.c" "${FRAMEWORK}/NoxAPI"
                          -o "${bundle}/Linux/${name}.so"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}.c does not compile against the framework:\n${out}")
  endif()
endforeach()

set(driver "${DRIVER}")
if(BARE)
  # The same program in a folder of its own: no frameworks/ beside it, so the binding finds no
  # interface bundle (unless one is installed machine-wide).
  file(MAKE_DIRECTORY "${WORK}/bare")
  file(COPY_FILE "${DRIVER}" "${WORK}/bare/patch_driver")
  set(driver "${WORK}/bare/patch_driver")
endif()

set(run_args -DDRIVER=${driver} -DFIXTURE=${SOURCE}/${PATCHER}.noxpat -DWORK=${WORK}/run
             -DDOCUMENTS=${WORK}/documents)
if(BARE)
  # The output is judged by EXPECT_STDOUT; no_frameworks/PATCHER.saved is the file the run must
  # save: the box kept as a placeholder with its text and its cords.
  list(APPEND run_args "-DEXPECT_STDOUT=${EXPECT_STDOUT}" "-DEXPECTED_DIR=${SOURCE}/no_frameworks")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" ${run_args} -P "${RUNNER}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PATCHER}.noxpat: the run failed")
endif()
