# Groups of the interface library's unity build (cmake/NoxLayers.cmake, nox_library_unity_group):
# the files of one group compile as one unit. No two files of a group define the same file-local
# name (a helper, a class table, a type or a constant in an anonymous namespace or `static`) or a
# macro another file of the group uses. A collision shows up as a compile error in
# build/CMakeFiles/nox_ui.dir/Unity/unity_<group>_cxx.cxx: move the file named to another group,
# or take it out of the list (it then compiles alone). A file that includes the X11 headers
# (jpatcherlib/graphics/sketch/sketch_gl.cpp) stays out: their macros (`None`, `Bool`, `Status`)
# break the toolkit's names in the files after it.
nox_library_unity_group(nox_ui ui01
  jpatcherlib/graphics/colorpanel.cpp
  jpatcherlib/graphics/colourdisplaycomp.cpp
  jpatcherlib/graphics/colourselectorwithswatches.cpp
  jpatcherlib/graphics/colourtextbutton.cpp
  jpatcherlib/graphics/desktopuicomponent.cpp
  jpatcherlib/graphics/desktopuitimer.cpp
  jpatcherlib/graphics/jcolourcomponentslider.cpp
  jpatcherlib/graphics/jcolourselector.cpp)
nox_library_unity_group(nox_ui ui02
  jpatcherlib/graphics/colorpopup.cpp
  jpatcherlib/graphics/jcolourspacemarker.cpp
  jpatcherlib/graphics/jcolourspaceview.cpp
  jpatcherlib/graphics/jdesktopui.cpp
  jpatcherlib/graphics/jgraphics_color.cpp
  jpatcherlib/graphics/jgraphics_context.cpp
  jpatcherlib/graphics/jgraphics_imagefile.cpp
  jpatcherlib/graphics/jgraphics_matrix.cpp)
nox_library_unity_group(nox_ui ui03
  jpatcherlib/graphics/colorselectorbox.cpp
  jpatcherlib/graphics/jgraphics_path.cpp
  jpatcherlib/graphics/jgraphics_pattern.cpp
  jpatcherlib/graphics/jgraphics_surface.cpp
  jpatcherlib/graphics/jgraphics_tester_snippets.cpp
  jpatcherlib/graphics/jhueselectorcomp.cpp
  jpatcherlib/graphics/jhueselectormarker.cpp
  jpatcherlib/graphics/jkeyboard.cpp)
nox_library_unity_group(nox_ui ui04
  jpatcherlib/graphics/fontpanel.cpp
  jpatcherlib/graphics/jmonitor.cpp
  jpatcherlib/graphics/jmouse.cpp
  jpatcherlib/graphics/jpopupmenu.cpp
  jpatcherlib/graphics/jpopupmenu_item.cpp
  jpatcherlib/graphics/jpopupmenu_listener.cpp
  jpatcherlib/graphics/jsvg.cpp
  jpatcherlib/graphics/jtextlayout.cpp)
nox_library_unity_group(nox_ui ui05
  jpatcherlib/graphics/jfont.cpp
  jpatcherlib/graphics/mgraphics.cpp
  jpatcherlib/graphics/mgraphics_direct.cpp
  jpatcherlib/graphics/qd.cpp
  jpatcherlib/graphics/swatchcomponent.cpp
  jpatcherlib/graphics/swatches.cpp
  jpatcherlib/graphics/sketch/sketch_gltables.cpp
  jpatcherlib/graphics/sketch/sketch_native_image.cpp)
nox_library_unity_group(nox_ui ui06
  jpatcherlib/graphics/jglbox.cpp
  jpatcherlib/graphics/mgraphics_wrappers.cpp
  jpatcherlib/graphics/sketch/spline_curve.cpp
  jpatcherlib/ui/BookmarksBarComponent.cpp
  jpatcherlib/ui/BoxComponent.cpp
  jpatcherlib/ui/ChildComponentBoundsConstrainer.cpp
  jpatcherlib/ui/DividerComponent.cpp
  jpatcherlib/ui/DrawerBarComponent.cpp)
nox_library_unity_group(nox_ui ui07
  jpatcherlib/graphics/jgraphics_tester.cpp
  jpatcherlib/ui/DrawerComponent.cpp
  jpatcherlib/ui/PatcherContentComponent.cpp
  jpatcherlib/ui/PatcherFrameComponentFocusContainer.cpp
  jpatcherlib/ui/PatcherKeyboardFocusTraverser.cpp
  jpatcherlib/ui/PatcherViewport.cpp
  jpatcherlib/ui/PatchlineBadgeComponent.cpp
  jpatcherlib/ui/PatchlineComponent.cpp)
nox_library_unity_group(nox_ui ui08
  jpatcherlib/graphics/sketch/sketch.cpp
  jpatcherlib/ui/NoxTopLevelWindow.cpp
  jpatcherlib/ui/PatchlineMessageAnimation.cpp
  jpatcherlib/ui/SelectableComponent.cpp
  jpatcherlib/ui/SelectedComponentSet.cpp
  jpatcherlib/ui/TextfieldComponent.cpp
  jpatcherlib/ui/WatchpointDisplayComponent.cpp
  jpatcherlib/ui/ZoomController.cpp)
nox_library_unity_group(nox_ui ui09
  jpatcherlib/graphics/sketch/sketch_glmessages.cpp
  jpatcherlib/ui/ZoomableComponent.cpp
  jpatcherlib/ui/jbox_layer_images.cpp
  jpatcherlib/ui/jbox_painters.cpp
  jpatcherlib/ui/jpreset_painter.cpp
  jpatcherlib/ui/jsoundfile.cpp
  jpatcherlib/ui/toolkit_alert.cpp
  jpatcherlib/ui/toolkit_panels.cpp)
nox_library_unity_group(nox_ui ui10
  jpatcherlib/graphics/sketch/sketch_image.cpp
  jpatcherlib/ui/jpatchline_painter.cpp
  jpatcherlib/ui/toolkit_platform.cpp
  jpatcherlib/ui/ui_startup.cpp
  jpatcherlib/audiohost/jaudiowrapper.cpp
  jpatcherlib/audiohost/midieventbuf.cpp
  jpatcherlib/audiohost/nulldevice.cpp
  jpatcherlib/audiohost/presetfile.cpp)
nox_library_unity_group(nox_ui ui11
  jpatcherlib/graphics/sketch/sketch_pixels.cpp
  jpatcherlib/audiohost/jpluginwrapper.cpp
  jpatcherlib/components/ActivityIndicator.cpp
  jpatcherlib/components/ComponentAnimationSequence.cpp
  jpatcherlib/components/FindComponent.cpp
  jpatcherlib/components/MessageBarComponent.cpp
  jpatcherlib/components/MyBubbleComponent.cpp
  jpatcherlib/components/MyBubbleMessageComponent.cpp)
nox_library_unity_group(nox_ui ui12
  jpatcherlib/graphics/sketch/sketch_shapes.cpp
  jpatcherlib/components/NoxLookAndFeel.cpp
  jpatcherlib/components/PopupComponent.cpp
  jpatcherlib/components/StatusBarComponent.cpp
  jpatcherlib/components/attrquery.cpp
  jpatcherlib/components/indexmap.cpp
  jpatcherlib/components/popup.cpp
  bitwrap/bitwrap.cpp)
nox_library_unity_group(nox_ui ui13
  jpatcherlib/graphics/sketch/sketch_stroke.cpp
  jpatcherlib/components/jcolumn.cpp
  jpatcherlib/components/jinspector_tables.cpp
  appshell/NoxFileDialog.cpp
  appshell/NoxMenuModel.cpp
  appshell/NoxWindows.cpp)
nox_library_unity_group(nox_ui ui14
  jpatcherlib/ui/PatcherComponent.cpp
  jpatcherlib/ui/PatcherFrameComponent.cpp
  appshell/NoxNativePopup.cpp)
nox_library_unity_group(nox_ui ui15
  jpatcherlib/components/jcluelistener.cpp
  jpatcherlib/components/jdataview.cpp)
