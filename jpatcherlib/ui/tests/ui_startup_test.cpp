// The interface layer's part of the patcher library's start-up: the sound-file service class is
// bound at its step and registered by the kernel start-up's single library step.
#include <gtest/gtest.h>

#include "bitwrap/bitwrap.h"
#include "jpatcherlib/browsers/boxes/browserboxes.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/shell/startup_internal.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/kernel/shims.h"
#include "core/shell/nox_system.h"
#include "internals/menubar.h"
#include "jpatcherlib/components/jdialog.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/components/indexmap.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jpopupholder.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/graphics/mgraphics.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/model/jpreset.h"
#include "jpatcherlib/ui/drawercontroller.h"
#include "jpatcherlib/ui/jpreset_painter.h"
#include "jpatcherlib/ui/jsoundfile.h"
#include "jpatcherlib/ui/ui_startup.h"
#include "system/event_state.h"
#include "tests/support/test_kernel.h"

namespace {

// As the application does: the layer registers before the kernel starts (here, before main).
struct RegisterUiLayer {
    RegisterUiLayer() { nox_startup_register_ui(); }
} s_register_ui_layer;

TEST(UiStartupTest, SoundFileClassStartsWithTheLibrary)
{
    EXPECT_EQ(jpatcher_api_binding("jsoundfile_initclass"), jsoundfile_initclass);
    EXPECT_STREQ(jpatcher_api_stepname(9), "jsoundfile_initclass");
    nox_test_boot();
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("jsoundfile")), nullptr);
}

// The graphics step also registers the stand-ins for the outside box classes.
TEST(UiStartupTest, OutsideBoxClassesStartWithTheGraphicsStep)
{
    EXPECT_NE(jpatcher_api_binding("jgraphics_init"), nullptr);
    nox_test_boot();
    for (const char *cls : {"comment", "textbutton", "searchentry", "stage.line", "panel", "tab", "fpic"})
        EXPECT_NE(class_getifloaded(gensym("box"), gensym(cls)), nullptr) << cls;
}

// The pop-up windows of patcher views (module panels, help popovers).
TEST(UiStartupTest, PopupHolderClassStartsWithTheLibrary)
{
    EXPECT_EQ(jpatcher_api_binding("jpopupholder_initclass"), jpopupholder_initclass);
    nox_test_boot();
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("jpopupholder")), nullptr);
}

TEST(UiStartupTest, BrowserBoxClassesAreBound)
{
    EXPECT_EQ(jpatcher_api_binding("details_initclass"), details_initclass);
    EXPECT_EQ(jpatcher_api_binding("rolodex_initclass"), rolodex_initclass);
}

TEST(UiStartupTest, DrawingObjectClassesStartWithTheLibrary)
{
    EXPECT_EQ(jpatcher_api_binding("mgraphics_initclass"), mgraphics_initclass);
    EXPECT_STREQ(jpatcher_api_stepname(2), "mgraphics_initclass");
    nox_test_boot();
    for (const char *cls : {"mgraphics", "mgraphics_pattern", "mgraphics_path", "mgraphics_svg"})
        EXPECT_NE(class_getifloaded(gensym("nobox"), gensym(cls)), nullptr) << cls;
}

TEST(UiStartupTest, DrawerControllerClassStartsWithTheLibrary)
{
    EXPECT_EQ(jpatcher_api_binding("drawercontroller_initclass"), drawercontroller_initclass);
}

TEST(UiStartupTest, ResamplerTablesAreMadeAtStartUpAndFreedAtShutDown)
{
    EXPECT_EQ(nox_startup_binding("bitwrap_init"), bitwrap_init);
    EXPECT_EQ(nox_shutdown_binding("bitwrap_quit"), bitwrap_quit);
}

// The layer sets the kernel's hook before the start-up; obex_init then registers the class.
TEST(UiStartupTest, SketchClassStartsWithTheObjectSystem)
{
    EXPECT_EQ(g_nox_objecthooks.init_sketch, sketch_init);
    nox_test_boot();
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("sketch")), nullptr);
}

TEST(UiStartupTest, DataViewClassesStartWithTheLibrary)
{
    EXPECT_EQ(jpatcher_api_binding("indexmap_initclass"), indexmap_initclass);
    EXPECT_EQ(jpatcher_api_binding("jdataview_initclass"), jdataview_initclass);
    nox_test_boot();
    for (const char *cls : {"jdataview", "jcolumn"})
        EXPECT_NE(class_getifloaded(gensym("nobox"), gensym(cls)), nullptr) << cls;
}

// The parameter hub makes the Parameters window's classes by name: the start-up registers them.
TEST(UiStartupTest, ParametersWindowClassesStartWithTheLibrary)
{
    nox_test_boot();
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("param_hub_window")), nullptr);
    EXPECT_NE(class_getifloaded(gensym("box"), gensym("param_hub_windata")), nullptr);
}

t_jkeyboard_state s_keys;
t_jkeyboard_state injected_keys() { return s_keys; }

// The start-up installs the one key hook, reading every key through the keyboard reader.
TEST(UiStartupTest, EventStateKeysComeFromTheKeyboardReader)
{
    jkeyboard_setreader(injected_keys);
    using MK = juce::ModifierKeys;
    s_keys = {};
    EXPECT_EQ(OptionKeyDown(), 0);
    s_keys.modifiers = MK::altModifier;
    EXPECT_EQ(OptionKeyDown(), 1);
    EXPECT_EQ(CurrentOptionKeysDown(), 2048);
    s_keys = {MK::ctrlModifier | MK::shiftModifier | MK::leftButtonModifier, true};
    EXPECT_EQ(OptionKeyDown(), 0);
    EXPECT_EQ(CurrentOptionKeysDown(), 256 + 512 + 1024 + 4096) << "Command and Control are both Ctrl";
    EXPECT_EQ(IsLeftMouseButtonDown(), 1);
    EXPECT_EQ(IsKeyDown(57), 1) << "caps lock";
    jkeyboard_setreader(nullptr);
    EXPECT_EQ(OptionKeyDown(), 0) << "no toolkit running: nothing held";
}

TEST(UiStartupTest, PresetBoxPainterIsBound)
{
    EXPECT_EQ(jpreset_getpainthook(), jpreset_paint_view);
}

// The patcher's clue texts ("allowmodwarning") come from the clue table.
TEST(UiStartupTest, PatcherCluesComeFromTheClueTable)
{
    nox_test_boot();
    const t_jpatcher_hooks *hooks = jpatcher_gethooks();
    ASSERT_NE(hooks->cluetext, nullptr);
    t_dictionary *d = nullptr;
    char error[256] = "";
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, R"({"clues": [{"class": "jpatcher", "elements": [
        {"id": "allowmodwarning", "head": "Old file", "text": "Saving changes the abstraction."}]}]})", 1, error), 0)
        << error;
    jclue_readdictionary(d);
    object_free(d);
    EXPECT_STREQ(hooks->cluetext("jpatcher", "allowmodwarning"), "Saving changes the abstraction.");
    EXPECT_EQ(hooks->cluetext("jpatcher", "nosuchclue"), nullptr);
    EXPECT_EQ(hooks->cluetext("nosuchclass", "allowmodwarning"), nullptr);
    jclue_cleartable();
}

// The dialog service and the system clipboard: the name-and-password dialog behind nox's message
// and the symbol "name+password", the menubar's editor class, and the clipboard object reading
// the system clipboard's text (cut to its length, no terminator).
TEST(UiStartupTest, DialogsAndSystemClipboardAreBound)
{
    nox_test_boot();
    EXPECT_EQ(nox_nameandpasswordhook(), jdialog_getnameandpassword);
    EXPECT_EQ(gensym("name+password")->thing,
              reinterpret_cast<t_object *>(reinterpret_cast<void *>(jdialog_getnameandpassword)));
    menubar_initclass();
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym(MENUBAR_EDITOR_CLASS)), nullptr);

    clipboard_initclass();
    systemclip_memory_install();
    systemclip_memory_settext("h\xc3\xa9llo", 6);
    evnum_incr();
    auto *clip = static_cast<t_object *>(object_new(gensym("nobox"), gensym("clipboard")));
    ASSERT_NE(clip, nullptr);
    auto call = [clip](const char *msg, long type) {
        return reinterpret_cast<t_ptr_int>(object_method(clip, gensym(msg), reinterpret_cast<void *>(type)));
    };
    EXPECT_EQ(call("getdatasize", CLIPBOARD_TEXT), 6);
    EXPECT_EQ(call("hasdatatype", CLIPBOARD_IMAGE), 0);
    object_free(clip);
    systemclip_setbackend(nullptr);
}

} // namespace
