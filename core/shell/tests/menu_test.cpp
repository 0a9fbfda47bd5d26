// Menus built from an interface dictionary: building, the update rule, dispatch, attribute marks,
// toolbars and clues, dynamic entries, folder listings, the name-list popup and the prototype menu.
// Everything runs headless: popups go through a scripted toolkit hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/sched/eventcontext.h"
#include "core/shell/jclue.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "core/shell/sysmenu.h"
#include "core/shell/tests/menu_texts.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace menu_test {

using nox_kernel_internal::as_method;
using nox_shell_test::menu_texts;

namespace
{

// Shorthand for gensym. It returns the interned symbol, so comparisons by pointer work.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// ---- test classes ------------------------------------------------------------------------------

struct Sent {
    t_object *to;
    std::string selector;
    std::vector<std::string> args; // longs as numbers, symbols as text
    // Class and variant of the event context current at delivery, or 0 when there is none.
    t_atom_long ecclass, ecvariant;
};
// Cleared in SetUp; each delivery is appended in the order it happens.
std::vector<Sent> g_sent;
// target_update answers from this map. An absent message gives -1, which the update rule treats as
// "leave the entry as it is".
std::map<std::string, long> g_answers; // "updatecommand" answers by message; absent: -1
// Every message name target_update was asked about, in order.
std::vector<std::string> g_asked;

struct Target {
    t_object ob;
};

// One gimme method serves every selector. Symbol arguments are kept as their text and every other
// atom is read with atom_getlong.
void record(t_object *x, t_symbol *s, long ac, t_atom *av)
{
    Sent r{x, s->name, {}, 0, 0};
    for (long i = 0; i < ac; i++)
        r.args.push_back(atom_gettype(av + i) == atomtype_sym ? atom_getsym(av + i)->name
                                                              : std::to_string(atom_getlong(av + i)));
    // The event context active during dispatch is captured. DispatchByCommandKind expects class 2,
    // variant 256 for menu choices.
    if (t_eventcontext *ec = eventcontext_get()) {
        r.ecclass = ec->ec_class;
        r.ecvariant = ec->ec_variant;
    }
    g_sent.push_back(r);
}

// The "updatecommand" handler. It ignores its third argument and answers from g_answers.
long target_update(t_object *, t_symbol *message, long *)
{
    g_asked.push_back(message->name);
    auto found = g_answers.find(message->name);
    return found == g_answers.end() ? -1 : found->second;
}

// The filler of enumerating commands: "listthings" appends two entries, "listwindows" one per call.
long g_windowfills = 0;
// Appends "alpha" and "beta". When jmenu_addenum2 hands back the new entry, its i_extra is set to
// 77; that value shows up as the third argument when "beta" is chosen.
void filler_listthings(t_object *, t_jmenu *menu, t_jcommand *c)
{
    jmenu_addenum(menu, c, "alpha");
    t_jmenuitem *e = nullptr;
    jmenu_addenum2(menu, c, "beta", &e);
    if (e) e->i_extra = 77;
}
// The counter gives each fill a new text. Building the interface yields "window 1", and each later
// refill yields the next number.
void filler_listwindows(t_object *, t_jmenu *menu, t_jcommand *c)
{
    ++g_windowfills;
    jmenu_addenum(menu, c, ("window " + std::to_string(g_windowfills)).c_str());
}
// Six fixed names. MarkingAttributesCheckTheirEntries relies on their positions and texts.
void filler_picks(t_object *, t_jmenu *menu, t_jcommand *c)
{
    t_symbol *names[] = {S("10"), S("20"), S("30"), S("40"), S("50"), S("60")};
    jmenu_enumerate_symbolarray(menu, c, 6, names, nullptr);
}

// A window: class "jwind", with "getassoc" and "canclose".
struct Window {
    t_object ob;
    t_object *assoc;
    long canclose;
};
void *window_getassoc(Window *w)
{
    return w->assoc;
}
void *window_canclose(Window *w)
{
    // The int flag is returned as a pointer-sized value; non-zero means the window may close.
    return reinterpret_cast<void *>(w->canclose);
}
// An object with a window ("getwind"), for the name-list popup.
struct Haswind {
    t_object ob;
    t_object *wind;
};
void *haswind_getwind(Haswind *h)
{
    return h->wind;
}

// Created once for the whole run; make_classes returns early once the first exists.
t_noxclass *g_target_class, *g_plain_class, *g_filler_class, *g_window_class, *g_haswind_class;

// The target and plain classes both answer each of these through record. Only the target class
// also answers "updatecommand".
const char *kSelectors[] = {"doit",  "undoit",   "cut",       "toggle1", "toggle3",  "ownercmd", "wincmd",
                            "close", "listthings", "optionsdirty", "window", "picks", "files", "invoke"};

void make_classes()
{
    if (g_target_class) return;
    g_target_class = class_new("menutesttarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
    g_plain_class = class_new("menutestplain", nullptr, nullptr, sizeof(Target), nullptr, 0);
    for (const char *s : kSelectors) {
        class_addmethod(g_target_class, as_method(record), s, atomtype_gimme, 0);
        class_addmethod(g_plain_class, as_method(record), s, atomtype_gimme, 0);
    }
    // Only the target class gets "updatecommand"; plain stands in for an owner that cannot be
    // asked.
    class_addmethod(g_target_class, as_method(target_update), "updatecommand", atomtype_private, 0);
    class_register(S("nobox"), g_target_class);
    class_register(S("nobox"), g_plain_class);
    g_filler_class = class_new("menutestfiller", nullptr, nullptr, sizeof(Target), nullptr, 0);
    class_addmethod(g_filler_class, as_method(filler_listthings), "listthings", atomtype_private, 0);
    class_addmethod(g_filler_class, as_method(filler_listwindows), "listwindows", atomtype_private, 0);
    class_addmethod(g_filler_class, as_method(filler_picks), "fillpicks", atomtype_private, 0);
    class_register(S("nobox"), g_filler_class);
    // The class name "jwind" is what the window rules in WindowRulesAndTheEditMenuOverride act on.
    g_window_class = class_new("jwind", nullptr, nullptr, sizeof(Window), nullptr, 0);
    class_addmethod(g_window_class, as_method(window_getassoc), "getassoc", atomtype_private, 0);
    class_addmethod(g_window_class, as_method(window_canclose), "canclose", atomtype_private, 0);
    // The window hears "wincmd" and "close", so commands targeting "window" can reach it.
    class_addmethod(g_window_class, as_method(record), "wincmd", atomtype_gimme, 0);
    class_addmethod(g_window_class, as_method(record), "close", atomtype_gimme, 0);
    class_register(S("menutest"), g_window_class);
    g_haswind_class = class_new("menutesthaswind", nullptr, nullptr, sizeof(Haswind), nullptr, 0);
    class_addmethod(g_haswind_class, as_method(haswind_getwind), "getwind", atomtype_private, 0);
    class_register(S("nobox"), g_haswind_class);
}

// Targets "tgt" and "filler" are bound in SetUp, and "nobodyhere" is unbound unless a test binds
// it. "bogus" and "nomenu" name nothing defined here. "dup" is both a command and a menu, and the
// toolbar lists a menu, a command and the number 5.
const char *kInterface = R"({
  "commands": [
    {"message": "doit", "label": "Do It", "target": "tgt", "invmsg": "undoit", "invlabel": "Undo It"},
    {"message": "cut", "label": "Cut", "target": "tgt"},
    {"message": "toggle1", "label": "Toggle One", "target": "tgt", "flags": 1},
    {"message": "toggle3", "label": "Toggle Three", "target": "tgt", "flags": 3},
    {"message": "ownercmd", "label": "Owner", "target": "owner"},
    {"message": "wincmd", "label": "Window Thing", "target": "window"},
    {"message": "close", "label": "Close", "target": "window"},
    {"message": "listthings", "label": "Things", "target": "tgt", "enumtarget": "filler", "enummsg": "listthings"},
    {"message": "window", "label": "Windows", "target": "tgt", "enumtarget": "filler", "enummsg": "listwindows"},
    {"message": "picks", "label": "Picks", "target": "tgt", "enumtarget": "filler", "enummsg": "fillpicks",
     "attributes": [{"name": "idx", "type": "index"}, {"name": "nm", "type": "name"},
                    {"name": "num", "type": "number"}]},
    {"message": "deep", "label": "Deep", "target": "tgt", "enumtarget": "nobodyhere", "enummsg": "fill", "flags": 8},
    {"message": "dup", "label": "Dup Command", "target": "tgt"},
    {"message": "files", "label": "Files", "target": "tgt", "enumtarget": "nobodyhere", "enummsg": "fill"}
  ],
  "menus": [
    {"id": "dup", "label": "Dup Menu", "commands": ["doit"]},
    {"id": "inner", "label": "Inner", "commands": ["doit", "ownercmd"]},
    {"id": "gated", "label": "Gated", "enabler": "ownercmd", "commands": ["cut"]},
    {"id": "main", "label": "Main", "commands": ["doit", "-", "cut", "doit", "cut", "bogus", "dup", "inner",
                                                 "gated", "toggle1", "toggle3", "ownercmd", "wincmd", "close"]},
    {"id": "hidden", "label": "Hidden", "commands": ["toggle1"]},
    {"id": "things", "label": "Things", "commands": ["listthings"]},
    {"id": "windowmenu", "label": "Window", "commands": ["window"]},
    {"id": "picksmenu", "label": "Picks", "commands": ["picks"]}
  ],
  "menubar": {"id": "bar", "menus_runtime": ["main", "nomenu", "things"], "_collected": ["hidden"]},
  "toolbars": [{"id": "tb", "commands": ["inner", "toggle1", 5], "flags": 3}]
})";

// The scripted toolkit popup: remembers the shown texts and enabled states, answers the id of the
// entry at g_choose (0: nothing chosen).
long g_choose = 0;
// Entries in popup order. Native items count from 1, so choice g_choose corresponds to index
// g_choose - 1 here.
std::vector<std::string> g_popuptexts;
std::vector<int> g_popupenabled;
// Walks native items 1..count, recording each item's text and enabled state, then answers the
// m_cmdid of the chosen item. A g_choose of 0 answers 0.
long scripted_popup(t_jm *menu, void *, long, long, long)
{
    g_popuptexts.clear();
    g_popupenabled.clear();
    for (long i = 1; i <= jm_itemcount(menu); i++) {
        t_jm *item = jm_getitem(menu, i);
        g_popuptexts.push_back(nox_shell_test::item_text(item));
        g_popupenabled.push_back(item->m_enabled);
    }
    t_jm *item = g_choose ? jm_getitem(menu, g_choose) : nullptr;
    return item ? static_cast<long>(item->m_cmdid) : 0;
}

class MenuTest : public ScratchFolderTest
{
  protected:
    t_object *tgt = nullptr, *filler = nullptr, *plain = nullptr;
    t_object *savednox = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        // The scratch root holds the files that json() and the folder tests write.
        ASSERT_TRUE(make_root("/tmp/noxmenu-XXXXXX"));
        // Registers ".json" as a known type. The folder listings rely on it for masks and file
        // types (FileRecords expects the 'JSON' code).
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        make_classes();
        // The menu tables are emptied before install and init, so each test builds the dictionary
        // below into empty tables.
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        jmenu_install();
        jmenu_init();
        // Static so the hook table stays valid for the whole test; TearDown removes it.
        static const t_jm_toolkithooks hooks = {nullptr, scripted_popup};
        jm_settoolkithooks(&hooks);
        tgt = static_cast<t_object *>(object_alloc(g_target_class));
        plain = static_cast<t_object *>(object_alloc(g_plain_class));
        filler = static_cast<t_object *>(object_alloc(g_filler_class));
        // These must be bound before building, because the "window" command's filler runs during
        // building and produces "window 1".
        S("tgt")->thing = tgt;
        S("filler")->thing = filler;
        savednox = S("nox")->thing;
        g_sent.clear();
        g_answers.clear();
        g_asked.clear();
        g_choose = 0;
        g_windowfills = 0;
        t_dictionary *d = json(kInterface);
        ASSERT_NE(d, nullptr);
        // The console is captured around building only, so BuildsMenusFromTheDictionary can find
        // the "bogus" error.
        nox_test_console_clear();
        jmenu_interface_fromdictionary(d);
        building_console = nox_test_console_take();
        // The dictionary is freed here, yet the tests go on to use the menus built from it.
        object_free(d);
    }

    void TearDown() override
    {
        // Restored before plain is freed, because DispatchByCommandKind binds plain to "nox".
        S("nox")->thing = savednox;
        S("tgt")->thing = nullptr;
        S("filler")->thing = nullptr;
        jm_settoolkithooks(nullptr);
        // Menu tables are reset before the target objects are freed.
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        for (t_object *o : {tgt, plain, filler})
            object_free(o);
        ScratchFolderTest::TearDown();
    }

    std::vector<std::string> building_console;

    // A dictionary from JSON text, read through a scratch file.
    t_dictionary *json(const char *text)
    {
        // Every call overwrites the same fixture.json. A read failure is recorded by EXPECT and
        // leaves the result null.
        write("fixture.json", text);
        short id = 0;
        char name[MAX_FILENAME_CHARS];
        EXPECT_EQ(path_frompathname(root.c_str(), &id, name), 0);
        t_dictionary *d = nullptr;
        EXPECT_EQ(dictionary_read("fixture.json", id, &d), 0);
        return d;
    }

    // A missing menu is recorded with its id, but null is still returned.
    t_jmenu *menu(const char *name)
    {
        t_jmenu *m = jmenu_lookup(S(name));
        EXPECT_NE(m, nullptr) << name;
        return m;
    }
    // Zero-based index into m_items. Native item positions (i_position) count from 1.
    static t_jmenuitem *entry(t_jmenu *m, long index)
    {
        return static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, index));
    }
    static std::vector<t_jmenuitem *> entries(t_jmenu *m)
    {
        std::vector<t_jmenuitem *> out;
        for (long i = 0; i < linklist_getsize(m->m_items); i++)
            out.push_back(entry(m, i));
        return out;
    }
    // Keeps only command-kind entries whose command sends the given message.
    static std::vector<t_jmenuitem *> entries_of(t_jmenu *m, const char *command)
    {
        std::vector<t_jmenuitem *> out;
        for (t_jmenuitem *e : entries(m))
            if (e->i_command && e->i_command->c_message == S(command) && e->i_kind == JMENUITEM_COMMAND)
                out.push_back(e);
        return out;
    }
    static t_jm *native(t_jmenuitem *e)
    {
        return jm_getitem(e->i_menu->m_native, e->i_position);
    }
    static std::string text(t_jmenuitem *e)
    {
        // One extra byte for the terminator after up to JMENU_TEXTMAX characters.
        char buf[JMENU_TEXTMAX + 1];
        jmenuitem_gettext(e, buf);
        return buf;
    }
    // The caller owns the returned window and frees it.
    t_object *window(t_object *assoc, long canclose)
    {
        auto *w = static_cast<Window *>(object_alloc(g_window_class));
        w->assoc = assoc;
        w->canclose = canclose;
        return &w->ob;
    }
};

// ---- building --------------------------------------------------------------------------------------

TEST_F(MenuTest, BuildsMenusFromTheDictionary)
{
    // The unknown name is reported; everything after it is built.
    bool reported = false;
    // Looks only at the console lines captured while SetUp built the interface.
    for (const auto &line : building_console)
        reported |= line == "error: jmenu: bogus: reference to undefined command or submenu";
    EXPECT_TRUE(reported);
    t_jmenu *m = menu("main");
    // "bogus" is missing and the separator stays. "Dup Command" shows that the command label won
    // over the menu of that name, and "Inner" and "Gated" are submenu labels.
    EXPECT_EQ(menu_texts(m),
              (std::vector<std::string>{"Do It", "-", "Cut", "Do It", "Cut", "Dup Command", "Inner", "Gated",
                                        "Toggle One", "Toggle Three", "Owner", "Window Thing", "Close"}));
    // A name that is both a command and a menu is the command.
    EXPECT_EQ(entries_of(m, "dup").size(), 1u);
    // A command listed twice gets two ids; the editing commands share theirs.
    auto doits = entries_of(m, "doit");
    // Each of these commands appears twice in "main".
    auto cuts = entries_of(m, "cut");
    ASSERT_EQ(doits.size(), 2u);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_NE(doits[0]->i_id, doits[1]->i_id);
    // Both "cut" entries carry the shared editing id instead of fresh ones.
    EXPECT_EQ(cuts[0]->i_id, JMENU_ID_CUT);
    EXPECT_EQ(cuts[1]->i_id, JMENU_ID_CUT);
    EXPECT_EQ(native(doits[1])->m_cmdid, doits[1]->i_id);
    // Each choice sends its own id.
    for (t_jmenuitem *e : doits) {
        g_sent.clear();
        // 0 means the message was sent; its only argument is the entry's id as text.
        EXPECT_EQ(jmenu_process(e->i_id, nullptr), 0);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].selector, "doit");
        EXPECT_EQ(g_sent[0].args, std::vector<std::string>{std::to_string(e->i_id)});
    }
    // Submenu entries lead to their menus' native menus; the first command is the default command.
    t_jmenuitem *inner = entries(m)[6];
    // Index 6 counts Do It, -, Cut, Do It, Cut, Dup Command, then Inner.
    EXPECT_EQ(inner->i_kind, JMENUITEM_SUBMENU);
    EXPECT_EQ(native(inner)->m_submenu, menu("inner")->m_native);
    // The first command listed in "main" is "doit".
    EXPECT_EQ(m->m_defaultcommand, S("doit"));
    EXPECT_EQ(entries(menu("gated"))[0]->i_command->c_message, S("cut"));
}

TEST_F(MenuTest, MenuBarListKeyWithUnderscoreCollectsWithoutShowing)
{
    // "main" and "things" come from menus_runtime. "nomenu" has no menu, and "hidden" is only
    // under "_collected".
    t_jm_bar *bar = jm_bar_current();
    ASSERT_NE(bar, nullptr);
    std::vector<t_jm *> shown;
    for (long i = 0; i < jm_bar_menucount(bar); i++)
        shown.push_back(jm_bar_getmenu(bar, i));
    auto has = [&](const char *id) {
        return std::find(shown.begin(), shown.end(), menu(id)->m_native) != shown.end();
    };
    EXPECT_TRUE(has("main"));
    EXPECT_TRUE(has("things"));
    EXPECT_FALSE(has("hidden"));

    t_dictionary *d = json(R"({"id": "b2", "_collected": ["hidden", "main", "nomenu"]})");
    // The third argument names the list key. Of three names, "nomenu" is dropped, leaving hidden
    // then main.
    t_jmenubar *b = jmenubar_fromdictionary(d, nullptr, S("_collected"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->b_id, S("b2"));
    EXPECT_EQ(linklist_getsize(b->b_menus), 2);
    EXPECT_EQ(linklist_getindex(b->b_menus, 0), menu("hidden"));
    // Building a bar from a dictionary leaves the current bar's menu count and contents alone.
    long before = jm_bar_menucount(bar);
    EXPECT_EQ(jm_bar_menucount(jm_bar_current()), before);
    for (long i = 0; i < jm_bar_menucount(bar); i++)
        EXPECT_NE(jm_bar_getmenu(bar, i), menu("hidden")->m_native);
    object_free(b);
    object_free(d);
}

// ---- the update rule -------------------------------------------------------------------------------

TEST_F(MenuTest, UpdateCommandAnswersEnableDisableOrLeaveAlone)
{
    t_jmenu *m = menu("main");
    t_jmenuitem *doit = entries_of(m, "doit")[0];
    // An answer of -1 keeps the previous state, 0 disables, and any other value enables (5 gives
    // 1). Both the record and its native item follow.
    struct Row {
        long answer;
        long before;
        long after;
    } rows[] = {{-1, 0, 0}, {-1, 1, 1}, {0, 1, 0}, {1, 0, 1}, {5, 0, 1}};
    for (const Row &r : rows) {
        jmenuitem_enable(doit, r.before);
        g_answers["doit"] = r.answer;
        jmenu_update(m, nullptr);
        EXPECT_EQ(doit->i_enabled, r.after) << r.answer;
        EXPECT_EQ(native(doit)->m_enabled, r.after) << r.answer;
    }
}

TEST_F(MenuTest, SubmenusWithoutEnablerAreUpdatedInside)
{
    t_jmenu *m = menu("main");
    // Entries 6 and 7 of "main" are the "inner" and "gated" submenu entries.
    t_jmenuitem *inner = entries(m)[6];
    t_jmenuitem *gated = entries(m)[7];
    t_jmenuitem *innerdoit = entries(menu("inner"))[0];
    g_answers["doit"] = 0;
    jmenu_update(m, nullptr);
    // The entry leading to "inner" stays enabled, the entries inside follow their commands.
    EXPECT_EQ(inner->i_enabled, 1);
    EXPECT_EQ(innerdoit->i_enabled, 0);

    // The "gated" submenu's enabler targets the owner: the owner decides.
    g_answers["ownercmd"] = 0;
    // The enabler "ownercmd" targets the owner, so with tgt as owner its answer decides the gate.
    jmenu_update(m, tgt);
    EXPECT_EQ(gated->i_enabled, 0);
    g_answers["ownercmd"] = -1; // counts as non-zero
    // Here -1 enables, unlike the per-entry rule where -1 leaves the state alone.
    jmenu_update(m, tgt);
    EXPECT_EQ(gated->i_enabled, 1);
    // An owner without "updatecommand" is asked silently and the entry disabled.
    nox_test_console_clear();
    // plain has no "updatecommand"; the gate closes and nothing is posted.
    jmenu_update(m, plain);
    EXPECT_EQ(gated->i_enabled, 0);
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(MenuTest, InvertedEntryShowsAndSendsTheInverseUntilTheNextUpdate)
{
    t_jmenu *m = menu("main");
    t_jmenuitem *doit = entries_of(m, "doit")[0];
    // Inverting a known command answers 0 and changes every entry of that command.
    ASSERT_EQ(jmenu_command_invert(S("doit"), 1), 0);
    EXPECT_EQ(text(doit), "Undo It");
    EXPECT_EQ(text(entries_of(m, "doit")[1]), "Undo It");
    jmenu_process(doit->i_id, nullptr);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].selector, "undoit");
    // An update puts the normal label and message back.
    jmenu_update(m, nullptr);
    EXPECT_EQ(text(doit), "Do It");
    g_sent.clear();
    jmenu_process(doit->i_id, nullptr);
    EXPECT_EQ(g_sent.at(0).selector, "doit");
    EXPECT_EQ(jmenu_command_invert(S("nosuch"), 1), -1);
    // Setting the text also reaches every entry; the second "cut" is checked.
    EXPECT_EQ(jmenu_command_settext(S("cut"), "Snip"), 0);
    EXPECT_EQ(text(entries_of(m, "cut")[1]), "Snip");
}

TEST_F(MenuTest, WindowRulesAndTheEditMenuOverride)
{
    t_jmenu *m = menu("main");
    t_jmenuitem *owner = entries_of(m, "ownercmd")[0];
    t_jmenuitem *wincmd = entries_of(m, "wincmd")[0];
    t_jmenuitem *close = entries_of(m, "close")[0];
    t_jmenuitem *cut = entries_of(m, "cut")[0];
    // A window associated with tgt that allows closing.
    t_object *w = window(tgt, 1);

    // A window of class "jwind": window commands enabled, "close" follows "canclose", the owner is
    // the window's associated object.
    g_answers["ownercmd"] = 1;
    // The record behind the native menu is found and its entries are set for this window.
    interface_setmenus_forwindow(w, m->m_native);
    EXPECT_EQ(wincmd->i_enabled, 1);
    EXPECT_EQ(close->i_enabled, 1);
    EXPECT_EQ(owner->i_enabled, 1);
    reinterpret_cast<Window *>(w)->canclose = 0;
    interface_setmenus_forwindow(w, m->m_native);
    EXPECT_EQ(close->i_enabled, 0);

    // No window: owner and window commands disabled.
    interface_setmenus_forwindow(nullptr, m->m_native);
    // Without a window, both owner and window commands turn off.
    EXPECT_EQ(wincmd->i_enabled, 0);
    EXPECT_EQ(owner->i_enabled, 0);

    // The override: whatever the window, owner and window commands off, editing commands on.
    jmenuitem_enable(cut, 0);
    // "cut" was disabled just before, so the override's enabling is visible.
    interface_editmenuoverride_enable(1);
    reinterpret_cast<Window *>(w)->canclose = 1;
    interface_setmenus_forwindow(w, m->m_native);
    EXPECT_EQ(wincmd->i_enabled, 0);
    EXPECT_EQ(owner->i_enabled, 0);
    EXPECT_EQ(cut->i_enabled, 1);
    // Turned off again so the later steps and tests see the normal rules.
    interface_editmenuoverride_enable(0);

    // A native menu without a record changes nothing.
    t_jm *bare = jm_new(0, "bare");
    // "wincmd" is enabled first to show that the bare menu leaves it unchanged.
    jmenuitem_enable(wincmd, 1);
    interface_setmenus_forwindow(nullptr, bare);
    EXPECT_EQ(wincmd->i_enabled, 1);
    jm_delete(bare);
    object_free(w);
}

TEST_F(MenuTest, SelectwindowFollowsTheWindowModulesFrontMostWindow)
{
    // A command targeting "window", built directly rather than from the dictionary.
    t_jcommand *c = jcommand_new(S("selectwindow"), S("Select"), S("window"), nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu *m = jmenu_new(S("selectmenu"), S("Select"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(m, nullptr);
    t_jmenuitem *select = jmenu_add(m, c);
    ASSERT_NE(select, nullptr);
    t_object *front = window(tgt, 1);
    t_object *back = window(tgt, 1);
    // Static, because the hook is a capture-free lambda that must read it.
    static t_object *s_front = nullptr;
    s_front = front;
    // Without the module's hook the entry is a window command like the others.
    interface_setmenus_forwindow(front, m->m_native);
    EXPECT_EQ(select->i_enabled, 1);
    // With the hook set, "selectwindow" is off for the window the hook returns and on for any
    // other.
    jmenu_settopwindowhook([] { return s_front; });
    interface_setmenus_forwindow(front, m->m_native);
    EXPECT_EQ(select->i_enabled, 0) << "the front-most window";
    interface_setmenus_forwindow(back, m->m_native);
    EXPECT_EQ(select->i_enabled, 1);
    // The hook is cleared before the windows it could return are freed.
    jmenu_settopwindowhook(nullptr);
    object_free(front);
    object_free(back);
    object_free(m);
}

TEST_F(MenuTest, UpdatemenuRebuildsTheWindowListAndWaitsDuringTitleChanges)
{
    t_jmenu *wm = menu("windowmenu");
    EXPECT_EQ(menu_texts(wm), std::vector<std::string>{"window 1"});
    // Each updatemenu refills the enumerated list: the counter advances and the entry gets a new
    // id.
    nox_updatemenu(nullptr, wm->m_native);
    EXPECT_EQ(menu_texts(wm), std::vector<std::string>{"window 2"});
    t_atom_long id = entries(wm)[0]->i_id;
    nox_updatemenu(nullptr, wm->m_native);
    EXPECT_EQ(menu_texts(wm), std::vector<std::string>{"window 3"});
    EXPECT_NE(entries(wm)[0]->i_id, id);
    // Through the message of `nox` as well.
    object_method(S("nox")->thing, S("updatemenu"), wm->m_native);
    // The "updatemenu" message of "nox" rebuilds the same way.
    EXPECT_EQ(menu_texts(wm), std::vector<std::string>{"window 4"});

    // While this global is non-zero, updatemenu changes nothing: the window list stays "window 4"
    // and "doit" stays enabled despite answer 0.
    g_nox_inside_titleset = 1;
    t_jmenuitem *doit = entries_of(menu("main"), "doit")[0];
    g_answers["doit"] = 0;
    nox_updatemenu(nullptr, wm->m_native);
    nox_updatemenu(nullptr, menu("main")->m_native);
    EXPECT_EQ(menu_texts(wm), std::vector<std::string>{"window 4"});
    EXPECT_EQ(doit->i_enabled, 1);
    g_nox_inside_titleset = 0;
    nox_updatemenu(nullptr, menu("main")->m_native);
    EXPECT_EQ(doit->i_enabled, 0);
}

TEST_F(MenuTest, OverdriveShowsItsStateAndIsDisabledWhileLocked)
{
    // A command targeting "nox", added to a menu built here.
    t_jcommand *c = jcommand_new(S("overdrive"), S("Overdrive"), S("nox"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu *m = jmenu_new(S("odmenu"), S("Options"), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    t_jmenuitem *e = jmenu_add(m, c);
    // Turning overdrive on checks and enables the entry.
    nox_overdrive(nullptr, 1);
    EXPECT_EQ(native(e)->m_checked, 1);
    EXPECT_EQ(e->i_enabled, 1);
    // Locking clears the check and disables the entry; unlocking restores both from the overdrive
    // state.
    nox_lockoverdrive(nullptr, 0);
    EXPECT_EQ(native(e)->m_checked, 0);
    EXPECT_EQ(e->i_enabled, 0);
    nox_unlockoverdrive(nullptr, 0);
    EXPECT_EQ(native(e)->m_checked, 1);
    EXPECT_EQ(e->i_enabled, 1);
    nox_overdrive(nullptr, 0);
    EXPECT_EQ(native(e)->m_checked, 0);
}

// ---- dispatch --------------------------------------------------------------------------------------

TEST_F(MenuTest, DispatchByCommandKind)
{
    t_jmenu *m = menu("main");
    // plain is bound to "nox" so the "optionsdirty" that follows a toggle1 choice is recorded.
    S("nox")->thing = plain; // hears "optionsdirty"
    // toggle1 sends the opposite of its current check and then "optionsdirty". toggle3 sends 1
    // from an unchecked entry and nothing more.
    struct Row {
        const char *command;
        long checked;
        std::vector<std::string> expect; // selector and arguments, then the next message's selector
    } rows[] = {
        {"toggle1", 0, {"toggle1", "1", "optionsdirty"}},
        {"toggle1", 1, {"toggle1", "0", "optionsdirty"}},
        {"toggle3", 0, {"toggle3", "1"}},
    };
    for (const Row &r : rows) {
        t_jmenuitem *e = entries_of(m, r.command)[0];
        jmenu_checkitem(m, e->i_position, r.checked);
        g_sent.clear();
        EXPECT_EQ(jmenu_process(e->i_id, nullptr), 0);
        std::vector<std::string> got;
        for (const Sent &s : g_sent) {
            got.push_back(s.selector);
            got.insert(got.end(), s.args.begin(), s.args.end());
            // Every send, including "optionsdirty", happens inside the menu event context (class
            // 2, variant 256).
            EXPECT_EQ(s.ecclass, 2);
            EXPECT_EQ(s.ecvariant, 256);
        }
        EXPECT_EQ(got, r.expect) << r.command << " " << r.checked;
        // The check mark itself is left to the receiver.
        long checked = -1;
        // The check mark itself is not changed by the choice.
        jmenuitem_getcheck(e, &checked);
        EXPECT_EQ(checked, r.checked);
    }
    // g_sent still holds the last row's send, which went to tgt.
    EXPECT_EQ(g_sent[0].to, tgt);

    // An enumerating command sends text, id and extra.
    t_jmenuitem *beta = entries(menu("things"))[1];
    // Index 1 of "things" is "beta", whose extra was set to 77 by the filler.
    g_sent.clear();
    jmenu_process(beta->i_id, nullptr);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].selector, "listthings");
    EXPECT_EQ(g_sent[0].args, (std::vector<std::string>{"beta", std::to_string(beta->i_id), "77"}));

    // No receiver: -1 and nothing sent; an unknown id as well.
    t_jmenuitem *wincmd = entries_of(m, "wincmd")[0];
    // Without a window, the window and owner commands have no receiver: -1, nothing sent. Id 123
    // belongs to no entry here.
    g_sent.clear();
    EXPECT_EQ(jmenu_process(wincmd->i_id, nullptr), -1);
    EXPECT_EQ(jmenu_process(entries_of(m, "ownercmd")[0]->i_id, nullptr), -1);
    EXPECT_EQ(jmenu_process(123, nullptr), -1);
    EXPECT_TRUE(g_sent.empty());

    // "owner" reaches the window's associated object, "window" the window.
    t_object *w = window(tgt, 1);
    // "owner" resolves to the window's associated object (tgt); "window" resolves to the window
    // itself.
    EXPECT_EQ(interface_process(entries_of(m, "ownercmd")[0]->i_id, w), 0);
    EXPECT_EQ(jmenu_process(wincmd->i_id, w), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].to, tgt);
    EXPECT_EQ(g_sent[1].to, w);
    // The target window is cleared again once dispatch returns.
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);
    object_free(w);
}

TEST_F(MenuTest, PopupUpdatesThenDispatchesTheChoice)
{
    t_jmenu *m = menu("inner");
    t_object *w = window(tgt, 1);
    g_answers["doit"] = 0;
    g_answers["ownercmd"] = 1;
    // Item 2 of "inner" is "Owner".
    g_choose = 2;
    jmenu_popup(m, w, 10, 20, S("ownercmd"));
    // Updated with the window's associated object as the target, before showing.
    EXPECT_EQ(g_popupenabled, (std::vector<int>{0, 1}));
    // The popup was updated before it was shown: doit is disabled by answer 0, and ownercmd is
    // enabled through tgt, the window's associated object.
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].selector, "ownercmd");
    EXPECT_EQ(g_sent[0].to, tgt);
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);
    g_sent.clear();
    g_choose = 0;
    // With nothing chosen, nothing is sent.
    jmenu_popup(m, w, 10, 20, nullptr);
    EXPECT_TRUE(g_sent.empty());
    object_free(w);
}

// ---- command attributes ------------------------------------------------------------------------------

TEST_F(MenuTest, MarkingAttributesCheckTheirEntries)
{
    t_jmenu *m = menu("picksmenu");
    t_jcommand *c = jcommand_lookup(S("picks"));
    // One character per native item, '1' for checked.
    auto checks = [&] {
        std::string out;
        for (long i = 1; i <= jm_itemcount(m->m_native); i++)
            out += jm_getitem(m->m_native, i)->m_checked ? '1' : '0';
        return out;
    };
    // The index attribute counts from 0, so 2 checks the third entry, 5 the sixth, and -1 none.
    object_attr_setlong(c, S("idx"), 2);
    EXPECT_EQ(checks(), "001000");
    object_attr_setlong(c, S("idx"), 5);
    EXPECT_EQ(checks(), "000001");
    object_attr_setlong(c, S("idx"), -1);
    EXPECT_EQ(checks(), "000000");

    // "name": every entry of that text; "number": the text read as "%ld".
    t_symbol *names[] = {S("30")};
    // Appending a second "30" makes seven entries.
    jmenu_enumerate_symbolarray(m, c, 1, names, nullptr);
    object_attr_setsym(c, S("nm"), S("30"));
    // The name attribute checks every entry with that text (positions 3 and 7); the empty symbol
    // checks none.
    EXPECT_EQ(checks(), "0010001");
    object_attr_setsym(c, S("nm"), S(""));
    EXPECT_EQ(checks(), "0000000");
    // The number attribute matches entries whose text reads as that number: 50 checks "50", and 7
    // matches nothing.
    object_attr_setlong(c, S("num"), 50);
    EXPECT_EQ(checks(), "0000100");
    object_attr_setlong(c, S("num"), 7);
    EXPECT_EQ(checks(), "0000000");
}

// ---- toolbars and clues -------------------------------------------------------------------------------

TEST_F(MenuTest, ToolbarItemsAndStatus)
{
    t_jtoolbar *tb = jtoolbar_lookup(S("tb"));
    ASSERT_NE(tb, nullptr);
    // The flags come straight from the toolbar's dictionary.
    EXPECT_EQ(tb->tb_flags, 3);
    std::vector<t_jtoolbaritem *> items;
    jtoolbar_funall(
        tb, [](t_jtoolbaritem *i, void *arg) { static_cast<std::vector<t_jtoolbaritem *> *>(arg)->push_back(i); },
        &items);
    // Three items: the "inner" menu, the toggle1 command, and the number 5.
    ASSERT_EQ(items.size(), 3u);
    // A menu's item takes the menu's default command.
    EXPECT_EQ(items[0]->t_menu, menu("inner"));
    // The menu item takes "inner"'s default command, its first one, "doit".
    EXPECT_EQ(items[0]->t_command, jcommand_lookup(S("doit")));
    // The number yields an item with an empty name and no command.
    EXPECT_EQ(items[2]->t_name, S(""));
    EXPECT_EQ(items[2]->t_command, nullptr);

    long checked = -5, enabled = -5;
    g_answers["toggle1"] = 0;
    // setstate checks the command. Answer 0 disables it, and getstatus answers 0.
    jmenu_command_setstate(S("toggle1"), 1);
    EXPECT_EQ(jtoolbaritem_getstatus(items[1], nullptr, &checked, &enabled), 0);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(enabled, 0);
    // Without an answer target_update gives -1, and getstatus then leaves enabled untouched.
    g_answers.erase("toggle1");
    enabled = -5;
    jtoolbaritem_getstatus(items[1], nullptr, &checked, &enabled);
    EXPECT_EQ(enabled, -5); // -1 sets nothing
    checked = enabled = -5;
    // An item without a command leaves checked untouched.
    jtoolbaritem_getstatus(items[2], nullptr, &checked, &enabled);
    EXPECT_EQ(checked, -5);

    // A click without popping up runs the default command; with popping up shows the menu.
    jtoolbaritem_processclick(items[0], nullptr, 0, 0, 0);
    // A click without popup (fourth argument 0) sent the menu's default command.
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].selector, "doit");
    g_sent.clear();
    g_choose = 2;
    g_answers["ownercmd"] = 1;
    t_object *w = window(tgt, 1);
    // With popup, "inner" is shown, and choice 2, "Owner", goes to tgt through the window.
    jtoolbaritem_processclick(items[0], w, 1, 0, 0);
    EXPECT_EQ(g_sent.at(0).selector, "ownercmd");
    object_free(w);
}

TEST_F(MenuTest, CommandCluesChooseTheirHeadline)
{
    // "doit" has its own head; "cut" has an empty head.
    t_dictionary *d = json(R"({"clues": [{"class": "commands", "elements": [
        {"id": "doit", "head": "Doing", "text": "Does it."},
        {"id": "cut", "head": "", "text": "Cuts."}]}]})");
    jclue_readdictionary(d);
    object_free(d);
    // A clue's non-empty head beats the given headline. An empty head takes the given one, or the
    // command's label when none is given. With no clue, both lines are cleared.
    struct Row {
        const char *command;
        const char *headline;
        const char *head, *text;
    } rows[] = {
        {"doit", "Given", "Doing", "Does it."},
        {"cut", "Given", "Given", "Cuts."},
        {"cut", nullptr, "Cut", "Cuts."},
        {"toggle1", "Given", "", ""}, // no clue: cleared
    };
    for (const Row &r : rows) {
        // Stale text before each row makes clearing visible.
        jclue_writetext(0, "stale", "stale");
        jcommand_showclue(jcommand_lookup(S(r.command)), r.headline ? S(r.headline) : nullptr);
        EXPECT_STREQ(jclue_getheadline(), r.head) << r.command;
        EXPECT_STREQ(jclue_gettext(), r.text) << r.command;
    }
    jclue_writetext(0, "stale", "stale");
    // A clue can also be shown from a menu entry's id.
    jmenu_showcmdclue(entries_of(menu("main"), "doit")[0]->i_id);
    EXPECT_STREQ(jclue_getheadline(), "Doing");
    jcommand_showclue(nullptr, nullptr);
    EXPECT_STREQ(jclue_gettext(), "");
    // Cleared so the clue table does not reach later tests.
    jclue_cleartable();
}

// ---- dynamic menus --------------------------------------------------------------------------------

TEST_F(MenuTest, InvalidatingTwiceLeavesOneSetWithNewIds)
{
    t_jmenu *m = menu("things");
    // Ids of the entries of "things", in menu order.
    auto ids = [&] {
        std::vector<t_atom_long> out;
        for (t_jmenuitem *e : entries(m))
            out.push_back(e->i_id);
        return out;
    };
    auto first = ids();
    // Invalidating with or without a menu relists the entries with new ids. The list still holds
    // only "alpha" and "beta", not a doubled set.
    jmenu_command_invalidate(S("listthings"), nullptr, nullptr);
    auto second = ids();
    jmenu_command_invalidate(S("listthings"), m, nullptr);
    auto third = ids();
    EXPECT_EQ(menu_texts(m), (std::vector<std::string>{"alpha", "beta"}));
    ASSERT_EQ(third.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_NE(first[i], second[i]);
        EXPECT_NE(second[i], third[i]);
        // Replaced ids no longer resolve to an entry.
        EXPECT_EQ(jmenuitem_fromid(second[i]), nullptr); // old ids are gone from the table
    }
    // Native positions count from 1, so "beta" sits at 2.
    EXPECT_EQ(jmenuitem_fromid(third[1])->i_position, 2);
    // Names without a command, or of a plain command, do nothing.
    EXPECT_EQ(jmenu_command_invalidate(S("nosuch"), nullptr, nullptr), 0);
    // A name with no command, or a command that does not enumerate, answers 0 and changes nothing.
    EXPECT_EQ(jmenu_command_invalidate(S("doit"), nullptr, nullptr), 0);
}

TEST_F(MenuTest, SubmenuCommandWithUnboundTargetShowsStandin)
{
    // "deep" has flags 8 and an unbound enumerating target.
    t_jmenu *m = jmenu_new(S("deepmenu"), S("Deep Menu"), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           nullptr);
    jmenu_add(m, jcommand_lookup(S("deep")));
    ASSERT_EQ(entries(m).size(), 1u);
    t_jmenuitem *anchor = entries(m)[0];
    EXPECT_EQ(anchor->i_kind, JMENUITEM_COMMAND);
    EXPECT_EQ(anchor->i_keep, 1);
    t_jmenu *sub = jmenu_lookup(S("deep_submenu"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(anchor->i_submenu, sub);
    EXPECT_EQ(sub->m_flags & JMENU_FLAG_GENERATED, JMENU_FLAG_GENERATED);
    EXPECT_EQ(menu_texts(sub), std::vector<std::string>{"standin"});
    EXPECT_EQ(native(anchor)->m_submenu, sub->m_native);

    // Invalidating keeps the anchor and gives it a fresh submenu; the old one leaves the table.
    jmenu_command_invalidate(S("deep"), nullptr, nullptr);
    // Invalidating keeps the single anchor and generates a new "deep_submenu", which the table now
    // answers.
    ASSERT_EQ(entries(m).size(), 1u);
    t_jmenu *fresh = jmenu_lookup(S("deep_submenu"));
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(entries(m)[0]->i_submenu, fresh);
    EXPECT_EQ(menu_texts(fresh), std::vector<std::string>{"standin"});

    // A submenu that is no longer a live object is reported when it is detached.
    t_jm *freshnative = fresh->m_native;
    // The native menu is kept so it can be disposed at the end after the record is freed.
    object_free(fresh);
    std::vector<std::string> log;
    // Static, because the capture-free log tap must reach it.
    static std::vector<std::string> *s_log;
    s_log = &log;
    post_setlogtap([](const char *t) { s_log->push_back(t); });
    jmenu_command_invalidate(S("deep"), nullptr, nullptr);
    post_setlogtap(nullptr);
    bool bad = false;
    for (const auto &line : log)
        bad |= line.find("bad submenu") != std::string::npos;
    EXPECT_TRUE(bad);
    // A fresh submenu is still attached after the report.
    EXPECT_NE(entries(m)[0]->i_submenu, nullptr);
    sysmenu_dispose(freshnative);
}

TEST_F(MenuTest, EnumerateDataStoresExtrasUnderIds)
{
    t_jmenu *m = menu("things");
    t_jcommand *c = jcommand_lookup(S("listthings"));
    // Static, because the capture-free enumerator reads them.
    static t_object *s_recs[2];
    for (auto &r : s_recs)
        r = static_cast<t_object *>(object_alloc(g_plain_class));
    t_hashtab *table = hashtab_new(0);
    // Called with i from 0, it writes the text and sets the extra; the non-zero answer means
    // "entry made".
    auto fn = [](long i, void *, char *text, void **extra) -> long {
        // Answering 0 at i == 3 ends the list after three entries.
        if (i >= 3) return 0;
        snprintf(text, 512, "item %ld", i);
        *extra = i < 2 ? s_recs[i] : nullptr;
        return 1;
    };
    ASSERT_EQ(jmenu_enumerate_data(m, c, 0, fn, nullptr, table), 0);
    EXPECT_EQ(menu_texts(m), (std::vector<std::string>{"item 0", "item 1", "item 2"}));
    // Only the two non-null extras are stored, keyed by the entry id as decimal text.
    EXPECT_EQ(hashtab_getsize(table), 2);
    for (long i = 0; i < 2; i++) {
        char key[32];
        snprintf(key, sizeof(key), "%ld", static_cast<long>(entries(m)[i]->i_id));
        t_object *o = nullptr;
        ASSERT_EQ(hashtab_lookup(table, S(key), &o), 0);
        EXPECT_EQ(o, s_recs[i]);
    }
    object_free(table);
}

TEST_F(MenuTest, PrototypesOfAClassFillAMenu)
{
    namespace fs = std::filesystem;
    // A class folder "filt" holding one ".json" and one ".noxproto" file.
    fs::create_directories(root + "/protos/filt");
    write("protos/filt/a.json", "{}");
    write("protos/filt/b.noxproto", "{}");
    std::string folder = root + "/protos";
    const char *f[] = {folder.c_str()};
    // Folders are set before init, and reset at the end.
    prototype_setfolders(f, 1);
    prototype_init5();
    t_jmenu *m = menu("things");
    ASSERT_EQ(prototype_enumerate(S("filt"), m, jcommand_lookup(S("listthings"))), 0);
    auto t = menu_texts(m);
    // Sorted because the listing order is not asserted.
    std::sort(t.begin(), t.end());
    EXPECT_EQ(t, (std::vector<std::string>{"a", "b"}));
    prototype_setfolders(nullptr, 0);
}

class MenuPathTest : public MenuTest
{
  protected:
    // The folder id for a path under the scratch root; a failure is recorded with the path.
    short folder_id(const std::string &rel)
    {
        short id = 0;
        char name[MAX_FILENAME_CHARS];
        EXPECT_EQ(path_frompathname((root + "/" + rel).c_str(), &id, name), 0) << rel;
        return id;
    }
    static t_jmenu *fresh_menu(const char *id)
    {
        return jmenu_new(S(id), S(id), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    }
    static std::vector<std::string> sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(MenuPathTest, ListsFoldersByMaskAndFlags)
{
    namespace fs = std::filesystem;
    fs::create_directories(root + "/lib/sub");
    fs::create_directories(root + "/other/sub");
    write("lib/one.json", "{}");
    write("lib/notes.bin", "x");
    write("lib/.hidden.json", "{}");
    write("lib/sub/two.json", "{}");
    write("other/sub/three.json", "{}");
    short lib = folder_id("lib"), other = folder_id("other");
    t_jmenu *m = fresh_menu("filesmenu");
    t_jcommand *c = jcommand_lookup(S("files"));

    // Mask 0 lists every file and the folder, and mask 1 only registered types. Flag 2 drops the
    // extension and flag 6 adds "..." after it. Flag 1 adds subfolders. The hidden file never
    // shows.
    struct Row {
        long flags, mask;
        std::vector<std::string> expect;
    } rows[] = {
        {0, 0, {"notes.bin", "one.json", "sub"}},
        {0, 1, {"one.json"}},
        {2, 1, {"one"}},
        {6, 1, {"one..."}},
        {1, 1, {"one.json", "sub"}},
    };
    for (const Row &r : rows) {
        // Without flag 8, each listing replaces the menu's entries.
        jmenu_enumerate_path(m, c, lib, r.flags, nullptr, r.mask, nullptr);
        EXPECT_EQ(sorted(menu_texts(m)), r.expect) << r.flags << " " << r.mask;
        // The texts and the records of the entries stay in step.
        EXPECT_EQ(menu_texts(m).size(), entries(m).size());
    }
    // Flag 8 appends.
    jmenu_enumerate_path(m, c, lib, 0, nullptr, 1, nullptr);
    // With flag 8, the second listing is appended to the first.
    jmenu_enumerate_path(m, c, lib, 8, nullptr, 1, nullptr);
    EXPECT_EQ(menu_texts(m), (std::vector<std::string>{"one.json", "one.json"}));
    // A filter leaves files out.
    jmenu_enumerate_path(m, c, lib, 0, [](uint32_t, const char *n, short) -> long { return n[0] == 'o'; }, 0,
                         nullptr);
    // A filter that answers non-zero leaves that file out: here "one.json" is dropped.
    EXPECT_EQ(sorted(menu_texts(m)), (std::vector<std::string>{"notes.bin", "sub"}));

    // Two subfolders of one name share one generated menu: the later listing fills it.
    t_jmenu *m2 = jmenu_new(S("other"), S("Other"), S(""), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // Flag 1 makes "sub" a submenu, generated under the name "enumeratepath_sub" and flagged as
    // generated and folder.
    jmenu_enumerate_path(m, c, lib, 1, nullptr, 1, nullptr);
    t_jmenu *sub = jmenu_lookup(S("enumeratepath_sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->m_flags, JMENU_FLAG_GENERATED | JMENU_FLAG_FOLDER);
    EXPECT_EQ(menu_texts(sub), std::vector<std::string>{"two.json"});
    // Listing the other "sub" reuses that same menu and refills it, so both parents now lead to
    // it.
    jmenu_enumerate_path(m2, c, other, 1, nullptr, 1, nullptr);
    EXPECT_EQ(jmenu_lookup(S("enumeratepath_sub")), sub);
    EXPECT_EQ(menu_texts(sub), std::vector<std::string>{"three.json"});
    auto leads = [&](t_jmenu *parent) {
        for (t_jmenuitem *e : entries(parent))
            if (e->i_kind == JMENUITEM_SUBMENU && e->i_submenu == sub) return true;
        return false;
    };
    EXPECT_TRUE(leads(m));
    EXPECT_TRUE(leads(m2));
    // A folder that cannot be opened leaves the menu cleared.
    jmenu_enumerate_path(m2, c, 9999, 0, nullptr, 0, nullptr);
    // Folder id 9999 does not resolve here, and the menu is left empty.
    EXPECT_TRUE(menu_texts(m2).empty());
}

TEST_F(MenuPathTest, FileRecordsAndWatchedFolders)
{
    std::filesystem::create_directories(root + "/lib");
    write("lib/one.json", "{}");
    write("lib/two.json", "{}");
    short lib = folder_id("lib");
    t_jmenu *m = fresh_menu("filesmenu");
    t_jcommand *c = jcommand_lookup(S("files"));
    t_hashtab *table = hashtab_new(0);
    // Flag 2 drops the extension from the texts. The table records each file under its entry's id.
    jmenu_enumerate_path(m, c, lib, 2, nullptr, 1, table);
    ASSERT_EQ(entries(m).size(), 2u);
    for (t_jmenuitem *e : entries(m)) {
        uint32_t type = 0;
        char name[MAX_FILENAME_CHARS] = "";
        short folder = 0;
        // The extra is preset to non-null so that its reset to nullptr is visible.
        void *extra = &folder;
        ASSERT_EQ(jmenu_enumerate_getfile(table, e->i_id, &type, name, &folder, &extra), 0);
        EXPECT_EQ(std::string(name), text(e) + ".json");
        EXPECT_EQ(type, NOX_FOURCC('J', 'S', 'O', 'N'));
        EXPECT_EQ(folder, lib);
        EXPECT_EQ(extra, nullptr);
        char byname[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(jmenu_enumerate_getfilebyname(table, name, &type, byname, &folder, nullptr), 0);
        EXPECT_STREQ(byname, name);
    }
    // Id 1 belongs to no record in this table.
    EXPECT_NE(jmenu_enumerate_getfile(table, 1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(jmenu_enumerate_getfilebyname(table, "nope.json", nullptr, nullptr, nullptr, nullptr), -1);
    object_free(table);

    // A watched folder: a change relists the command in all its menus with new ids. The command is
    // filled by listing the folder.
    static short s_lib;
    // Static, because the capture-free fill method reads it.
    s_lib = lib;
    t_noxclass *cls = class_new("menutestlister", nullptr, nullptr, sizeof(Target), nullptr, 0);
    // "fill" is the enumerating message of "files". It appends the listing of the folder to the
    // menu it is given.
    class_addmethod(
        cls, as_method(+[](t_object *, t_jmenu *menu, t_jcommand *cmd) {
            jmenu_enumerate_path(menu, cmd, s_lib, 8, nullptr, 1, nullptr);
        }),
        "fill", atomtype_private, 0);
    class_register(S("nobox"), cls);
    t_object *lister = static_cast<t_object *>(object_alloc(cls));
    S("nobodyhere")->thing = lister;
    // Old entries of "files" are removed before the command is added again through the lister.
    jmenu_clearenums(m, c);
    jmenu_add(m, c);
    EXPECT_EQ(sorted(menu_texts(m)), (std::vector<std::string>{"one.json", "two.json"}));
    t_atom_long oldid = entries(m)[0]->i_id;
    // The watcher's "filechanged", carrying the folder id as a pointer-sized value, relists the
    // command with new ids.
    t_object *watcher = jcommand_watchpath(c, lib, 0);
    ASSERT_NE(watcher, nullptr);
    write("lib/three.json", "{}");
    object_method(watcher, S("filechanged"), nullptr, reinterpret_cast<void *>(static_cast<t_ptr_int>(lib)));
    EXPECT_EQ(sorted(menu_texts(m)), (std::vector<std::string>{"one.json", "three.json", "two.json"}));
    for (t_jmenuitem *e : entries(m))
        EXPECT_NE(e->i_id, oldid);
    // Unbound before the lister is freed.
    S("nobodyhere")->thing = nullptr;
    object_free(lister);
}

// ---- the name-list popup ----------------------------------------------------------------------------

TEST_F(MenuTest, NameListPopup)
{
    // A window with no associated object, reached through the Haswind's "getwind".
    t_object *w = window(nullptr, 1);
    auto *h = static_cast<Haswind *>(object_alloc(g_haswind_class));
    h->wind = w;
    // "(a" shows as "a" and disabled, "-" is a separator, and the repeated "b" appears twice.
    t_symbol *names[] = {S("(a"), S("-"), S("b"), S("b")};
    std::vector<std::string> log;
    static std::vector<std::string> *s_log;
    s_log = &log;
    post_setlogtap([](const char *t) { s_log->push_back(t); });
    // Choosing either "b" (items 3 and 4) answers 2, the index of the first "b".
    for (long choose : {3L, 4L}) {
        g_choose = choose;
        EXPECT_EQ(jmenu_proxy_popup(4, names, &h->ob, 0, 0), 2) << choose;
        EXPECT_EQ(g_popuptexts, (std::vector<std::string>{"a", "-", "b", "b"}));
        EXPECT_EQ(g_popupenabled[0], 0);
        EXPECT_EQ(g_popupenabled[2], 1);
    }
    g_choose = 0;
    // With nothing chosen, the answer is -1.
    EXPECT_EQ(jmenu_proxy_popup(4, names, &h->ob, 0, 0), -1);
    post_setlogtap(nullptr);
    // One "invoke" command serves every popup.
    for (const auto &line : log)
        EXPECT_EQ(line.find("duplicate command"), std::string::npos) << line;
    // The popups leave no "proxypop" menu in the table.
    EXPECT_EQ(jmenu_lookup(S("proxypop")), nullptr);
    // Without a window the answer is -1.
    h->wind = nullptr;
    // Without a window, and with no object at all, the answer is -1.
    EXPECT_EQ(jmenu_proxy_popup(4, names, &h->ob, 0, 0), -1);
    EXPECT_EQ(jmenu_proxy_popup(4, names, nullptr, 0, 0), -1);
    object_free(h);
    object_free(w);
}

} // namespace

}  // namespace menu_test
