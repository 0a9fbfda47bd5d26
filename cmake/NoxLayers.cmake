# Folders are layers. Each layer is one library made of the sources directly inside its folders
# (tests/ subfolders excluded); a folder's tests are one executable with a ctest label per folder.
# Sources are found by glob with CONFIGURE_DEPENDS, so adding a file needs no CMake edit and the
# folder list below stays the one place that says which folder belongs to which layer.

set(NOX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
    # g++ 12 reports overlapping copies inside std::string's own code wherever a literal and a
    # string are added ("x" + s) after inlining: a known false report of that version.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
# CI builds with NOX_WERROR=ON: a warning in the project's own code fails the build. Only the
# project's targets take NOX_WARNINGS; the toolkit's sources are compiled with -w.
option(NOX_WERROR "treat warnings in the project's own code as errors" OFF)
if(NOX_WERROR)
  list(APPEND NOX_WARNINGS -Werror)
endif()
set_property(GLOBAL PROPERTY NOX_LAYER_FOLDERS "")

# The test programs' own sources (tests, fuzz replays) compile without optimisation (-O0): the code
# they test is in the layer libraries, which keep the build type's optimisation, and a test file
# at -O0 took about a quarter less CPU than at -O1, in the part of a cold build that costs most
# (docs/build.md has the figures). The price: the warnings that need the optimiser's data flow
# (-Wmaybe-uninitialized and the like) do not look at test code; the suite did not get slower.
set(NOX_TEST_COMPILE_OPTIONS -O0)

# Precompiled headers for the test programs: gtest and the standard headers most tests include.
# One test program per layer (the first of its folders) compiles them and the layer's other test
# programs reuse the result (they share the layer's compile flags), so a cold build compiles the
# header once per layer instead of once per program. The toolkit's GUI header is not precompiled:
# g++'s precompiled form of it is 260 MB, and loading it costs the files that do not need it more
# than it saves the files that do (docs/build.md has the figures). With ccache this needs the
# sloppiness the Makefile sets (pch_defines, time_macros, include_file_mtime, include_file_ctime).
# -DNOX_PCH=OFF builds without them (and finds a test that forgot one of these includes).
option(NOX_PCH "precompiled test framework and standard headers for the test programs" ON)
set(NOX_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstring> <fstream>
    <functional> <map> <memory> <mutex> <sstream> <string> <thread> <vector>)
# clang writes the time into a precompiled header, which ccache cannot cache; this leaves it out.
set(NOX_PCH_OPTIONS "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")

# Unity build of the test programs: CMake merges a program's test files, NOX_UNITY_BATCH at a time,
# into one translation unit, so gtest, the precompiled header and the common headers are parsed
# once for several test files (a test file at -O0 spends most of its time parsing them). Test
# files that cannot share a unit with others (same-named file-local helpers, macros, using
# declarations) are listed in cmake/NoxUnitySkip.cmake and compile alone. -DNOX_UNITY=OFF compiles
# every test file alone, which is what finds a test file missing an #include.
option(NOX_UNITY "unity build of the test programs (several test files per compile)" ON)
set(NOX_UNITY_BATCH 8 CACHE STRING "test files merged into one compile by the unity build")
include(${CMAKE_CURRENT_LIST_DIR}/NoxUnitySkip.cmake)

# Unity build of the interface library, in groups: its files spend most of their time parsing the
# toolkit's headers, which a merged unit parses once. Its files define file-local helpers of the
# same names (`S`, `M`, `s_class`, `as_fn`, ...), so they are not merged in name order but in the
# groups listed in cmake/NoxLibraryUnity.cmake, made so that no two files of a group define the
# same file-local name or macro. A file in no group (a new one, or one that meets a name in every
# group) compiles alone, as before. Under NOX_UNITY=OFF every file compiles alone.
function(nox_library_unity_group layer group)
  if(NOT NOX_UNITY)
    return()
  endif()
  foreach(f IN LISTS ARGN)
    if(EXISTS "${PROJECT_SOURCE_DIR}/${f}")
      set_property(SOURCE "${PROJECT_SOURCE_DIR}/${f}" PROPERTY UNITY_GROUP "${layer}_${group}")
      set_property(GLOBAL PROPERTY NOX_LIBRARY_UNITY_${layer} ON)
    endif()
  endforeach()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/NoxLibraryUnity.cmake)

function(nox_layer name)
  cmake_parse_arguments(L "" "" "FOLDERS;LINKS" ${ARGN})
  set(srcs "")
  foreach(f IN LISTS L_FOLDERS)
    file(GLOB s CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${f}/*.cpp" "${PROJECT_SOURCE_DIR}/${f}/*.c")
    list(APPEND srcs ${s})
    set_property(GLOBAL APPEND PROPERTY NOX_LAYER_FOLDERS "${f}=${name}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${NOX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${L_LINKS})
    get_property(grouped GLOBAL PROPERTY NOX_LIBRARY_UNITY_${name})
    if(grouped)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${L_LINKS})
  endif()
endfunction()

# One library of test helpers: the sources of <folder>/*.cpp (a static library), or an interface
# library when the folder holds none; either way it passes its links on.
function(nox_test_support_library name folder)
  file(GLOB s CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  if(s)
    add_library(${name} STATIC ${s})
    target_compile_options(${name} PRIVATE ${NOX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Shared helpers of the test programs (kernel start-up for tests, console capture, temp folders).
function(nox_test_support)
  nox_test_support_library(nox_testsupport tests/support nox_kernel GTest::gtest)
  # Helpers that call into the model layer (tests/support/model/) form a library of their own,
  # linked only into the tests of the model and interface layers.
  nox_test_support_library(nox_testsupport_model tests/support/model nox_model nox_testsupport)
  # Helpers of the interface layer's test programs (tests/support/ui/), linked whole into each.
  nox_test_support_library(nox_testsupport_ui tests/support/ui nox_ui nox_testsupport juce_gui_lib)
endfunction()

# One test executable per folder from <folder>/tests/*_test.cpp, labelled by the folder's last
# name; files named *_gui_test.cpp need a display and form a second executable labelled "gui"
# (run under xvfb-run; a test that finds no display skips itself).
function(nox_all_folder_tests)
  get_property(pairs GLOBAL PROPERTY NOX_LAYER_FOLDERS)
  foreach(p IN LISTS pairs)
    string(REPLACE "=" ";" kv "${p}")
    list(GET kv 0 folder)
    list(GET kv 1 layer)
    file(GLOB all CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/tests/*_test.cpp")
    file(GLOB gui CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/tests/*_gui_test.cpp")
    file(GLOB extra CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/tests/*_helpers.cpp")
    set(plain ${all})
    if(gui)
      list(REMOVE_ITEM plain ${gui})
    endif()
    string(REPLACE "/" "_" id "${folder}")
    get_filename_component(label "${folder}" NAME)
    if(plain)
      nox_add_test_exe(test_${id} "${layer}" "${label}" ${plain} ${extra})
    endif()
    if(gui)
      nox_add_test_exe(test_${id}_gui "${layer}" "gui" ${gui} ${extra})
    endif()
  endforeach()
endfunction()

function(nox_add_test_exe exe layer label)
  add_executable(${exe} ${ARGN})
  # The test programs live in a folder of their own, build/tests/bin/. A program's application
  # folder is the folder it runs from, and the kernel's start-up lists the files of the
  # application folder and of every folder below it: from the build folder's top that was the
  # whole build tree, some 1,000 folders, about 0.12 s of every test's process.
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
  target_compile_options(${exe} PRIVATE ${NOX_WARNINGS} ${NOX_TEST_COMPILE_OPTIONS})
  target_link_libraries(${exe} PRIVATE ${layer} nox_testsupport GTest::gtest_main)
  if(NOT layer STREQUAL "nox_kernel")
    # Linked whole: its start-up registration runs before main without being referenced.
    target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,nox_testsupport_model>")
  endif()
  if(layer STREQUAL "nox_ui")
    target_link_libraries(${exe} PRIVATE juce_gui_lib "$<LINK_LIBRARY:WHOLE_ARCHIVE,nox_testsupport_ui>")
  endif()
  if(NOX_PCH)
    target_compile_options(${exe} PRIVATE ${NOX_PCH_OPTIONS})
    get_property(host GLOBAL PROPERTY NOX_TEST_PCH_HOST_${layer})
    if(host)
      target_precompile_headers(${exe} REUSE_FROM ${host})
    else()
      target_precompile_headers(${exe} PRIVATE ${NOX_TEST_PCH_HEADERS})
      set_property(GLOBAL PROPERTY NOX_TEST_PCH_HOST_${layer} ${exe})
    endif()
  endif()
  if(NOX_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NOX_UNITY_BATCH}
                          UNITY_BUILD_MODE BATCH)
    # g++ warns about a class deriving from a type of an anonymous namespace when the class is
    # not in the main file, as every test file of a merged unit is; each unit is still one file.
    target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    foreach(src IN LISTS ARGN)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      if(rel IN_LIST NOX_UNITY_SKIP)
        set_source_files_properties(${src} TARGET_DIRECTORY ${exe}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  # Tests that need a display share one X server, whose pointer, focus and stacking are global: a
  # test that moves the pointer or puts a window on the screen would disturb another reading them,
  # so they run one at a time. The patcher view's own tests ("ui") put windows on the screen too.
  # They are also started first (a higher COST): ctest has no timings yet in a fresh build folder
  # and runs the tests in the order listed, which put these last, one at a time beside an idle
  # core. Once it has timings it orders by them.
  set(lock "")
  if(label STREQUAL "gui" OR label STREQUAL "ui")
    set(lock RESOURCE_LOCK x_display COST 10)
  endif()
  gtest_discover_tests(${exe}
    PROPERTIES LABELS "${label}" SKIP_RETURN_CODE 77 TIMEOUT 120 ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()
