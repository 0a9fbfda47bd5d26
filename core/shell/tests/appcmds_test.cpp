// The application commands of `nox` and the Window menu, driven through menus built from a
// fixture interface file: the commands that do nothing, the list handlers, the update handler,
// snap to grid, the window commands with the menubar notification, the documentation windows and
// the listing and choosing of windows. Windows, patchers and the classes of later modules are
// small recording test classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "core/shell/appcmds.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/windowmenu.h"
#include "system/event_state.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

using nox_kernel_internal::as_method;
using nox_test::L;
// Kept apart from the local S below: SA builds an atom holding a symbol, while S returns the
// t_symbol pointer itself.
constexpr auto SA = nox_test::S; // a symbol atom

namespace
{

// Interns the string through gensym, so equal strings give the same pointer and the tests can
// compare symbols by pointer, as entries_of does with c_message == S(command).
t_symbol *S(const char *s) { return gensym(s); }

// Everything the test classes hear, in order: "receiver:message args".
std::vector<std::string> g_log;

// Puts a space before each atom, so no arguments give an empty string and one gives " 3". A log
// line then reads "menubar:windowmenuindex 3" with no trailing space.
std::string args_text(long ac, const t_atom *av)
{
    std::string out;
    for (long i = 0; i < ac; i++)
        out += std::string(" ") + atom_string(av + i);
    return out;
}

// Test object that turns each message it hears into a g_log line tagged with name. The caller sets
// name right after object_alloc, because the log reads it. The window class "jwind" uses the same
// layout.
struct Recorder {
    t_object ob;
    const char *name;
};

// Bound as "anything" with gimme, so a message with no method of its own arrives here with its
// selector and atoms. For example, windowmenuindex with 3 logs "menubar:windowmenuindex 3".
void *recorder_anything(Recorder *x, t_symbol *s, long ac, t_atom *av)
{
    g_log.push_back(std::string(x->name) + ":" + s->name + args_text(ac, av));
    return nullptr;
}

// Has its own method, so a refresh logs "name:refresh" and does not go through recorder_anything.
void *recorder_refresh(Recorder *x)
{
    g_log.push_back(std::string(x->name) + ":refresh");
    return nullptr;
}

// A window's owner (a patcher view): "title", "listwindow" and "visible", and "getwind".
struct Owner {
    t_object ob;
    t_symbol *title;
    // The Window menu tests expect an owner to be left out of the list when either listwindow or
    // visible is zero.
    t_atom_long listwindow;
    t_atom_long visible;
    // The object getwind returns. A test sets it to null to model an owner that no longer has a
    // window object.
    t_object *wind;
};
// Registered as private, so it is called directly with no typed arguments and answers the window
// pointer.
void *owner_getwind(Owner *o) { return o->wind; }

// The window class "jwind": its class methods walk and close the test windows.
std::vector<Owner *> g_windows; // in window order, first to last
// Walks a reversed copy, so the callback sees the last window first; created b, a, c gives c, a,
// b. A non-zero answer from fn stops the walk. The return value is always 0.
long jwind_iterate(t_windowlist_fn fn, void *arg)
{
    std::vector<Owner *> order(g_windows.rbegin(), g_windows.rend());
    for (Owner *o : order)
        if (fn(&o->ob, arg))
            break;
    return 0;
}
// Logs only. The Window menu test checks that a chosen window logs this after movetomainscreen
// when option is held.
void *jwind_bringtofront(Recorder *x)
{
    g_log.push_back(std::string(x->name) + ":bringtofront");
    return nullptr;
}
// Logs only. The choosing test expects it only while g_option is 1.
void *jwind_movetomainscreen(Recorder *x)
{
    g_log.push_back(std::string(x->name) + ":movetomainscreen");
    return nullptr;
}
// A class method taking no window. It logs a single "jwind:closeall" line and does not touch
// g_windows.
long jwind_closeall(void *)
{
    g_log.push_back("jwind:closeall");
    return 0;
}

// Classes of later modules made by name: the text editor and the documentation window.
struct Made {
    t_object ob;
    t_symbol *title;
};
// Everything the constructors below allocate. TearDown frees and clears it.
std::vector<t_object *> g_made;
void *docwindow_new(t_symbol *file, t_symbol *style, t_ptr_int flag)
{
    g_log.push_back(std::string("docwindow:new ") + (file ? file->name : "(none)") + " " +
                    (style ? style->name : "(none)") + " " + std::to_string(flag));
    auto *x = static_cast<t_object *>(object_alloc(class_findbyname(S("nobox"), S("docwindow"))));
    g_made.push_back(x);
    return x;
}
// Logs whether an owner was passed, as 0 or 1, and the flags. A free-standing editor from newtext
// logs "jed:new 0 0".
void *jed_new(t_object *owner, t_ptr_int flags)
{
    g_log.push_back("jed:new " + std::to_string(owner != nullptr) + " " + std::to_string(flags));
    auto *x = static_cast<t_object *>(object_alloc(class_findbyname(S("nobox"), S("jed"))));
    g_made.push_back(x);
    return x;
}
// Always the same name, so the test can check that newtext titles its editor with it.
t_symbol *next_untitled() { return S("Untitled1"); }
// Logs "nox" only when exactly one object atom arrives and it is the object bound to the symbol
// nox. Any other arguments log "other".
void *inspector_new(t_symbol *, long ac, t_atom *av)
{
    g_log.push_back(std::string("singleinspector:new ") +
                    (ac == 1 && atom_gettype(av) == atomtype_obj && atom_getobj(av) == gensym("nox")->thing ? "nox"
                                                                                                             : "other"));
    auto *x = static_cast<t_object *>(object_alloc(class_findbyname(S("nobox"), S("singleinspector"))));
    g_made.push_back(x);
    return x;
}
// Counts calls of the jed_open window hook that one test installs.
long g_jedopens = 0;

// Patchers for snap to grid, walked by a stand-in for the model layer's patcher walk.
struct Patcher {
    t_object ob;
    // How many times snaptogrid_notify reached this patcher; object_alloc leaves it at zero for
    // the test to count from.
    long notified;
};
std::vector<Patcher *> g_patchers;
void *patcher_notify(Patcher *p)
{
    ++p->notified;
    return nullptr;
}
// Calls fn on each patcher in g_patchers, in order, with the same arg, which is what appcmds uses
// to notify patchers of a snap change.
void fake_eachdo(method fn, void *arg)
{
    for (Patcher *p : g_patchers)
        fn(p, arg);
}
// Counts calls of the midisetup model hook.
long g_midisetups = 0;
// The entry ids the recent_fromcmd hook was asked to open, in order.
std::vector<t_atom_long> g_recentopened;
// Adds the same three entries each time. The tests check that listing again leaves three entries
// and not six.
void fake_recent_enumerate(t_jmenu *menu, t_jcommand *command)
{
    for (const char *name : {"r1", "r2", "r3"})
        jmenu_addenum(menu, command, name);
}
// The number the wiretap_count hook answers, which becomes the update answer for
// removeallwiretaps.
long g_wiretaps = 0;

t_noxclass *g_recorder, *g_owner, *g_window, *g_patcher;

// The guard keeps these classes registered once for the whole program. Tests only allocate and
// free instances of them, unlike the window class, which is remade for each test.
void make_classes()
{
    if (g_recorder)
        return;
    g_recorder = class_new("appcmdsrecorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
    class_addmethod(g_recorder, as_method(recorder_anything), "anything", atomtype_gimme, 0);
    class_addmethod(g_recorder, as_method(recorder_refresh), "refresh", 0);
    class_register(S("nobox"), g_recorder);

    g_owner = class_new("appcmdsowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    class_addattr(g_owner, attr_offset_new("title", _sym_symbol, 0, nullptr, nullptr, offsetof(Owner, title)));
    class_addattr(g_owner, attr_offset_new("listwindow", _sym_long, 0, nullptr, nullptr, offsetof(Owner, listwindow)));
    class_addattr(g_owner, attr_offset_new("visible", _sym_long, 0, nullptr, nullptr, offsetof(Owner, visible)));
    class_addmethod(g_owner, as_method(owner_getwind), "getwind", atomtype_private, 0);
    class_register(S("nobox"), g_owner);


    // snaptogrid_notify takes no arguments; the snap tests count its calls per patcher.
    g_patcher = class_new("appcmdspatcher", nullptr, nullptr, sizeof(Patcher), nullptr, 0);
    class_addmethod(g_patcher, as_method(patcher_notify), "snaptogrid_notify", 0);
    class_register(S("nobox"), g_patcher);

    // Its constructor is private and takes a file, a style and a flag directly, which is how
    // docwindow_new is declared.
    t_noxclass *doc = class_new("docwindow", as_method(docwindow_new), nullptr, sizeof(Made), nullptr,
                                atomtype_private, 0);
    class_register(S("nobox"), doc);
    // Takes gimme arguments, so the preferences command can pass nox as an object atom.
    t_noxclass *inspector = class_new("singleinspector", as_method(inspector_new), nullptr, sizeof(Made), nullptr,
                                      atomtype_gimme, 0);
    class_register(S("nobox"), inspector);
    // Private constructor with an owner and flags. It is the only made class with a title
    // attribute.
    t_noxclass *jed = class_new("jed", as_method(jed_new), nullptr, sizeof(Made), nullptr, atomtype_private, 0);
    class_addattr(jed, attr_offset_new("title", _sym_symbol, 0, nullptr, nullptr, offsetof(Made, title)));
    class_register(S("nobox"), jed);
}

// The window class lives for one test only: other tests of this program make their own "jwind".
// A name that another test left registered refuses the registration.
t_noxerr make_window_class()
{
    // Registers bringtofront and movetomainscreen per window, and iterate and closeall as private
    // class methods. The register result goes back so SetUp can fail when a "jwind" is still
    // registered.
    g_window = class_new("jwind", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
    class_addmethod(g_window, as_method(jwind_bringtofront), "bringtofront", 0);
    class_addmethod(g_window, as_method(jwind_movetomainscreen), "movetomainscreen", 0);
    class_addmethod(g_window, as_method(jwind_iterate), "iterate", atomtype_private, 0);
    class_addmethod(g_window, as_method(jwind_closeall), "closeall", atomtype_private, 0);
    return class_register(S("nobox"), g_window);
}

// The two commands with flags 1 are the toggles whose entries show a check. The four commands with
// enumtarget and enummsg are the listed ones, which tests fill with jmenu_command_invalidate. A
// "-" in a menu's command list is no command entry, so entries_of skips it.
const char *kInterface = R"({"interface": {
  "commands": [
    {"message": "resume", "label": "Resume"},
    {"message": "tracestep", "label": "Step"},
    {"message": "tracecontinue", "label": "Continue"},
    {"message": "traceabort", "label": "Abort"},
    {"message": "tracepause", "label": "Pause"},
    {"message": "removeallwiretaps", "label": "Remove All Watchpoints"},
    {"message": "segpatchcords", "label": "Segmented Patch Cords", "flags": 1},
    {"message": "snaptogrid", "label": "Snap to Grid", "flags": 1},
    {"message": "closeall", "label": "Close All"},
    {"message": "minimizeall", "label": "Minimize All"},
    {"message": "window", "label": "Windows", "enumtarget": "nox", "enummsg": "listwindows"},
    {"message": "color", "label": "Colors", "enumtarget": "nox", "enummsg": "listcolors"},
    {"message": "font", "label": "Fonts", "enumtarget": "nox", "enummsg": "listfonts"},
    {"message": "openrecent", "label": "Open Recent", "enumtarget": "nox", "enummsg": "listrecent"}
  ],
  "menus": [
    {"id": "debugmenu", "label": "Debug", "commands": ["resume", "tracestep", "tracecontinue", "traceabort",
                                                       "tracepause", "removeallwiretaps", "segpatchcords",
                                                       "snaptogrid"]},
    {"id": "windowmenu", "label": "Window", "commands": ["minimizeall", "closeall", "-", "window"]},
    {"id": "colormenu", "label": "Colors", "commands": ["color"]},
    {"id": "fontmenu", "label": "Fonts", "commands": ["font"]},
    {"id": "recentmenu", "label": "Open Recent", "commands": ["openrecent"]}
  ]
}})";

// What option_hook answers for the option key. SetUp resets it to 0, and a test sets it to 1 to
// hold option down.
long g_option = 0;
// Any key other than option always reads as up.
long option_hook(t_eventstate_key key) { return key == EVENTSTATE_KEY_OPTION ? g_option : 0; }

class AppCommandsTest : public ScratchFolderTest
{
  protected:
    // The object bound to the symbol nox. SetUp asserts it is set, and send delivers every command
    // to it.
    t_object *nox = nullptr;
    // Bound to the symbol "menubar", so the window commands' windowmenuindex notifications land in
    // g_log.
    Recorder *menubar = nullptr;

    void SetUp() override
    {
        // The kernel boots first, then the scratch root, and .json is registered as a file type
        // before the interface file is read.
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxappcmds-XXXXXX"));
        fileformat_add(S(".json"), S("JSON"), 0, nullptr, nullptr);
        make_classes();
        // The window class is remade here and freed in TearDown, so a leftover from another test
        // shows up as a failed registration.
        ASSERT_EQ(make_window_class(), NOX_ERR_NONE) << "a \"jwind\" class was left registered";
        // Both resets come before install and init, so no menu or command from an earlier test
        // survives into this one.
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        jmenu_install();
        jmenu_init();
        write("interface.json", kInterface);
        // path_frompathname gives the folder id of the scratch root, and the interface file name
        // is resolved against it.
        short folder = 0;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        ASSERT_EQ(jmenu_interface_fromjsonfile("interface.json", folder), 0);
        nox = S("nox")->thing;
        ASSERT_NE(nox, nullptr);
        // Zero-initialised, so any hook not set here stays null. The two lambdas capture nothing
        // and read and write globals, which lets them serve as plain function pointers.
        t_appcmds_modelhooks model = {};
        model.patcher_eachdo = fake_eachdo;
        model.wiretap_count = [] { return g_wiretaps; };
        model.midisetup = [] { ++g_midisetups; };
        model.recent_enumerate = fake_recent_enumerate;
        // Records the id and answers null; the test only checks which id was asked for.
        model.recent_fromcmd = [](t_atom_long id) -> void * {
            g_recentopened.push_back(id);
            return nullptr;
        };
        g_recentopened.clear();
        appcmds_setmodelhooks(&model);
        // Only nextuntitled is set; the window count, window_at and jed_open hooks stay null until
        // a test installs its own table.
        t_appcmds_windowhooks windows = {};
        windows.nextuntitled = next_untitled;
        appcmds_setwindowhooks(&windows);
        // From here the option key follows g_option, which the documentation and window tests
        // toggle.
        eventstate_setkeyhook(option_hook);
        g_option = 0;
        g_log.clear();
        // Made through recorder(), so it joins owned and TearDown frees it.
        menubar = recorder("menubar");
        S("menubar")->thing = &menubar->ob;
        // Cleared last, so a test sees only the console lines its own commands post.
        nox_test_console_clear();
    }

    void TearDown() override
    {
        // Unbound before the recorders are freed, so nothing left can notify a freed menubar.
        S("menubar")->thing = nullptr;
        eventstate_setkeyhook(nullptr);
        appcmds_setmodelhooks(nullptr);
        appcmds_setwindowhooks(nullptr);
        // Menus are reset before the objects are freed, and the window class is freed only after
        // its instances in owned. g_window is null when a test has already freed the class.
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        for (t_object *o : owned)
            object_free(o);
        if (g_window)
            class_free(g_window);
        g_window = nullptr;
        for (t_object *o : g_made)
            object_free(o);
        g_made.clear();
        g_windows.clear();
        g_patchers.clear();
        // Restarts the scheduler, so a test that stopped it does not carry a stopped scheduler
        // into the next test.
        sched_restart();
        ScratchFolderTest::TearDown();
    }

    // Every object the fixture allocates, freed in allocation order by TearDown.
    std::vector<t_object *> owned;

    Recorder *recorder(const char *name)
    {
        auto *r = static_cast<Recorder *>(object_alloc(g_recorder));
        r->name = name;
        owned.push_back(&r->ob);
        return r;
    }

    // Makes an owner and its window object and appends the owner to g_windows, so jwind_iterate
    // visits it. A null title stays null on the owner, while the window logs as "untitled".
    Owner *window(const char *title, long listwindow = 1, long visible = 1)
    {
        auto *o = static_cast<Owner *>(object_alloc(g_owner));
        o->title = title ? S(title) : nullptr;
        o->listwindow = listwindow;
        o->visible = visible;
        auto *w = static_cast<Recorder *>(object_alloc(g_window));
        w->name = title ? title : "untitled";
        o->wind = &w->ob;
        owned.push_back(&o->ob);
        owned.push_back(&w->ob);
        g_windows.push_back(o);
        return o;
    }

    // An empty vector sends a count of 0, so a command can be tried with no arguments at all.
    void send(const char *message, std::vector<t_atom> args = {})
    {
        object_method_typed(nox, S(message), static_cast<long>(args.size()), args.data(), nullptr);
    }


    static t_jmenu *menu(const char *name) { return jmenu_lookup(S(name)); }
    // Collects, in menu order, only command entries bound to the named command. A null menu gives
    // an empty list, and separators and other commands are skipped.
    static std::vector<t_jmenuitem *> entries_of(t_jmenu *m, const char *command)
    {
        std::vector<t_jmenuitem *> out;
        for (long i = 0; m && i < linklist_getsize(m->m_items); i++) {
            auto *e = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
            if (e && e->i_kind == JMENUITEM_COMMAND && e->i_command && e->i_command->c_message == S(command))
                out.push_back(e);
        }
        return out;
    }
    // The first matching entry, or null when the menu has none, which the tests assert before
    // using it.
    static t_jmenuitem *entry(const char *menuname, const char *command)
    {
        auto all = entries_of(menu(menuname), command);
        return all.empty() ? nullptr : all.front();
    }
    // One byte more than JMENU_TEXTMAX, for the terminating null.
    static std::string text(t_jmenuitem *e)
    {
        char buf[JMENU_TEXTMAX + 1];
        jmenuitem_gettext(e, buf);
        return buf;
    }
    // Starts at -1, a value neither check state takes, so the tests compare against 0 or 1
    // exactly.
    static long checked(t_jmenuitem *e)
    {
        long flag = -1;
        jmenuitem_getcheck(e, &flag);
        return flag;
    }
    // Invalidating the "window" command makes its entries be listed again from the current
    // g_windows.
    void relist_windows() { jmenu_command_invalidate(S("window"), nullptr, nullptr); }
    std::vector<std::string> window_titles()
    {
        std::vector<std::string> out;
        for (t_jmenuitem *e : entries_of(menu("windowmenu"), "window"))
            out.push_back(text(e));
        return out;
    }

    // Every attribute of nox as text, so a test can see that nothing changed.
    std::string nox_state()
    {
        // Writes each attribute of nox in class order as "name= values;", then the snap value, the
        // options-dirty flag and the scheduler state. Two calls give equal strings only when all
        // of these match. Each value array and the name array are freed after use.
        long n = 0;
        t_symbol **names = nullptr;
        std::string out;
        if (class_attr_getnames_ordered(nox_class(), &n, &names) != NOX_ERR_NONE)
            return out;
        for (long i = 0; i < n; i++) {
            long ac = 0;
            t_atom *av = nullptr;
            object_attr_getvalueof(nox, names[i], &ac, &av);
            out += std::string(names[i]->name) + "=" + args_text(ac, av) + ";";
            if (av)
                sysmem_freeptr(av);
        }
        sysmem_freeptr(names);
        out += "snap=" + std::to_string(g_nox_snaptogrid) + ";dirty=" + std::to_string(nox_optionsdirty()) +
               ";stopped=" + std::to_string(sched_isstopped());
        return out;
    }
};

// ---- commands that do nothing, and the small ones ------------------------------------------------------

TEST_F(AppCommandsTest, CommandsThatDoNothingChangeNothingAndAnswerNothing)
{
    // Bound under a reply name, so a command that answered to a reply name would show up in g_log.
    Recorder *reply = recorder("reply");
    S("appcmdsreply")->thing = &reply->ob;
    window("a");
    // Each of these must be bound on nox and yet leave state, the log and the console unchanged.
    const char *nothing[] = {"newpatcher", "newjpatcher",    "newproj",          "newtimeline",  "template",
                             "templatebyname", "newfromclipboard", "traceenable", "tracedisable", "tracestep",
                             "tracecontinue", "traceabort",  "tracepause",       "cascade",      "tilehorizontally",
                             "tilevertically", "restoreall", "debugpanel",       "filepreferences", "defaults",
                             "install",        "extrabyname"};
    std::string before = nox_state();
    for (const char *m : nothing) {
        ASSERT_NE(zgetfn(nox, S(m)), nullptr) << m << " is not bound";
        // The three shapes cover a name first, an entry id first and no arguments, so no argument
        // layout wakes any of them.
        send(m, {SA("appcmdsreply"), L(4353)}); // a name first, as a reply name would come
        send(m, {L(4353), SA("appcmdsreply")}); // an entry id first, as a menu choice comes
        send(m);
        EXPECT_EQ(nox_state(), before) << m;
        EXPECT_TRUE(g_log.empty()) << m << ": " << (g_log.empty() ? "" : g_log.front());
        EXPECT_TRUE(nox_test_console_take().empty()) << m;
    }
    // traceautostep is checked apart from the list, and only with one long argument.
    send("traceautostep", {L(1)});
    EXPECT_EQ(nox_state(), before);
    EXPECT_TRUE(g_log.empty());
    S("appcmdsreply")->thing = nullptr;
}

TEST_F(AppCommandsTest, NewTableReportsThatItIsNoLongerSupported)
{
    // newtable is expected to post exactly one console line naming itself, and nothing else.
    send("newtable", {L(4400)});
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, 3);
    EXPECT_NE(lines[0].text.find("nox_newtable: no longer supported"), std::string::npos);
}

TEST_F(AppCommandsTest, OptionsDirtySetsItsFlag)
{
    // Cleared first, so the 1 below can only come from the optionsdirty message.
    nox_setoptionsdirty(0);
    send("optionsdirty");
    EXPECT_EQ(nox_optionsdirty(), 1);
}

TEST_F(AppCommandsTest, ListColorsAddsSeventeenEmptyEntriesAndListFontsNone)
{
    // Listing colors gives seventeen entries with empty text, and listing fonts gives none.
    // Listing colors again replaces the entries instead of adding to them.
    jmenu_command_invalidate(S("color"), nullptr, nullptr);
    jmenu_command_invalidate(S("font"), nullptr, nullptr);
    auto colors = entries_of(menu("colormenu"), "color");
    EXPECT_EQ(colors.size(), 17u);
    for (t_jmenuitem *e : colors)
        EXPECT_EQ(text(e), "");
    EXPECT_TRUE(entries_of(menu("fontmenu"), "font").empty());
    // Listed again, not doubled.
    jmenu_command_invalidate(S("color"), nullptr, nullptr);
    EXPECT_EQ(entries_of(menu("colormenu"), "color").size(), 17u);
}

TEST_F(AppCommandsTest, NewTextMakesAFreeStandingEditorTitledWithTheNextUntitledName)
{
    // The editor is made with no owner and flags 0 and is titled "Untitled1" by the next_untitled
    // hook.
    send("newtext", {L(4400)});
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"jed:new 0 0"});
    EXPECT_EQ(object_attr_getsym(g_made[0], S("title")), S("Untitled1"));
}

TEST_F(AppCommandsTest, PreferencesAndOpenAsTextReachTheirWindows)
{
    // The inspector gets nox as its single object argument, as inspector_new logs it.
    send("preferences", {L(4400)});
    EXPECT_EQ(g_log, std::vector<std::string>{"singleinspector:new nox"});
    g_jedopens = 0;
    send("openastext", {L(4400)}); // no editor module yet: nothing
    EXPECT_EQ(g_jedopens, 0);
    t_appcmds_windowhooks w = {};
    w.jed_open = [] { ++g_jedopens; };
    // The new table has only jed_open, so it also drops the nextuntitled hook that SetUp set.
    appcmds_setwindowhooks(&w);
    send("openastext", {L(4400)});
    EXPECT_EQ(g_jedopens, 1);
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(AppCommandsTest, MidiSetupReachesTheModelLayersSetupOnce)
{
    // Called once with hooks and not at all after appcmds_setmodelhooks(nullptr).
    g_midisetups = 0;
    send("midisetup", {L(4400)});
    EXPECT_EQ(g_midisetups, 1);
    appcmds_setmodelhooks(nullptr);
    send("midisetup", {L(4400)}); // without the model layer nothing happens
    EXPECT_EQ(g_midisetups, 1);
}

TEST_F(AppCommandsTest, TheWelcomeScreenWithoutItsPatcherIsReportedByTheLoader)
{
    // With no welcome patcher in the scratch folder, some console line has to name
    // nox_welcome.noxpat.
    send("showwelcomescreen", {L(4400)});
    auto lines = nox_test_console_take();
    ASSERT_FALSE(lines.empty());
    bool named = false;
    for (const std::string &line : lines)
        named = named || line.find("nox_welcome.noxpat") != std::string::npos;
    EXPECT_TRUE(named);
    // Cancelled (a file from the command line was opened): the start-up welcome shows nothing.
    nox_cancelwelcome();
    nox_welcome();
    EXPECT_TRUE(nox_test_console_take().empty());
}

// The windows the count and window_at hooks report, by index from 0.
std::vector<t_object *> g_order;
long count_windows() { return static_cast<long>(g_order.size()); }
// Out-of-range indexes give null instead of reading past g_order.
t_object *window_at(long i) { return i >= 0 && i < count_windows() ? g_order[static_cast<size_t>(i)] : nullptr; }

TEST_F(AppCommandsTest, RefreshAllSendsRefreshFromTheLastWindowToTheFirst)
{
    g_order.clear();
    for (const char *name : {"first", "second", "third"}) {
        auto *r = recorder(name);
        g_order.push_back(&r->ob);
    }
    nox_refreshall(); // no window module yet: nothing
    EXPECT_TRUE(g_log.empty());
    // Positional: the first two fields are count and window_at, and the rest stay null. With three
    // windows, refresh goes to index 2, then 1, then 0.
    t_appcmds_windowhooks w = {count_windows, window_at, nullptr, nullptr};
    appcmds_setwindowhooks(&w);
    nox_refreshall();
    EXPECT_EQ(g_log, (std::vector<std::string>{"third:refresh", "second:refresh", "first:refresh"}));
    g_order.clear();
}

// ---- the update handler ------------------------------------------------------------------------------

TEST_F(AppCommandsTest, ResumeIsEnabledOnlyWhileTheSchedulerIsStopped)
{
    t_jmenuitem *e = entry("debugmenu", "resume");
    ASSERT_NE(e, nullptr);
    // While the scheduler runs, resume is disabled. It becomes enabled after sched_stop, and
    // choosing it restarts the scheduler, disabling it again.
    jmenu_update(menu("debugmenu"), nullptr);
    EXPECT_EQ(e->i_enabled, 0);
    sched_stop();
    jmenu_update(menu("debugmenu"), nullptr);
    EXPECT_EQ(e->i_enabled, 1);
    jmenu_process(e->i_id, nullptr); // choosing it clears the stop
    EXPECT_EQ(sched_isstopped(), 0);
    jmenu_update(menu("debugmenu"), nullptr);
    EXPECT_EQ(e->i_enabled, 0);
}

TEST_F(AppCommandsTest, RecentFilesAreListedAfreshWhenTheMenuIsUpdatedAndOpenByEntryId)
{
    // The first listing fills three entries, r1 to r3, through fake_recent_enumerate.
    jmenu_command_invalidate(S("openrecent"), nullptr, nullptr);
    ASSERT_EQ(entries_of(menu("recentmenu"), "openrecent").size(), 3u);
    // Asking each entry lists the command afresh, freeing the entries the update is walking.
    jmenu_update(menu("recentmenu"), nullptr);
    auto listed = entries_of(menu("recentmenu"), "openrecent");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(text(listed[0]), "r1");
    EXPECT_EQ(text(listed[2]), "r3");
    // Choosing the middle entry passes its own entry id to recent_fromcmd.
    jmenu_process(listed[1]->i_id, nullptr);
    EXPECT_EQ(g_recentopened, std::vector<t_atom_long>{listed[1]->i_id});
    // Without a numeric entry id nothing opens.
    send("openrecent", {SA("r2")});
    send("openrecent", {SA("r2"), SA("nonumber")});
    EXPECT_EQ(g_recentopened.size(), 1u);
}

TEST_F(AppCommandsTest, TraceCommandsFollowTheDebuggersStepAndPauseQuestions)
{
    // The update handler is called directly here, with the object read as a t_nox.
    auto *x = reinterpret_cast<t_nox *>(nox);
    struct Row {
        char stepping, intraceloop;
    } rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // These debugger flags are process-wide, so they are saved and restored. The four rows cover
    // each combination, and each update answer must equal the debugger's own can-step or can-pause
    // answer.
    char savedstep = g_msg_debug_stepping, savedloop = g_msg_debug_intraceloop;
    for (const Row &r : rows) {
        g_msg_debug_stepping = r.stepping;
        g_msg_debug_intraceloop = r.intraceloop;
        for (const char *c : {"tracestep", "tracecontinue", "traceabort"})
            EXPECT_EQ(nox_updatecommand(x, S(c), nullptr), msg_debug_canstep()) << c << int(r.stepping);
        EXPECT_EQ(nox_updatecommand(x, S("tracepause"), nullptr), msg_debug_canpause());
    }
    g_msg_debug_stepping = 1;
    g_msg_debug_intraceloop = 1;
    EXPECT_EQ(nox_updatecommand(x, S("tracestep"), nullptr), 1); // the table above saw both answers
    g_msg_debug_stepping = savedstep;
    g_msg_debug_intraceloop = savedloop;
}

TEST_F(AppCommandsTest, RemoveAllWiretapsAnswersTheWatchpointCount)
{
    auto *x = reinterpret_cast<t_nox *>(nox);
    // The answer is the hook's count, 3 or 0. With no model hooks it is 0.
    g_wiretaps = 3;
    EXPECT_EQ(nox_updatecommand(x, S("removeallwiretaps"), nullptr), 3);
    g_wiretaps = 0;
    EXPECT_EQ(nox_updatecommand(x, S("removeallwiretaps"), nullptr), 0);
    appcmds_setmodelhooks(nullptr);
    EXPECT_EQ(nox_updatecommand(x, S("removeallwiretaps"), nullptr), 0);
}

TEST_F(AppCommandsTest, APreferenceToggleShowsThePreferenceAndChoosingItFlipsIt)
{
    auto *x = reinterpret_cast<t_nox *>(nox);
    t_jmenuitem *e = entry("debugmenu", "segpatchcords");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(object_attr_get(nox, S("segpatchcords")), nullptr);
    // Setting 1, 0, 1 checks that the check mark follows the attribute in both directions after
    // each update.
    for (long value : {1L, 0L, 1L}) {
        object_attr_setlong(nox, S("segpatchcords"), value);
        jmenu_update(menu("debugmenu"), nullptr);
        EXPECT_EQ(checked(e), value);
    }
    EXPECT_EQ(nox_updatecommand(x, S("segpatchcords"), nullptr), -1); // the enabled state stays
    // The last value set was 1, so choosing the entry flips it to 0, and choosing it again flips
    // it back to 1.
    jmenu_process(e->i_id, nullptr);
    EXPECT_EQ(object_attr_getlong(nox, S("segpatchcords")), 0);
    jmenu_update(menu("debugmenu"), nullptr);
    EXPECT_EQ(checked(e), 0);
    jmenu_process(e->i_id, nullptr);
    EXPECT_EQ(object_attr_getlong(nox, S("segpatchcords")), 1);
    // A command that is no attribute answers -1 and marks nothing.
    EXPECT_EQ(nox_updatecommand(x, S("closeall"), nullptr), -1);
}

// ---- snap to grid ------------------------------------------------------------------------------------

TEST_F(AppCommandsTest, SnapToGridNotifiesEachPatcherOnceForTheSameValue)
{
    // Two patchers, both in owned and g_patchers, so fake_eachdo reaches both.
    for (int i = 0; i < 2; i++) {
        auto *p = static_cast<Patcher *>(object_alloc(g_patcher));
        owned.push_back(&p->ob);
        g_patchers.push_back(p);
    }
    // Reset first, so the first message with 1 is a change and the second is not. Each patcher
    // then counts 1, and switching to 0 raises each count to 2.
    g_nox_snaptogrid = 0;
    t_jmenuitem *e = entry("debugmenu", "snaptogrid");
    send("snaptogrid", {L(1)});
    send("snaptogrid", {L(1)});
    for (Patcher *p : g_patchers)
        EXPECT_EQ(p->notified, 1);
    EXPECT_EQ(g_nox_snaptogrid, 1);
    EXPECT_EQ(checked(e), 1);
    send("snaptogrid", {L(0)});
    for (Patcher *p : g_patchers)
        EXPECT_EQ(p->notified, 2);
    EXPECT_EQ(checked(e), 0);
    EXPECT_EQ(g_nox_snaptogrid, 0);
}

// ---- window commands and the menubar notification ------------------------------------------------

TEST_F(AppCommandsTest, CloseAllClosesEveryWindowThenTellsTheMenubarTheEntrysPosition)
{
    // Choosing the entry closes the windows first, then sends the menubar the entry's position in
    // the Window menu.
    t_jmenuitem *e = entry("windowmenu", "closeall");
    ASSERT_NE(e, nullptr);
    jmenu_process(e->i_id, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"jwind:closeall", "menubar:windowmenuindex " +
                                                                     std::to_string(e->i_position)}));
    // Without a menubar object only the windows are closed.
    S("menubar")->thing = nullptr;
    g_log.clear();
    jmenu_process(e->i_id, nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>{"jwind:closeall"});
}

TEST_F(AppCommandsTest, MagnifierCallsTheInstalledToggleOnly)
{
    // Static, because a lambda used as a plain function pointer cannot capture. It is reset
    // because the static outlives the test.
    static int toggles = 0;
    toggles = 0;
    nox_setmagnifierhook(nullptr);
    send("magnifier");
    EXPECT_EQ(toggles, 0) << "nothing installed: nothing happens";
    nox_setmagnifierhook([] { toggles++; });
    send("magnifier");
    send("magnifier");
    EXPECT_EQ(toggles, 2);
    nox_setmagnifierhook(nullptr);
}

TEST_F(AppCommandsTest, WindowCommandsWithoutAnEntryIdNotifyNobody)
{
    // Neither no arguments nor an id no entry has may produce any menubar line. Only the line for
    // a real entry id is expected.
    for (const char *m : {"closeall", "minimizeall", "bringalltofront", "hidesubs"}) {
        g_log.clear();
        send(m);
        for (const std::string &line : g_log)
            EXPECT_EQ(line.find("menubar:"), std::string::npos) << m;
        send(m, {L(-77)}); // an id no entry has
        for (const std::string &line : g_log)
            EXPECT_EQ(line.find("menubar:"), std::string::npos) << m;
    }
    t_jmenuitem *e = entry("windowmenu", "minimizeall");
    g_log.clear();
    // Sent by hand with the entry's own id, minimizeall notifies the menubar just as choosing it
    // from the menu does.
    send("minimizeall", {L(e->i_id)});
    EXPECT_EQ(g_log, std::vector<std::string>{"menubar:windowmenuindex " + std::to_string(e->i_position)});
}

// ---- documentation and web windows -----------------------------------------------------------------

TEST_F(AppCommandsTest, DocumentationWindowsAreMadeOnTheNamedFiles)
{
    // Each row gives the message, its arguments, the option key state and the single expected log
    // line. opendoc passes flag 1 even with option up, while the other commands pass the option
    // state.
    struct Row {
        const char *message;
        std::vector<t_atom> args;
        long option;
        std::string made;
    } rows[] = {
        {"noxindex", {L(1)}, 0, "docwindow:new noxindex.noxtut.xml (none) 0"},
        {"qvrindex", {}, 1, "docwindow:new qvrindex.noxtut.xml (none) 1"},
        {"docintro", {L(1)}, 0, "docwindow:new docintro.noxvig.xml (none) 0"},
        {"keycommands", {}, 0, "docwindow:new keycommands.noxvig.xml (none) 0"},
        {"showdoc", {SA("page.html")}, 0, "docwindow:new page.html (none) 0"},
        {"showdoc", {SA("page.html"), SA("plain")}, 1, "docwindow:new page.html plain 1"},
        {"opendoc", {SA("page.html")}, 0, "docwindow:new page.html (none) 1"},
    };
    for (Row &r : rows) {
        g_log.clear();
        g_option = r.option;
        send(r.message, r.args);
        EXPECT_EQ(g_log, std::vector<std::string>{r.made}) << r.message;
    }
    EXPECT_TRUE(nox_test_console_take().empty());
}

TEST_F(AppCommandsTest, DocTestingAsksForTheVersionPageOfTheKernelsVersion)
{
    // The version number is split into three four-bit fields; 0x610 gives 6, 1 and 0, so the page
    // is version_6_1_0.html.
    send("doctesting", {L(1)});
    ASSERT_EQ(g_log.size(), 1u);
    short v = noxversion();
    char tail[96];
    snprintf(tail, sizeof tail, "/support/version_%d_%d_%d.html (none) 0", (v >> 8) & 15, (v >> 4) & 15, v & 15);
    // rfind at size minus the tail's length means the logged line ends with the expected page,
    // style and flag.
    EXPECT_EQ(g_log[0].rfind(tail), g_log[0].size() - strlen(tail)) << g_log[0];
    char page[256];
    nox_versionpage(0x610, page, sizeof page);
    EXPECT_NE(std::string(page).find("/support/version_6_1_0.html"), std::string::npos);
}

TEST_F(AppCommandsTest, DocumentAndWebCommandsWithoutArgumentsSayWhatTheyNeed)
{
    // showdoc and opendoc both post the showdoc wording, while openweb posts the showweb wording.
    // All three lines are of kind 1.
    send("showdoc");
    send("opendoc");
    send("openweb");
    auto lines = nox_test_console_take_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, 1);
    EXPECT_NE(lines[0].text.find("nox showdoc needs URL/filename and optional style arg"), std::string::npos);
    EXPECT_NE(lines[1].text.find("nox showdoc needs URL/filename and optional style arg"), std::string::npos);
    EXPECT_EQ(lines[2].kind, 1);
    EXPECT_NE(lines[2].text.find("nox showweb needs URL/filename"), std::string::npos);
    EXPECT_TRUE(g_log.empty()); // nothing was opened
    send("openweb", {SA("http://localhost/")}); // no patcher class here: nothing opens, nothing posts
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{});
}

// ---- the Window menu -----------------------------------------------------------------------------------

TEST_F(AppCommandsTest, TheWindowMenuListsVisibleListedWindowsByTitle)
{
    // Created b, a, unnamed, hidden, extras, a. hidden is not visible and extras is not listed, so
    // four entries remain.
    Owner *b = window("b");
    Owner *a1 = window("a");
    Owner *none = window(nullptr);
    window("hidden", 1, 0);
    window("extras", 0, 1);
    Owner *a2 = window("a");
    relist_windows();
    // Walked from the last window to the first: the second "a" is visited before the first.
    EXPECT_EQ(window_titles(), (std::vector<std::string>{"<untitled>", "a", "a", "b"}));
    auto listed = entries_of(menu("windowmenu"), "window");
    ASSERT_EQ(listed.size(), 4u);
    // Each entry's extra holds its owner pointer, which is how a choice finds its window.
    EXPECT_EQ(listed[0]->i_extra, reinterpret_cast<t_atom_long>(none));
    EXPECT_EQ(listed[1]->i_extra, reinterpret_cast<t_atom_long>(a2));
    EXPECT_EQ(listed[2]->i_extra, reinterpret_cast<t_atom_long>(a1));
    EXPECT_EQ(listed[3]->i_extra, reinterpret_cast<t_atom_long>(b));
    relist_windows(); // listed again, not doubled
    EXPECT_EQ(window_titles().size(), 4u);
    // The second listing replaced the first, so both the entries and the internal window list
    // count four.
    EXPECT_EQ(windowlist_count_internal(), 4);
}

TEST_F(AppCommandsTest, ChoosingAWindowBringsItToFrontAndMovesItToTheMainScreenWithOption)
{
    window("one");
    window("two");
    relist_windows();
    auto listed = entries_of(menu("windowmenu"), "window");
    ASSERT_EQ(listed.size(), 2u);
    std::string index = "menubar:windowmenuindex " + std::to_string(listed[1]->i_position);
    // Choosing "two" brings it to front and then sends the menubar the entry's position.
    jmenu_process(listed[1]->i_id, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"two:bringtofront", index}));
    g_log.clear();
    g_option = 1;
    jmenu_process(listed[1]->i_id, nullptr);
    // With option held, the window is moved to the main screen before it is brought to front, and
    // the notification still comes last.
    EXPECT_EQ(g_log, (std::vector<std::string>{"two:movetomainscreen", "two:bringtofront", index}));
}

TEST_F(AppCommandsTest, AClosedWindowIsGoneAtTheNextOpeningAndItsOldEntryDoesNothing)
{
    window("one");
    window("two");
    relist_windows();
    auto listed = entries_of(menu("windowmenu"), "window");
    ASSERT_EQ(listed.size(), 2u);
    // Kept from the listing made while "two" was open. Its objects stay in owned, so TearDown
    // still frees them.
    t_atom_long stale = listed[1]->i_id;
    g_windows.pop_back(); // "two" closes
    // The stale entry's window is no longer walked, so choosing it logs nothing, not even a
    // menubar line.
    jmenu_process(stale, nullptr);
    EXPECT_TRUE(g_log.empty());
    relist_windows();
    EXPECT_EQ(window_titles(), std::vector<std::string>{"one"});
    // A window whose owner has no window object any more: nothing, and no notification.
    g_windows[0]->wind = nullptr;
    listed = entries_of(menu("windowmenu"), "window");
    ASSERT_EQ(listed.size(), 1u);
    jmenu_process(listed[0]->i_id, nullptr);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(AppCommandsTest, WithoutTheWindowClassTheMenuListsNothing)
{
    // A listed owner whose window class is gone (its window object is not needed for listing).
    auto *o = static_cast<Owner *>(object_alloc(g_owner));
    o->title = S("one");
    o->listwindow = o->visible = 1;
    owned.push_back(&o->ob);
    g_windows.push_back(o);
    class_free(g_window);
    // Cleared, so TearDown does not free the class a second time.
    g_window = nullptr;
    relist_windows();
    EXPECT_TRUE(window_titles().empty());
    char title[512];
    // A null owner gives the "<untitled>" title that unnamed windows show.
    windowitem_makemenutitle(nullptr, title);
    EXPECT_STREQ(title, "<untitled>");
}

} // namespace
