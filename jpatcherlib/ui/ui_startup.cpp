// The interface layer's steps of the patcher library's start-up.
#include "jpatcherlib/ui/ui_startup.h"

#include "appshell/filepreferences.h"
#include "appshell/noxwindow.h"
#include "bitwrap/bitwrap.h"
#include "jpatcherlib/browsers/boxes/browserboxes.h"
#include "jpatcherlib/browsers/docs/docwindow.h"
#include "jpatcherlib/browsers/ezquery.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/browsers/palette/objectpalette.h"
#include "jpatcherlib/browsers/querykind.h"
#include "jpatcherlib/browsers/explorer/explorer.h"
#include "jpatcherlib/browsers/sidebar/refbarwindow.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "core/graphics/graphics_nox.h"
#include "core/kernel/bus.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/nox_system.h"
#include "core/shell/startup.h"
#include "jpatcherlib/audiohost/jaudiowrapper.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/indexmap.h"
#include "jpatcherlib/components/jdialog.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/paramswindow.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/DataViewSamples.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/jdatatree.h"
#include "jpatcherlib/components/jdictview.h"
#include "jpatcherlib/components/jpopupholder.h"
#include "jpatcherlib/components/jed.h"
#include "jpatcherlib/components/helpover.h"
#include "jpatcherlib/components/popup.h"
#include "jpatcherlib/components/projectview.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/graphics/jglbox.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jcolourselector.h"
#include "jpatcherlib/graphics/jgraphics_tester.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/graphics/mgraphics.h"
#include "jpatcherlib/graphics/qd.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/swatches.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/projects/dependencies_window.h"
#include "jpatcherlib/ui/BPatcherComponent.h"
#include "jpatcherlib/ui/drawercontroller.h"
#include "jpatcherlib/ui/magnifier.h"
#include "core/shell/appcmds.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jdrag_internal.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/jpatcherholder.h"
#include "jpatcherlib/ui/jpreset_painter.h"
#include "jpatcherlib/ui/jsoundfile.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "core/shell/nox_files.h"
#include "jpatcherlib/ui/StageDeviceComponent.h"
#include "jpatcherlib/ui/stagewind.h"
#include "jpatcherlib/ui/textfield.h"
#include "internals/menubar.h"
#include "midisystemui/midisystemui.h"
#include "internals/print.h"
#include "parameter/parameter.h"

namespace {

// The clue table's text of a class's element, for the patcher's clues ("allowmodwarning").
const char *cluetext(const char *classname, const char *element)
{
    t_symbol *headline = nullptr, *text = nullptr;
    if (!classname || !element || jclue_getmessage(gensym(classname), gensym(element), &headline, &text) != 0)
        return nullptr;
    return text ? text->name : nullptr;
}

long menubar_editor(t_object *box, const char *title, const char *text, char **result)
{
    return jdialog_boxeditorwindow(box, nullptr, title, text, 0, result);
}

} // namespace

void nox_startup_register_ui(void)
{
    // Each class of this layer binds its step here as it is built.
    // The stand-ins for the outside box classes register with the graphics layer's step.
    jpatcher_api_bind("jgraphics_init", [] {
        jgraphics_init();
        outside_initclasses();
    });
    jpatcher_api_bind("mgraphics_initclass", mgraphics_initclass);
    jpatcher_api_bind("jsoundfile_initclass", jsoundfile_initclass);
    jpatcher_api_bind("colorpanel_initclass", colorpanel_initclass);
    jpatcher_api_bind("qd_initclass", qd_initclass);
    jpatcher_api_bind("jglbox_initclass", jglbox_initclass);
    jpatcher_api_bind("jgraphics_tester_initclass", jgraphics_tester_initclass);
    jpatcher_api_bind("patcherview_initclass", patcherview_initclass);
    jpatcher_api_bind("stagewind_initclass", stagewind_initclass);
    jpatcher_api_bind("indexmap_initclass", indexmap_initclass);
    jpatcher_api_bind("jdataview_initclass", jdataview_initclass);
    jpatcher_api_bind("jdatatest_initclass", jdatatest_initclass);
    // With the other data view clients: the Parameters window's classes, which the parameter hub
    // makes by name.
    jpatcher_api_bind("jdatatree_initclass", [] {
        jdatatree_initclass();
        paramswindow_initclass();
    });
    jpatcher_api_bind("dictionaryview_initclass", dictionaryview_initclass);
    // The recent-attribute lists are made by the inspector's step through the makers set first.
    jpatcher_api_bind("jinspector_initclass", [] {
        jinspector_views_setmakers();
        inspectorcontroller_install();
        jinspector_initclass();
    });
    jpatcher_api_bind("textfield_initclass", textfield_initclass);
    jpatcher_api_bind("details_initclass", details_initclass);
    jpatcher_api_bind("rolodex_initclass", rolodex_initclass);
    jpatcher_api_bind("obc_initclass", obc_initclass);
    jpatcher_api_bind("iconpalette_initclass", iconpalette_initclass);
    jpatcher_api_bind("refbar_initclass", refbar_initclass);
    jpatcher_api_bind("querylist_initclass", querylist_initclass);
    jpatcher_api_bind("jweb_initclass", jweb_initclass);
    // The documentation window, its styles, preferences and related-page lists.
    jpatcher_api_bind("docwindow_initclass", docwindow_initclass);
    jpatcher_api_bind("refbarwindow_initclass", refbarwindow_initclass);
    jpatcher_api_bind("explorer_initclass", explorer_initclass);
    // The drag object and the drag services of the patcher model; not a step: the colour
    // selector's preview drags its colour as a colour drag.
    jpatcher_api_bind("jdrag_initclass", jdrag_initclass);
    colourselector_setdragdescriber(jdrag_describecolour);
    // The palettes' holder window; the toolkit's menus and tooltips close at shut-down.
    jpatcher_api_bind("jpatcherholder_initclass", jpatcherholder_initclass);
    // The borderless pop-up windows of patcher views (module panels, help popovers).
    jpatcher_api_bind("jpopupholder_initclass", jpopupholder_initclass);
    nox_shutdown_bind("jwind_close_temporaries", jwind_close_temporaries);
    // The object lookup data is read once; the named queries' class comes with the query object
    // that the object box's completion makes by name.
    jpatcher_api_bind("objdata_init", [] { objdata_init(); });
    jpatcher_api_bind("objectpalette_definepreferences", objectpalette_definepreferences);
    jpatcher_api_bind("querykind_initclass", [] {
        querykind_initclass();
        ezquery_initclass();
    });
    jpatcher_api_bind("markup_initclass", markup_initclass);
    jpatcher_api_bind("projectview_initclass", projectview_initclass);
    // The help popover of operator boxes and its bubble box.
    jpatcher_api_bind("helpover_initclass", helpover_initclass);
    // The text editor window (and the code box), with the loader's and nox's text-file hooks.
    jpatcher_api_bind("jed_initclass", jed_initclass);
    // The box editor window the menubar object's double-click asks for.
    menubar_seteditor(menubar_editor);
    // Not steps: the system clipboard under the clipboard object, and the name-and-password
    // dialog of nox's "nameandpassword" (and the symbol "name+password").
    systemclip_bindclipboard();
    nox_setnameandpasswordhook(jdialog_getnameandpassword);
    // The resampler's kernel tables: made right after the console, freed at shut-down.
    nox_startup_bind("bitwrap_init", bitwrap_init);
    nox_shutdown_bind("bitwrap_quit", bitwrap_quit);
    // The shared colour swatches are written back to the preferences folder when they changed.
    nox_shutdown_bind("swatches_shutdown", swatches_shutdown);
    // The font lists are written at quit; "favoritefont" of nox adds to the favourites.
    nox_shutdown_bind("fontpanel_shutdown", fontpanel_shutdown);
    nox_setfavoritefonthook(fontpanel_addfavorite);
    // The patcher windows' sidebar drawer, and nox's "magnifier" (the lens is freed at quit by the
    // view's quit task).
    jpatcher_api_bind("drawercontroller_initclass", drawercontroller_initclass);
    nox_setmagnifierhook(magnifier_toggle);
    // The console's classes with its window's box, preferences and `nox`'s "noxwindow"; the
    // about box and `nox`'s "about".
    jpatcher_api_bind("jnoxwindow_initclass", shellwindows_initclass);
    // The File Preferences window's classes, and the path module's refresh of its rows.
    nox_startup_bind("filepreferences_initclass", filepreferences_initclass);
    // The sketch class starts with the object system (obex_init).
    g_nox_objecthooks.init_sketch = sketch_init;
    jpatcher_api_bind("jpluginwrapper_initclass", jpluginwrapper_initclass);
    jpatcher_api_bind("jaudiowrapper_initclass", jaudiowrapper_initclass);
    // Not a step: the hooks through which the kernel moves the pointer and reads the keys.
    jinput_init();
    // Not a step: the menu of a bus's users, shown by the kernel through a hook.
    through_setmenuhook(jpopupmenu_busmenu);
    // Nor is the MIDI objects' port menu, which the MIDI system shows through its popup hook.
    midisystemui_install();
    // Nor is the context menu of boxes, which the box layer shows through its popup hook.
    jbox_setpopuphook(jpopupmenu_boxcontextmenu);
    // Nor is the dependencies window's menu of a dependency's several sources.
    dependencies_setsourcemenu(jpopupmenu_textmenu);
    // The parameter system asks which object is under the mouse for the host's device.
    parameter_setmousehook(jmouse_getobject);
    // print's bubble next to its box.
    static const t_print_popuphooks print_bubble = {popup_new, popup_show, popup_free};
    print_setpopuphooks(&print_bubble);
    // Not steps either: the drawing of cords, box layers, placeholder, inlet, outlet and preset
    // boxes, reached by the model through hooks.
    jpatchline_painter_init();
    jbox_layer_images_init();
    jbox_painters_init();
    jpreset_painter_init();
    // Not a step: bpatcher boxes show their patcher in every view through these components (the
    // component factory, the drag-scrolling cursor and the holder's host).
    BPatcherComponent::installHooks();
    // Not a step: data views show in patcher views through this table component.
    DataViewComponent::installFactory();
    // Not a step: the table's in-cell editors (check box, text label, slider, colour, menu).
    DataTableComponent::registerEditors();
    // Not a step: the toolkit side of the native child-window operations (devices, popups).
    stagedevice_install_childwindowfns();
    // The patcher's clue texts come from the clue table (the other hooks are kept).
    t_jpatcher_hooks hooks = *jpatcher_gethooks();
    hooks.cluetext = cluetext;
    jpatcher_sethooks(&hooks);
    // nox's "exportimage" writes a view's picture; prototype files carry a PNG preview.
    nox_setexportimagehook(patcherview_doexportimage);
    jpatcher_setimagewriter(jgraphics_image_surface_pngbytes);
}
