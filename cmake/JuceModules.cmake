# JUCE from Debian's juce-modules-source, compiled once as two plain static libraries.
#   juce_core_lib : juce_core + juce_cryptography (MD5/SHA/RSA live in the latter);
#                   used by the kernel and its tests; needs no display, X11, freetype or ALSA
#   juce_gui_lib  : events, data_structures, graphics, gui_basics, gui_extra, audio_*
#                   (and opengl with -DJUCE_WITH_OPENGL=ON)
# Every translation unit that includes a JUCE header must see the same JUCE_* definitions, so
# all of them are PUBLIC (INTERFACE for the prebuilt, imported variant).
# Optional prebuilt cache: -DJUCE_LIB_CACHE=<folder outside the clone> (or env JUCE_LIB_CACHE).

find_path(JUCE_MODULES_DIR NAMES juce_core/juce_core.h PATH_SUFFIXES share/juce/modules
          DOC "Folder holding the JUCE modules (juce_core/, juce_gui_basics/, ...)")
if(NOT JUCE_MODULES_DIR)
  message(FATAL_ERROR "JUCE modules not found: run scripts/install-deps")
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Nothing in the project uses the toolkit's OpenGL module (the sketch object loads its offscreen
# OpenGL library itself, at run time), and it is one of the toolkit's larger files to compile.
option(JUCE_WITH_OPENGL "compile juce_opengl into juce_gui_lib" OFF)
option(JUCE_SPLASH_SCREEN "show the toolkit's splash screen (off: the project is GPLv3)" OFF)
# The toolkit's web browser (WebKitGTK 4.0 in a child process, embedded over XEmbed), the engine of
# the web view box. The toolkit opens "libgtk-3.so" and "libwebkit2gtk-4.0.so" at run time; their
# headers are needed to compile it. See docs/web-view.md for why only a few files see it switched on.
option(NOX_WEB_BROWSER "compile the toolkit's web browser (needs libwebkit2gtk-4.0-dev, libgtk-3-dev)" ON)
set(JUCE_LIB_CACHE "$ENV{JUCE_LIB_CACHE}" CACHE PATH "folder keeping prebuilt JUCE libraries between builds")

set(JUCE_CORE_MODULES juce_core juce_cryptography)
set(JUCE_GUI_MODULES
  juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)
if(JUCE_WITH_OPENGL)
  list(APPEND JUCE_GUI_MODULES juce_opengl)
endif()

# ---- prebuilt cache lookup (key: package version, compiler, build type, flags, this file)
set(_juce_prebuilt "")
if(JUCE_LIB_CACHE)
  execute_process(COMMAND dpkg-query -W -f=\${Version} juce-modules-source
                  OUTPUT_VARIABLE _juce_pkg_version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _juce_pkg_version)
    file(SHA256 "${JUCE_MODULES_DIR}/juce_core/juce_core.h" _juce_pkg_version)
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _bt)
  file(SHA256 "${CMAKE_CURRENT_LIST_FILE}" _self)
  string(SHA256 _juce_key "${_self};${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_CXX_FLAGS_${_bt}};${JUCE_WITH_OPENGL};${JUCE_SPLASH_SCREEN};${NOX_WEB_BROWSER};${CMAKE_POSITION_INDEPENDENT_CODE};${NOX_SANITIZE}")
  string(SUBSTRING "${_juce_key}" 0 16 _juce_key)
  string(REPLACE ":" "_" _juce_pkg_version "${_juce_pkg_version}")
  set(JUCE_LIB_CACHE_ENTRY "${JUCE_LIB_CACHE}/juce-${_juce_pkg_version}-${CMAKE_CXX_COMPILER_ID}${CMAKE_CXX_COMPILER_VERSION}-${CMAKE_BUILD_TYPE}-${_juce_key}")
  if(EXISTS "${JUCE_LIB_CACHE_ENTRY}/libjuce_core_lib.a" AND EXISTS "${JUCE_LIB_CACHE_ENTRY}/libjuce_gui_lib.a")
    set(_juce_prebuilt "${JUCE_LIB_CACHE_ENTRY}")
  endif()
endif()

if(_juce_prebuilt)
  message(STATUS "JUCE: using prebuilt libraries from ${_juce_prebuilt}")
  set(_scope INTERFACE)
  foreach(lib juce_core_lib juce_gui_lib)
    add_library(${lib} STATIC IMPORTED GLOBAL)
    set_target_properties(${lib} PROPERTIES IMPORTED_LOCATION "${_juce_prebuilt}/lib${lib}.a")
  endforeach()
else()
  set(_scope PUBLIC)
  add_library(juce_core_lib STATIC)
  add_library(juce_gui_lib STATIC)
  foreach(m IN LISTS JUCE_CORE_MODULES)
    target_sources(juce_core_lib PRIVATE "${JUCE_MODULES_DIR}/${m}/${m}.cpp")
  endforeach()
  foreach(m IN LISTS JUCE_GUI_MODULES)
    target_sources(juce_gui_lib PRIVATE "${JUCE_MODULES_DIR}/${m}/${m}.cpp")
  endforeach()
  # The LV2 host's support libraries (lilv, serd, sord, sratom) are a translation unit of their own.
  target_sources(juce_gui_lib PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp")
  set(_fmt "${JUCE_MODULES_DIR}/juce_audio_processors/format_types")
  target_include_directories(juce_gui_lib SYSTEM PRIVATE "${_fmt}/VST3_SDK" "${_fmt}/LV2_SDK"
    "${_fmt}/LV2_SDK/lv2" "${_fmt}/LV2_SDK/serd" "${_fmt}/LV2_SDK/sord" "${_fmt}/LV2_SDK/sord/src"
    "${_fmt}/LV2_SDK/sratom" "${_fmt}/LV2_SDK/lilv" "${_fmt}/LV2_SDK/lilv/src")
  target_compile_options(juce_core_lib PRIVATE -w)   # the toolkit's own sources are noisy under -Wall
  target_compile_options(juce_gui_lib PRIVATE -w)
  if(NOX_WEB_BROWSER)
    # Only the two toolkit files that hold the web browser (juce_gui_extra) and the start-up that
    # runs its child (juce_events: "--juce-gtkwebkitfork-child") see the switch on, with the GTK
    # and WebKit headers; every other file keeps JUCE_WEB_BROWSER=0 (nox_web_browser_sources).
    pkg_check_modules(JUCE_WEB_DEPS REQUIRED gtk+-3.0 webkit2gtk-4.0)
    set(_web_flags -UJUCE_WEB_BROWSER -DJUCE_WEB_BROWSER=1)
    foreach(inc IN LISTS JUCE_WEB_DEPS_INCLUDE_DIRS)
      list(APPEND _web_flags "-isystem" "${inc}")
    endforeach()
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_gui_extra/juce_gui_extra.cpp"
                                "${JUCE_MODULES_DIR}/juce_events/juce_events.cpp"
                                PROPERTIES COMPILE_OPTIONS "${_web_flags}")
  endif()
  if(JUCE_LIB_CACHE)
    add_custom_target(juce_lib_cache_store ALL
      COMMAND "${CMAKE_COMMAND}" -D "DEST=${JUCE_LIB_CACHE_ENTRY}"
              -D "FILES=$<TARGET_FILE:juce_core_lib>;$<TARGET_FILE:juce_gui_lib>"
              -P "${CMAKE_CURRENT_LIST_DIR}/JuceCacheStore.cmake"
      DEPENDS juce_core_lib juce_gui_lib VERBATIM)
  endif()
endif()

# ---- juce_core_lib usage requirements
target_include_directories(juce_core_lib SYSTEM ${_scope} "${JUCE_MODULES_DIR}")
target_compile_features(juce_core_lib ${_scope} cxx_std_17)
foreach(m IN LISTS JUCE_CORE_MODULES)
  target_compile_definitions(juce_core_lib ${_scope} JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_compile_definitions(juce_core_lib ${_scope}
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1   # no generated AppConfig.h / JuceHeader.h
  JUCE_STANDALONE_APPLICATION=1
  JUCE_USE_CURL=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>)  # JUCE_DEBUG follows _DEBUG on Linux
pkg_check_modules(JUCE_CORE_DEPS REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(juce_core_lib ${_scope} PkgConfig::JUCE_CORE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)

# ---- juce_gui_lib usage requirements
foreach(m IN LISTS JUCE_GUI_MODULES)
  target_compile_definitions(juce_gui_lib ${_scope} JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
if(JUCE_SPLASH_SCREEN)
  set(_splash 1)
else()
  set(_splash 0)
endif()
target_compile_definitions(juce_gui_lib ${_scope}
  JUCE_DISPLAY_SPLASH_SCREEN=${_splash}
  JUCE_WEB_BROWSER=0
  JUCE_USE_FLAC=1           # Debian's modules use the system libFLAC and libvorbis (linked below)
  JUCE_USE_OGGVORBIS=1
  JUCE_ALSA=1 JUCE_JACK=0
  JUCE_MODAL_LOOPS_PERMITTED=1   # nested message loops (the debugger's, modal alerts)
  JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1   # hosted plug-ins: VST3 and LV2 (SDKs ship with the modules)
  JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_AU=0 JUCE_PLUGINHOST_VST=0)
set(_juce_gui_pc freetype2 alsa libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
if(JUCE_WITH_OPENGL)
  list(APPEND _juce_gui_pc gl)
endif()
pkg_check_modules(JUCE_GUI_DEPS REQUIRED IMPORTED_TARGET ${_juce_gui_pc})
target_link_libraries(juce_gui_lib ${_scope} juce_core_lib PkgConfig::JUCE_GUI_DEPS)
# X11 and its extensions are loaded at run time by the toolkit: -dev packages to compile, nothing to link.

# The project's files that use the toolkit's web browser: they see JUCE_WEB_BROWSER=1 (the flag's
# public value stays 0, so no other file's command line changes) and NOX_WEB_BROWSER=1. Without
# the browser they compile with NOX_WEB_BROWSER=0 and leave it out.
function(nox_web_browser_sources)
  if(NOX_WEB_BROWSER)
    set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_SOURCE_DIR}"
                                PROPERTIES COMPILE_OPTIONS "-UJUCE_WEB_BROWSER;-DJUCE_WEB_BROWSER=1;-DNOX_WEB_BROWSER=1"
                                           SKIP_PRECOMPILE_HEADERS ON)
  else()
    set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_SOURCE_DIR}"
                                PROPERTIES COMPILE_OPTIONS "-DNOX_WEB_BROWSER=0" SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
nox_web_browser_sources("${CMAKE_SOURCE_DIR}/jpatcherlib/browsers/web/JuceWebEngine.cpp"
                        "${CMAKE_SOURCE_DIR}/jpatcherlib/browsers/web/tests/jucewebengine_gui_test.cpp")
