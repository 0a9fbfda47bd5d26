# Test files that compile alone in the unity build of the test programs (cmake/NoxLayers.cmake),
# paths relative to the project's root. Two test files of one unit must not both define a
# file-local helper, type or macro of the same name (`S`, `M`, `send`, a fixture). The mend is in
# the test file: its own code (everything after its #includes) goes in a namespace named after
# the file (`namespace foo_test { ... }`) and the macros it defines are #undef'd at its end. A file
# belongs here when that is not enough: a macro of a header another file of the unit includes
# first breaks it (the X11 names the toolkit's headers define), a helper of its own meets a
# same-named function that argument-dependent lookup finds in the global namespace, or other work
# is changing the file.
set(NOX_UNITY_SKIP
  appshell/tests/hello_inprocess_gui_test.cpp
  appshell/tests/cluewindow_gui_test.cpp
  appshell/tests/menubar_gui_test.cpp
  appshell/tests/welcome_inprocess_gui_test.cpp
  appshell/tests/noxwindow_gui_test.cpp
  appshell/tests/sysabout_gui_test.cpp
  appshell/tests/filepreferences_gui_test.cpp
  appshell/tests/xqueue_wake_gui_test.cpp
  core/files/tests/loader_test.cpp
  core/files/tests/pathcache_test.cpp
  core/files/tests/remotepathsync_test.cpp
  internals/tests/midiout_test.cpp
  jpatcherlib/components/tests/jdataview_test.cpp
  jpatcherlib/graphics/tests/jpopupmenu_gui_test.cpp
  jpatcherlib/ui/tests/jbox_painters_test.cpp
  jpatcherlib/ui/tests/jpatchline_painter_test.cpp
  jpatcherlib/ui/tests/jpreset_painter_test.cpp
  jpatcherlib/ui/tests/patcherview_gui_test.cpp
  jpatcherlib/ui/tests/patcherview_window_gui_test.cpp
  jpatcherlib/ui/tests/textfield_test.cpp
  jpatcherlib/ui/tests/textfieldcomponent_gui_test.cpp
  noxremote/tests/remote_echo_helpers.cpp
  noxremote/tests/remote_server_helpers.cpp
)
