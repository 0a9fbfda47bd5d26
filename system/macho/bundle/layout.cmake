cmake_policy(SET CMP0057 NEW) # IN_LIST
# Lays out NoxAPI.framework in each folder of DESTS (separated by "|"): the shared library LIBRARY
# as "NoxAPI", and under Headers/ every header of LIST (paths relative to SOURCE, one a line) in its
# folder, plus the umbrella header UMBRELLA. Files already equal are left alone; headers no longer
# on the list are removed.
file(STRINGS "${LIST}" headers)
string(REPLACE "|" ";" dests "${DESTS}")
foreach(dest IN LISTS dests)
  file(MAKE_DIRECTORY "${dest}/Headers")
  file(COPY_FILE "${LIBRARY}" "${dest}/NoxAPI" ONLY_IF_DIFFERENT)
  file(COPY_FILE "${UMBRELLA}" "${dest}/Headers/NoxAPI.h" ONLY_IF_DIFFERENT)
  set(wanted "${dest}/Headers/NoxAPI.h")
  foreach(h IN LISTS headers)
    get_filename_component(dir "${dest}/Headers/${h}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${SOURCE}/${h}" "${dest}/Headers/${h}" ONLY_IF_DIFFERENT)
    list(APPEND wanted "${dest}/Headers/${h}")
  endforeach()
  file(GLOB_RECURSE present "${dest}/Headers/*")
  foreach(f IN LISTS present)
    if(NOT f IN_LIST wanted)
      file(REMOVE "${f}")
    endif()
  endforeach()
endforeach()
