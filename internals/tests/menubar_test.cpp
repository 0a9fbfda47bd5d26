// menubar: the item text rule, the script and its errors, installing and restoring the bar, menu
// choices, item state, saving and the editor's acceptance path. The menus and commands come from
// the shipped interface file; the tests read the menu model and choose items by sending what the
// menu system sends to the object bound to "menubar".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/sysmenu.h"
#include "internals/menubar.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

namespace menubar_test {

using nox_test::assist;
using nox_test::box_new;
using nox_test::OutletRecorder;
using nox_test::send;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Records what reaches a stand-in `nox` and window documents.
std::vector<std::string> g_sent;

struct t_recorder {
    t_object r_ob;
    const char *r_name;
};

t_noxclass *s_recorder_class = nullptr;

void recorder_anything(t_recorder *x, t_symbol *s, long argc, t_atom *argv)
{
    g_sent.push_back(std::string(x->r_name) + " " + nox_test::message_text(s, argc, argv));
}

void *recorder_getassoc(t_recorder *) { return S("menubar_test_document")->thing; }

t_object *recorder_new(const char *name)
{
    if (!s_recorder_class) {
        s_recorder_class = class_new("menubar_test.recorder", nullptr, nullptr, sizeof(t_recorder), nullptr, 0);
        class_addmethod(s_recorder_class, nox_kernel_internal::as_method(recorder_anything), "anything", atomtype_gimme, 0);
        for (const char *n : {"newjpatcher", "jopen", "windsave", "windsaveas"})
            class_addmethod(s_recorder_class, nox_kernel_internal::as_method(recorder_anything), n, atomtype_gimme, 0);
        class_addmethod(s_recorder_class, reinterpret_cast<method>(recorder_getassoc), "getassoc", atomtype_private, 0);
        class_register(S("nobox"), s_recorder_class);
    }
    auto *x = static_cast<t_recorder *>(object_alloc(s_recorder_class));
    x->r_name = name;
    return &x->r_ob;
}

// The titles of the showing bar: the application menu in brackets first.
std::string bar_titles()
{
    t_jm_bar *bar = sysmenu_getbar();
    std::string out;
    char text[SYSMENU_TEXTMAX];
    if (t_jm *app = jm_bar_getappmenu(bar)) {
        sysmenu_gettitle(app, text);
        out = std::string("[") + text + "]";
    }
    for (long i = 0; i < jm_bar_menucount(bar); i++) {
        sysmenu_gettitle(jm_bar_getmenu(bar, i), text);
        out += (out.empty() ? "" : ", ") + std::string(text);
    }
    return out;
}

// The model's menu behind menu `index` of the showing bar.
t_jmenu *bar_menu(long index)
{
    return static_cast<t_jmenu *>(sysmenu_getreference(jm_bar_getmenu(sysmenu_getbar(), index), 0));
}

// The entries of a menu of the model.
std::vector<t_jmenuitem *> entries(t_jmenu *m)
{
    std::vector<t_jmenuitem *> out;
    for (long i = 0; m && i < linklist_getsize(m->m_items); i++)
        out.push_back(static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i)));
    return out;
}

// The last entry of a menu whose text is `text` (the script's items follow the fixed ones), or null.
t_jmenuitem *entry_named(t_jmenu *m, const char *text)
{
    t_jmenuitem *found = nullptr;
    for (t_jmenuitem *e : entries(m)) {
        if (e->i_kind != JMENUITEM_COMMAND)
            continue;
        char t[JMENU_TEXTMAX + 1];
        jmenuitem_gettext(e, t);
        if (!strcmp(t, text))
            found = e;
    }
    return found;
}

std::vector<std::string> texts(t_jmenu *m)
{
    std::vector<std::string> out;
    for (long i = 1; m && i <= sysmenu_itemcount(m->m_native); i++) {
        char t[SYSMENU_TEXTMAX];
        sysmenu_gettext(m->m_native, i, t);
        out.push_back(t);
    }
    return out;
}

// Chooses an entry as the menu system does: its command is processed under its id.
void choose(t_jmenuitem *e)
{
    ASSERT_NE(e, nullptr);
    jmenu_process(e->i_id, nullptr);
}

// Sends a menu command the way the menu system does to the object bound to "menubar".
void command(const char *name, t_atom_long arg)
{
    t_atom a;
    atom_setlong(&a, arg);
    typedmess(S("menubar")->thing, S(name), 1, &a);
}

class MenubarTest : public ::testing::Test {
protected:
    t_object *nox = nullptr, *window = nullptr, *document = nullptr;
    t_object *savednox = nullptr;
    std::vector<t_object *> made;

    void SetUp() override
    {
        builtins_test_boot();
        sched_dequeue();
        while (t_jm_bar *b = jm_getbar())
            jm_destroybar(b);
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        fileformat_add(S(".json"), S("JSON"), 0, nullptr, nullptr);
        jmenu_install();
        jmenu_init();
        const std::string folder =
            (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "app" / "interfaces").lexically_normal();
        short id = 0;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(folder.c_str(), &id, name), 0);
        ASSERT_EQ(jmenu_interface_fromjsonfile("noxinterface.json", id), 0);
        // The application's bar, as the start-up shows it.
        sysmenu_setbar(jm_bar_current());
        jmenu_setconsoleinwindowmenu(1);
        savednox = S("nox")->thing;
        nox = recorder_new("nox");
        window = recorder_new("window");
        document = recorder_new("document");
        S("nox")->thing = nox;
        S("menubar_test_document")->thing = document;
        g_sent.clear();
        nox_test_console_clear();
    }

    void TearDown() override
    {
        for (t_object *o : made)
            object_free(o);
        S("nox")->thing = savednox;
        S("menubar_test_document")->thing = nullptr;
        for (t_object *o : {nox, window, document})
            object_free(o);
        while (t_jm_bar *b = jm_getbar())
            jm_destroybar(b);
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
    }

    // A menubar made from box text, its script lines sent to "#X" as a patcher file sends them.
    t_object *make(const char *box, const std::vector<const char *> &script)
    {
        t_object *x = box_new(box);
        EXPECT_NE(x, nullptr) << box;
        if (!x)
            return nullptr;
        made.push_back(x);
        for (const char *line : script)
            if (t_object *to = S("#X")->thing)
                send(to, line);
        return x;
    }
    void release(t_object *x)
    {
        made.erase(std::remove(made.begin(), made.end(), x), made.end());
        object_free(x);
    }
    static void install(t_object *x, long on)
    {
        send(x, std::to_string(on));
        sched_dequeue();
    }
};

const std::vector<const char *> kScript = {
    "about About Tester",
    "saveas 4",
    "file 1 New Thing/N",
    "file 2 (Quit/Q",
    "edit 1 Tidy",
    "menutitle 5 Tools",
    "item 5 1 Save/S",
    "item 5 2 Help/",
    "menutitle 6 Extras",
    "item 6 1 One",
    "item 6 2 Two",
    "item 6 3 Three",
    "end",
};

// ---- item texts ---------------------------------------------------------------------------------

TEST(MenubarText, ParseAndFormatWriteBackUnchanged)
{
    builtins_test_boot();
    const struct {
        const char *given, *text;
        char key, enabled;
    } cases[] = {
        {"(Quit/Q", "Quit", 'Q', 0}, {"Save/S", "Save", 'S', 1}, {"Help/", "Help/", 0, 1},
        {"Plain", "Plain", 0, 1},     {"(", "", 0, 0},           {"/Q", "/Q", 0, 1}, // too short for a key
        {"A/Q", "A", 'Q', 1},         {"Gap/ ", "Gap/ ", 0, 1},  {"((Twice", "(Twice", 0, 0},
    };
    for (const auto &c : cases) {
        t_symbol *text = nullptr;
        char key = 1, enabled = 2;
        menubar_parse(c.given, &text, &key, &enabled);
        EXPECT_STREQ(text->name, c.text) << c.given;
        EXPECT_EQ(key, c.key) << c.given;
        EXPECT_EQ(enabled, c.enabled) << c.given;
        char back[256];
        menubar_format(text, key, enabled, back, sizeof(back));
        EXPECT_STREQ(back, c.given);
    }
}

// ---- construction and the script ----------------------------------------------------------------

TEST_F(MenubarTest, MenuCountAndOutlets)
{
    const struct {
        const char *box;
        long menus;
    } cases[] = {{"menubar", 4}, {"menubar 2", 4}, {"menubar 10", 10}, {"menubar 100", 64}};
    for (const auto &c : cases) {
        nox_test_console_clear();
        t_object *x = make(c.box, {"end"});
        EXPECT_EQ(nox_test_console_contains("menu count 100 limited to 64"), c.menus == 64) << c.box;
        EXPECT_EQ(assist(x, 2, c.menus - 1).empty(), false) << c.box;
        EXPECT_EQ(assist(x, 2, c.menus), "") << c.box;
        release(x);
    }
    t_object *x = make("menubar 6", {"about A", "menutitle 6 Tools", "end"});
    EXPECT_EQ(assist(x, 1, 0), "1 Enables Menus, 0 Disables Menus");
    EXPECT_EQ(assist(x, 2, 1), "File Menu Item Index Chosen");
    EXPECT_EQ(assist(x, 2, 4), "Menu 5 Item Index Chosen");
    EXPECT_EQ(assist(x, 2, 5), "Tools Menu Item Index Chosen");
    // Outlet k belongs to menu k + 1: the Window menu's index leaves outlet 3.
    OutletRecorder rec(x);
    install(x, 1);
    command("windowmenuindex", 2);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"3: 2"});
}

TEST_F(MenubarTest, ScriptErrors)
{
    const struct {
        const char *line;
        const char *report;
    } cases[] = {
        {"item 5 1 Foo", "item: menu 5 not initialized with menutitle message"},
        {"menutitle 4 Bad", "menutitle: index must be >= 5 (was 4)"},
        {"menutitle 65 Bad", "menutitle: index must be <= 64 (was 65)"},
        {"item 70 1 Foo", "item: 70 illegal as item number"},
        {"item 5 Foo", "item: bad or missing arguments"},
        {"file Foo Bar", "file: bad or missing arguments"},
        {"edit 1", "edit: bad or missing arguments"},
        {"menutitle 5", "menutitle: bad or missing arguments"},
        {"append 70 1 Foo", "append: 70 illegal as item number"},
        {"append 6 1 Foo", "append: menu 6 not initialized"},
    };
    for (const auto &c : cases) {
        t_object *x = make("menubar 100", {"about Test"});
        nox_test_console_clear();
        send(x, c.line);
        EXPECT_TRUE(nox_test_console_contains(c.report)) << c.line;
        release(x);
    }
    // Outside a script, and About without text.
    t_object *x = make("menubar", {});
    nox_test_console_clear();
    send(x, "file 1 Foo");
    EXPECT_TRUE(nox_test_console_contains("file: not reading a script"));
    send(x, "about");
    EXPECT_TRUE(nox_test_console_contains("about: bad or missing arguments"));
}

TEST_F(MenubarTest, FreedBeforeEndIsUnbound)
{
    t_object *x = make("menubar", {"about A"});
    ASSERT_EQ(S("#X")->thing, x);
    release(x);
    EXPECT_EQ(S("#X")->thing, nullptr);
    // A menubar freed after its end leaves a newer binding alone.
    t_object *older = make("menubar", {"about A", "end"});
    t_object *newer = make("menubar", {"about B"});
    release(older);
    EXPECT_EQ(S("#X")->thing, newer);
}

// ---- installing ---------------------------------------------------------------------------------

TEST_F(MenubarTest, InstalledBarItemsShortcutsAndRestore)
{
    t_jm_bar *before = sysmenu_getbar();
    const std::string app_titles = bar_titles();
    EXPECT_EQ(app_titles, "File, Edit, Options, Window, Help");
    t_object *x = make("menubar 6 0", kScript);
    send(x, "1");
    EXPECT_EQ(sysmenu_getbar(), before); // deferred to the main thread
    sched_dequeue();
    EXPECT_EQ(bar_titles(), "[<apple>], File, Edit, Tools, Extras, Window, Help");

    t_jmenu *file = jmenu_lookup(S("customfilemenu"));
    t_jmenuitem *quit = entry_named(file, "Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->i_enabled, 0);
    t_jm_keypress key{};
    t_jm_bar *bar = sysmenu_getbar();
    ASSERT_EQ(jm_bar_getkeypress(bar, quit->i_id, &key), 1);
    EXPECT_EQ(key.keycode, 'q');
    EXPECT_EQ(key.modifiers, JM_KEYMOD_COMMAND);
    // The patch's menu: entries in script order, Save enabled with S, Help/ kept as it is.
    t_jmenu *toolsmenu = bar_menu(2);
    ASSERT_NE(toolsmenu, nullptr);
    EXPECT_EQ(texts(toolsmenu), (std::vector<std::string>{"Save", "Help/"}));
    t_jmenuitem *save = entry_named(toolsmenu, "Save");
    EXPECT_EQ(save->i_enabled, 1);
    ASSERT_EQ(jm_bar_getkeypress(bar, save->i_id, &key), 1);
    EXPECT_EQ(key.keycode, 's');
    EXPECT_EQ(jm_bar_getkeypress(bar, entry_named(toolsmenu, "Help/")->i_id, &key), 0);
    // The fixed File entries keep their shortcuts in the new bar.
    ASSERT_EQ(jm_bar_getkeypress(bar, entry_named(file, "Open…")->i_id, &key), 1);
    EXPECT_EQ(key.keycode, 'o');
    // The About command shows the script's text.
    EXPECT_EQ(texts(jmenu_lookup(S("customhelpmenu"))), std::vector<std::string>{"About Tester"});

    install(x, 0);
    EXPECT_EQ(sysmenu_getbar(), before);
    EXPECT_EQ(bar_titles(), app_titles);
    // Installing again and freeing the installed menubar restores the application's bar too.
    install(x, 1);
    EXPECT_NE(sysmenu_getbar(), before);
    release(x);
    EXPECT_EQ(sysmenu_getbar(), before);
    EXPECT_EQ(bar_titles(), app_titles);
}

TEST_F(MenubarTest, ChoicesLeaveTheirMenusOutlets)
{
    t_object *x = make("menubar 6", kScript);
    OutletRecorder rec(x);
    install(x, 1);
    t_jmenu *extras = bar_menu(3);
    choose(entry_named(extras, "Three"));
    EXPECT_EQ(rec.take(), std::vector<std::string>{"5: 3"});
    t_jmenu *file = jmenu_lookup(S("customfilemenu"));
    t_jmenu *edit = jmenu_lookup(S("customeditmenu"));
    choose(entry_named(file, "New Thing"));
    choose(entry_named(edit, "Tidy"));
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"1: 1", "2: 1"}));
    // Save As stands for item 4, Save for the item before it; About sends 1 from outlet 0.
    choose(entry_named(file, "Save"));
    choose(entry_named(file, "Save As…"));
    choose(entry_named(jmenu_lookup(S("customhelpmenu")), "About Tester"));
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"1: 3", "1: 4", "0: 1"}));
    // Without an open or new item the application's own commands go to `nox`; commands without
    // an argument do nothing.
    choose(entry_named(file, "Open…"));
    choose(entry_named(file, "New"));
    typedmess(S("menubar")->thing, S("customopen"), 0, nullptr);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"nox jopen", "nox newjpatcher"}));
    EXPECT_TRUE(rec.take().empty());
    // Back to Nox restores the application's bar from the queue; choices then reach nothing.
    choose(entry_named(file, "Back to Nox"));
    EXPECT_EQ(bar_titles(), "[<apple>], File, Edit, Tools, Extras, Window, Help");
    sched_dequeue();
    EXPECT_EQ(bar_titles(), "File, Edit, Options, Window, Help");
    command("customabout", 1);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(MenubarTest, DefaultSaveGoesToTheTargetWindowsDocument)
{
    t_object *x = make("menubar", {"about A", "end"});
    install(x, 1);
    t_jmenu *file = jmenu_lookup(S("customfilemenu"));
    t_jcommand *save = jcommand_lookup(S("customsave"));
    t_jcommand *saveas = jcommand_lookup(S("customsaveas"));
    jmenu_command_process(save, entry_named(file, "Save")->i_id, window);
    jmenu_command_process(saveas, entry_named(file, "Save As…")->i_id, window);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"document windsave", "document windsaveas"}));
}

TEST_F(MenubarTest, FlagsDisableOverdriveAndResumeWhileInstalled)
{
    auto enabled = [](const char *command) {
        std::vector<int> out;
        for (const char *menu : {"optionsmenu", "customeditmenu"})
            for (t_jmenuitem *e : entries(jmenu_lookup(S(menu))))
                if (e->i_kind == JMENUITEM_COMMAND && e->i_command->c_message == S(command))
                    out.push_back(static_cast<int>(e->i_enabled));
        return out;
    };
    const struct {
        long flags;
        int overdrive, resume;
    } cases[] = {{0, 1, 1}, {1, 0, 1}, {2, 1, 0}, {3, 0, 0}};
    for (const auto &c : cases) {
        std::string box = "menubar 4 " + std::to_string(c.flags);
        t_object *x = make(box.c_str(), {"about A", "end"});
        install(x, 1);
        EXPECT_EQ(enabled("overdrive"), std::vector<int>(2, c.overdrive)) << c.flags;
        EXPECT_EQ(enabled("resume"), std::vector<int>(2, c.resume)) << c.flags;
        install(x, 0);
        EXPECT_EQ(enabled("overdrive"), std::vector<int>(2, 1)) << c.flags;
        EXPECT_EQ(enabled("resume"), std::vector<int>(2, 1)) << c.flags;
        release(x);
    }
}

TEST_F(MenubarTest, ConsoleLeftOutOfTheWindowMenuWhenAsked)
{
    jmenu_setconsoleinwindowmenu(0);
    t_object *x = make("menubar", {"about A", "end"});
    install(x, 1);
    EXPECT_EQ(entry_named(jmenu_lookup(S("windowmenu")), "Console"), nullptr);
    jmenu_setconsoleinwindowmenu(1);
}

TEST_F(MenubarTest, OnlyOneCustomBarShows)
{
    t_jm_bar *before = sysmenu_getbar();
    t_object *a = make("menubar 5", {"about A", "menutitle 5 Alpha", "end"});
    t_object *b = make("menubar 5", {"about B", "menutitle 5 Beta", "end"});
    install(a, 1);
    install(b, 1);
    EXPECT_EQ(bar_titles(), "[<apple>], File, Edit, Beta, Window, Help");
    install(a, 0); // not showing: changes nothing
    EXPECT_EQ(bar_titles(), "[<apple>], File, Edit, Beta, Window, Help");
    install(b, 0);
    EXPECT_EQ(sysmenu_getbar(), before);
}

TEST_F(MenubarTest, AppendAndItemStateReachTheModel)
{
    t_object *x = make("menubar 6", kScript);
    OutletRecorder rec(x);
    install(x, 1);
    t_jm_bar *bar = sysmenu_getbar();
    t_jmenu *tools = bar_menu(2);
    send(x, "append 5 3 Extra/E");
    EXPECT_EQ(texts(tools), (std::vector<std::string>{"Save", "Help/", "Extra"}));
    t_jm_keypress key{};
    ASSERT_EQ(jm_bar_getkeypress(bar, entry_named(tools, "Extra")->i_id, &key), 1);
    EXPECT_EQ(key.keycode, 'e');
    choose(entry_named(tools, "Extra"));
    EXPECT_EQ(rec.take(), std::vector<std::string>{"4: 3"});

    send(x, "checkitem 5 2 1");
    long checked = 0;
    sysmenu_getcheck(tools->m_native, 2, &checked);
    EXPECT_EQ(checked, 1);
    send(x, "enableitem 5 1 0");
    EXPECT_EQ(entry_named(tools, "Save")->i_enabled, 0);
    // Menu 1 of these messages is File and menu 2 Edit.
    send(x, "enableitem 1 2 1");
    EXPECT_EQ(entry_named(jmenu_lookup(S("customfilemenu")), "Quit")->i_enabled, 1);
    // The native layer keeps no marks: marking reaches it without changing the check.
    send(x, "markitem 5 3 1");
    sysmenu_getcheck(tools->m_native, 3, &checked);
    EXPECT_EQ(checked, 0);
    // Menus without items of the script do nothing.
    send(x, "checkitem 4 1 1");
    send(x, "checkitem 9 1 1");
}

// ---- saving and editing -------------------------------------------------------------------------

std::string saved_text(t_object *x)
{
    t_binbuf *b = binbuf_new();
    object_method(x, S("save"), b);
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(b, h, &size);
    std::string text(*h, static_cast<size_t>(size));
    for (char &ch : text)
        if (ch == '\r')
            ch = '\n';
    sysmem_freehandle(h);
    object_free(b);
    return text;
}

TEST_F(MenubarTest, SaveWritesTheScriptAndLoadingItGivesTheSameBar)
{
    t_object *x = make("menubar 6 3", kScript);
    const std::string text = saved_text(x);
    EXPECT_EQ(text, "#N menubar 6 3;\n"
                    "#X about \"About Tester\";\n"
                    "#X saveas 4;\n"
                    "#X closeitem;\n"
                    "#X file 1 \"New Thing/N\";\n"
                    "#X file 2 (Quit/Q;\n"
                    "#X edit 1 Tidy;\n"
                    "#X menutitle 5 Tools;\n"
                    "#X item 5 1 Save/S;\n"
                    "#X item 5 2 Help/;\n"
                    "#X menutitle 6 Extras;\n"
                    "#X item 6 1 One;\n"
                    "#X item 6 2 Two;\n"
                    "#X item 6 3 Three;\n"
                    "#X end;\n");
    install(x, 1);
    const std::string titles = bar_titles();
    const std::vector<std::string> tools = texts(bar_menu(2));
    release(x);

    // The text evaluated as a patcher file evaluates it makes the same menubar.
    t_binbuf *b = binbuf_new();
    std::string copy = text;
    char *p = copy.data();
    binbuf_text(b, &p, static_cast<long>(copy.size()));
    binbuf_eval(b, 0, nullptr, nullptr);
    object_free(b);
    auto *y = static_cast<t_object *>(g_nox_newest);
    ASSERT_NE(y, nullptr);
    made.push_back(y);
    EXPECT_EQ(object_classname(y), S("menubar"));
    EXPECT_EQ(S("#X")->thing, nullptr);
    EXPECT_EQ(saved_text(y), text);
    install(y, 1);
    EXPECT_EQ(bar_titles(), titles);
    EXPECT_EQ(texts(bar_menu(2)), tools);
}

// Numbers above 2^31 are saved as they are (the script lines were built with an int-wide
// formatter, which read the low half of each 64-bit number).
TEST_F(MenubarTest, SaveKeepsNumbersWiderThanAnInt)
{
    t_object *x = make("menubar 4 5000000000", {"open 3000000000", "newitem 4294967297", "saveas 2147483648", "end"});
    const std::string text = saved_text(x);
    EXPECT_EQ(text.rfind("#N menubar 4 5000000000;\n", 0), 0u) << text;
    for (const char *line : {"#X open 3000000000;\n", "#X newitem 4294967297;\n", "#X saveas 2147483648;\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST_F(MenubarTest, EditedTextRebuildsTheInstalledBar)
{
    t_object *x = make("menubar 6", kScript);
    install(x, 1);
    menubar_edited(x, "#X about Edited; #X menutitle 5 Renamed; #X item 5 1 Only/O; #X end;");
    EXPECT_EQ(S("#X")->thing, nullptr);
    EXPECT_EQ(bar_titles(), "[<apple>], File, Edit, Renamed, Window, Help");
    EXPECT_EQ(saved_text(x), "#N menubar 6 0;\n#X about Edited;\n#X closeitem;\n#X menutitle 5 Renamed;\n"
                             "#X item 5 1 Only/O;\n#X end;\n");
    OutletRecorder rec(x);
    t_jmenu *renamed = bar_menu(2);
    choose(entry_named(renamed, "Only"));
    EXPECT_EQ(rec.take(), std::vector<std::string>{"4: 1"});
    // Without an editor class a double-click opens nothing and changes nothing.
    object_method(x, S("dblclick"));
    EXPECT_EQ(bar_titles(), "[<apple>], File, Edit, Renamed, Window, Help");
}

} // namespace

}  // namespace menubar_test
