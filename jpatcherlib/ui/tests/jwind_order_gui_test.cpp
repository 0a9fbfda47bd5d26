// The window list's order and switches on a real X server (run under xvfb-run; without a display
// the tests skip themselves): untitled names, the window object of a native window, stepping up
// and down the desktop's order among plain toolkit windows, sending to the back, "selectwindow" in
// the menus, the locks, and the notices every owner gets. The owner is a small recording class.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/shims.h"
#include "core/shell/appcmds.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/nox.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/toolkit_platform.h"
#include "system/cocoa_platform.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"
#include "tests/support/ui/x_settle.h"

namespace jwind_order_gui_test {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Lets the toolkit handle every event the X server has sent for what the test did so far. The
// toolkit brings a window to the front when the server reports it mapped, and focus reports follow
// each raise: on a busy machine they arrive well after the request, and one handled after the next
// step of a test reorders the windows behind its back. A fixed turn of the loop does not wait for
// them.
void settle() { EXPECT_TRUE(x_settle()) << "the X server's events were not all handled"; }

// ---- the recording owner ----

struct Owner {
    t_object ob;
    t_object *window;
    std::vector<std::string> *log;
    void *nativewind; // answered to "getnativewind" by owners of the second class
};

t_noxclass *s_owner = nullptr;
t_noxclass *s_nativeowner = nullptr;

void *owner_new(t_symbol *s, long, t_atom *)
{
    auto *x = static_cast<Owner *>(object_alloc(s == S("jwotestnative") ? s_nativeowner : s_owner));
    x->log = new std::vector<std::string>;
    x->window = nullptr;
    x->nativewind = nullptr;
    return x;
}

void owner_free(Owner *x)
{
    if (x->window)
        object_free(x->window);
    delete x->log;
}

void *owner_processactive(Owner *x, long flag) { return x->log->push_back("processactive " + std::to_string(flag)), nullptr; }
void *owner_invalidatetoolbar(Owner *x) { return x->log->push_back("invalidatetoolbar"), nullptr; }
void *owner_activate(Owner *x, long flag) { return x->log->push_back("activate " + std::to_string(flag)), nullptr; }
void *owner_getnativewind(Owner *x, void ***out)
{
    if (out)
        *out = &x->nativewind;
    return nullptr;
}

t_noxclass *owner_class_new(const char *name, bool native)
{
    t_noxclass *c = class_new(name, M(owner_new), M(owner_free), sizeof(Owner), nullptr, atomtype_gimme, 0);
    const char P = atomtype_private;
    class_addmethod(c, M(owner_processactive), "processactive", P, 0);
    class_addmethod(c, M(owner_invalidatetoolbar), "invalidatetoolbar", P, 0);
    class_addmethod(c, M(owner_activate), "activate", P, 0);
    if (native)
        class_addmethod(c, M(owner_getnativewind), "getnativewind", P, 0);
    class_register(_sym_nobox, c);
    return c;
}

// ---- the menubar object: records what "windowmenuindex" it is told ----

struct MenubarProbe {
    t_object ob;
    std::vector<long> *indices;
};

t_noxclass *s_menubar = nullptr;

void *menubar_windowmenuindex(MenubarProbe *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc > 0 && argv)
        x->indices->push_back(static_cast<long>(atom_getlong(argv)));
    return nullptr;
}

// ---- the fixture ----

class JwindOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        jwind_initclass();
        toolkit_platform_install(); // the desktop's order, as the application installs it
        if (!s_owner) {
            s_owner = owner_class_new("jwotestowner", false);
            s_nativeowner = owner_class_new("jwotestnative", true);
            s_menubar = class_new("jwotestmenubar", nullptr, nullptr, sizeof(MenubarProbe), nullptr, 0);
            class_addmethod(s_menubar, M(menubar_windowmenuindex), "windowmenuindex", atomtype_gimme, 0);
            class_register(_sym_nobox, s_menubar);
        }
        jwind_setlockactivewindow(0);
        jwind_setactivelock(0);
    }
    void TearDown() override
    {
        jwind_setlockactivewindow(0);
        jwind_setactivelock(0);
        for (Owner *o : owners)
            object_free(o);
        owners.clear();
        plain.clear();
        if (t_object *nox = nox_get())
            object_attr_setobj(nox, S("activewindow"), nullptr);
        runloop(10);
        gui.reset();
    }
    // An owner and its shown window object, placed apart from the others.
    Owner *window(const char *cls = "jwotestowner")
    {
        // Made by its typed constructor, which is handed the class name it tells its two classes
        // apart by (`object_new` passes only the arguments it is given).
        auto *o = static_cast<Owner *>(object_new_typed(_sym_nobox, S(cls), 0, nullptr));
        t_atom a;
        atom_setobj(&a, o);
        o->window = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jwind"), 1, &a));
        owners.push_back(o);
        const int n = static_cast<int>(owners.size());
        top(o)->setBounds(40 + 30 * n, 40 + 30 * n, 200, 150);
        object_method(o->window, S("vis"), reinterpret_cast<void *>(1));
        settle();
        return o;
    }
    // A plain toolkit window (no window object), shown in front.
    juce::Component *plainWindow()
    {
        auto c = std::make_unique<juce::Component>();
        c->setBounds(300 + 20 * static_cast<int>(plain.size()), 60, 120, 80);
        c->addToDesktop(0);
        c->setVisible(true);
        c->toFront(false);
        plain.push_back(std::move(c));
        settle();
        return plain.back().get();
    }
    static NoxTopLevelWindow *top(Owner *o) { return reinterpret_cast<t_jwind *>(o->window)->topwindow; }
    static t_object *frontmost() { return jwind_gettopwindow(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<Owner *> owners;
    std::vector<std::unique_ptr<juce::Component>> plain;
};

// ---- names and lookups ----

// ---- a text window class "jed" that keeps the title it is given ----

struct Jed {
    t_object ob;
    t_symbol *title;
};

t_noxclass *s_jed = nullptr;
std::vector<t_object *> g_jeds;

void *jed_new()
{
    auto *x = static_cast<Jed *>(object_alloc(s_jed));
    x->title = nullptr;
    g_jeds.push_back(&x->ob);
    return x;
}
void *jed_paste(Jed *) { return nullptr; }

t_noxerr clip_gettext(t_handle h)
{
    static const char text[] = "just words";
    if (sysmem_resizehandle(h, sizeof text - 1) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    std::memcpy(*h, text, sizeof text - 1);
    return NOX_ERR_NONE;
}

TEST_F(JwindOrderTest, UntitledNamesCountUpAndTheClipboardTakesTheNext)
{
    // The counter is the process's: the first run of this test (no other test of the program asks
    // for a name) sees the first names; a repeated run goes on counting.
    static bool first = true;
    auto name = [](long n) { return "Untitled" + std::to_string(n); };
    const std::string one = jwind_nextuntitled()->name;
    if (first) {
        EXPECT_EQ(one, "Untitled1");
    }
    first = false;
    const long n = std::atol(one.c_str() + 8);
    EXPECT_EQ(jwind_nextuntitled()->name, name(n + 1));
    EXPECT_EQ(jwind_nextuntitled()->name, name(n + 2));
    // A clipboard holding plain text: "newfrom" opens a text window titled with the next name.
    if (!s_jed) {
        s_jed = class_new("jed", M(jed_new), nullptr, sizeof(Jed), nullptr, 0);
        class_addattr(s_jed, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr, offsetof(Jed, title)));
        class_addmethod(s_jed, M(jed_paste), "paste", atomtype_private, 0);
        class_register(_sym_nobox, s_jed);
    }
    clipboard_initclass();
    t_systemclip_hooks hooks = {};
    hooks.gettext = clip_gettext;
    clipboard_setsystemclip(&hooks);
    evnum_incr();
    auto *clip = static_cast<t_object *>(object_new(_sym_nobox, S("clipboard")));
    ASSERT_NE(clip, nullptr);
    object_method(clip, S("newfrom"));
    object_free(clip);
    clipboard_setsystemclip(nullptr);
    ASSERT_EQ(g_jeds.size(), 1u);
    EXPECT_EQ(reinterpret_cast<Jed *>(g_jeds[0])->title, S(name(n + 3).c_str()));
    for (t_object *o : g_jeds)
        object_free(o);
    g_jeds.clear();
}

TEST_F(JwindOrderTest, LookupsOfNativeHandles)
{
    EXPECT_EQ(jwind_fromsyswind(nullptr), nullptr);
    EXPECT_EQ(jwind_withnativehandle(nullptr), nullptr);
    Owner *a = window();
    Owner *b = window("jwotestnative");
    juce::Component *other = plainWindow();
    void *ha = jwind_getsyswind(a->window), *hb = jwind_getsyswind(b->window);
    ASSERT_NE(ha, nullptr);
    EXPECT_EQ(jwind_fromsyswind(ha), a->window);
    EXPECT_EQ(jwind_fromsyswind(hb), b->window);
    EXPECT_EQ(object_method(a->window, S("getsyswind")), ha);
    void *plainhandle = other->getPeer()->getNativeHandle();
    EXPECT_EQ(jwind_fromsyswind(plainhandle), nullptr);
    EXPECT_EQ(jwind_withnativehandle(plainhandle), nullptr) << "a toolkit window of no window object";
    EXPECT_EQ(jwind_withnativehandle(ha), a->window);
    // An owner with "getnativewind" gives the handle: the top-level window's no longer counts.
    EXPECT_EQ(jwind_withnativehandle(hb), nullptr);
    int token = 0;
    b->nativewind = &token;
    EXPECT_EQ(jwind_withnativehandle(&token), b->window);
    // The class method, as other code calls it by name.
    method m = class_method(class_getifloaded(_sym_nobox, S("jwind")), S("withnativehandle"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m(ha), a->window);
}

// ---- the order ----

TEST_F(JwindOrderTest, RepeatedNextWindowCyclesThroughAllWindows)
{
    Owner *a = window();
    Owner *b = window();
    Owner *c = window();
    ASSERT_EQ(frontmost(), c->window);
    EXPECT_EQ(jwind_getbottomwindow(), a->window);
    EXPECT_EQ(jwind_getnext(c->window), b->window);
    EXPECT_EQ(jwind_getprev(a->window), b->window);
    std::vector<t_object *> seen;
    for (int i = 0; i < 6; i++) {
        object_method(frontmost(), S("nextwindow"), S("nextwindow"), reinterpret_cast<void *>(0), nullptr);
        settle();
        seen.push_back(frontmost());
    }
    // Each step sends the front window to the back and raises the one below it.
    EXPECT_EQ(seen, (std::vector<t_object *>{b->window, a->window, c->window, b->window, a->window, c->window}));
}

TEST_F(JwindOrderTest, NextWindowOfTheOnlyWindowBringsItBack)
{
    juce::Component *other = plainWindow();
    Owner *a = window();
    ASSERT_EQ(cocoa_utils_topwindow(), top(a));
    // No window object below: the front-most is the next one, which is the window itself.
    EXPECT_EQ(jwind_getnext(a->window), nullptr);
    object_method(a->window, S("nextwindow"), S("nextwindow"), reinterpret_cast<void *>(0), nullptr);
    settle();
    EXPECT_EQ(cocoa_utils_topwindow(), top(a)) << "sent back, then brought to front again";
    EXPECT_EQ(cocoa_utils_bottomwindow(), other);
}

TEST_F(JwindOrderTest, PreviousWindowRaisesTheOneAboveOrTheBottomMost)
{
    Owner *a = window();
    Owner *b = window();
    Owner *c = window();
    object_method(b->window, S("previouswindow"), S("previouswindow"), reinterpret_cast<void *>(0), nullptr);
    settle();
    EXPECT_EQ(frontmost(), c->window) << "the one above b";
    // From the front-most there is none above: the bottom-most comes to front.
    object_method(c->window, S("previouswindow"), S("previouswindow"), reinterpret_cast<void *>(0), nullptr);
    settle();
    EXPECT_EQ(frontmost(), a->window);
}

TEST_F(JwindOrderTest, WalksAmongPlainToolkitWindowsEnd)
{
    Owner *a = window();
    plainWindow();
    plainWindow();
    // The step up wraps from the front-most to the bottom-most: without the stop at the start the
    // walk would go round for ever.
    EXPECT_EQ(jwind_getprev(a->window), nullptr);
    EXPECT_EQ(jwind_getnext(a->window), nullptr);
    EXPECT_EQ(object_attr_getobj(a->window, S("prev")), nullptr);
    object_method(a->window, S("previouswindow"), S("previouswindow"), reinterpret_cast<void *>(0), nullptr);
    object_method(a->window, S("nextwindow"), S("nextwindow"), reinterpret_cast<void *>(0), nullptr);
    settle();
    EXPECT_EQ(frontmost(), a->window);
    // A window that is not on the screen has no place in the order.
    object_method(a->window, S("invis"), nullptr);
    EXPECT_EQ(jwind_getprev(a->window), nullptr);
    EXPECT_EQ(jwind_getnext(a->window), nullptr);
}

TEST_F(JwindOrderTest, SendWindowToBackGoesBehindTheBottomMostAndReportsItsEntry)
{
    Owner *a = window();
    Owner *b = window();
    Owner *c = window();
    std::vector<long> indices;
    auto *probe = static_cast<MenubarProbe *>(object_alloc(s_menubar));
    probe->indices = &indices;
    t_object *saved = S("menubar")->thing;
    S("menubar")->thing = &probe->ob;
    jmenu_install();
    jmenu_init();
    t_jcommand *cmd = jcommand_new(S("sendwindowtoback"), S("Send to Back"), S("window"), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu *menu = jmenu_new(S("jwotestwindowmenu"), S("Window"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              0, 0, nullptr);
    ASSERT_NE(cmd, nullptr);
    ASSERT_NE(menu, nullptr);
    jmenu_addseparator(menu);
    t_jmenuitem *entry = jmenu_add(menu, cmd);
    ASSERT_NE(entry, nullptr);

    t_atom id;
    atom_setlong(&id, entry->i_id);
    object_method(c->window, S("sendwindowtoback"), S("sendwindowtoback"), reinterpret_cast<void *>(1), &id);
    settle();
    EXPECT_EQ(frontmost(), b->window);
    EXPECT_EQ(jwind_getbottomwindow(), c->window);
    EXPECT_EQ(jwind_getnext(a->window), c->window) << "directly behind the one that was bottom-most";
    EXPECT_EQ(indices, std::vector<long>{entry->i_position});
    // Without an id nobody is told; "sendtoback" is the same.
    object_method(b->window, S("sendtoback"));
    settle();
    EXPECT_EQ(frontmost(), a->window);
    EXPECT_EQ(jwind_getbottomwindow(), b->window);
    EXPECT_EQ(indices.size(), 1u);

    S("menubar")->thing = saved;
    object_free(menu);
    object_free(probe);
}

// ---- menus, activation and locks ----

TEST_F(JwindOrderTest, SelectWindowIsEnabledForEveryWindowButTheFrontMost)
{
    Owner *a = window();
    Owner *b = window();
    jmenu_install();
    jmenu_init();
    t_jcommand *cmd = jcommand_new(S("selectwindow"), S("Select"), S("window"), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu *menu = jmenu_new(S("jwotestselect"), S("Window"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                              0, nullptr);
    ASSERT_NE(cmd, nullptr);
    t_jmenuitem *entry = jmenu_add(menu, cmd);
    ASSERT_EQ(frontmost(), b->window);
    interface_setmenus_forwindow(b->window, menu->m_native);
    EXPECT_EQ(entry->i_enabled, 0) << "the front-most window";
    interface_setmenus_forwindow(a->window, menu->m_native);
    EXPECT_EQ(entry->i_enabled, 1);
    // Choosing it brings that window to front.
    jmenu_process(entry->i_id, a->window);
    settle();
    EXPECT_EQ(frontmost(), a->window);
    object_free(menu);
}

TEST_F(JwindOrderTest, ClosingTheActiveWindowClearsIt)
{
    Owner *a = window();
    Owner *b = window();
    t_object *nox = nox_get();
    ASSERT_NE(nox, nullptr);
    object_attr_setobj(nox, S("activewindow"), b->window);
    jwind_checkactive(a->window);
    EXPECT_EQ(object_attr_getobj(nox, S("activewindow")), b->window) << "another window stays";
    object_free(b->window);
    b->window = nullptr;
    EXPECT_EQ(object_attr_getobj(nox, S("activewindow")), nullptr);
}

TEST_F(JwindOrderTest, EveryOwnerHearsOfActivationAndTheActiveLock)
{
    Owner *a = window();
    Owner *b = window();
    a->log->clear();
    b->log->clear();
    // As the application calls it: the class method by name.
    method m = class_method(class_getifloaded(_sym_nobox, S("jwind")), S("notifyprocessactive"));
    ASSERT_NE(m, nullptr);
    m(reinterpret_cast<void *>(1));
    jwind_notifyprocessactive(0);
    jwind_setactivelock(1);
    EXPECT_EQ(jwind_getactivelock(), 1);
    EXPECT_FALSE(top(a)->isBroughtToFrontOnMouseClick());
    jwind_setactivelock(0);
    EXPECT_TRUE(top(a)->isBroughtToFrontOnMouseClick());
    for (Owner *o : {a, b})
        EXPECT_EQ(*o->log, (std::vector<std::string>{"processactive 1", "processactive 0", "invalidatetoolbar",
                                                      "invalidatetoolbar"}));
    // A Linux peer has one rendering engine: asking for it changes nothing, others are ignored.
    jwind_setrenderingengine(0);
    jwind_setrenderingengine(5);
    EXPECT_EQ(top(a)->getPeer()->getCurrentRenderingEngine(), 0);
}

// A left click near the window's top-left corner (where the windows made later do not cover it),
// through its peer; a move first: the toolkit finds the component under the mouse as it moves.
void click(juce::Component *w)
{
    const juce::Point<float> at(10.f, 10.f);
    const auto time = juce::Time::currentTimeMillis();
    const juce::ModifierKeys down(juce::ModifierKeys::leftButtonModifier), up;
    for (auto [mods, t] : {std::pair{up, time}, std::pair{down, time + 10}, std::pair{up, time + 20}})
        w->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                       juce::MouseInputSource::defaultPressure, 0.f, t);
}

TEST_F(JwindOrderTest, WithTheActiveWindowLockedAClickActivatesNothing)
{
    Owner *a = window();
    Owner *b = window();
    ASSERT_EQ(frontmost(), b->window);
    jwind_setlockactivewindow(1);
    EXPECT_EQ(jwind_getlockactivewindow(), 1);
    a->log->clear();
    click(top(a));
    settle();
    EXPECT_EQ(frontmost(), b->window) << "not brought to front";
    EXPECT_EQ(std::count(a->log->begin(), a->log->end(), "activate 1"), 0) << "nor reported active";
    jwind_setlockactivewindow(0);
    EXPECT_EQ(jwind_getlockactivewindow(), 0);
    click(top(a));
    settle();
    EXPECT_EQ(frontmost(), a->window) << "unlocked, the click brings it to front";
}

TEST_F(JwindOrderTest, TemporaryWindowsCloseAtShutDown)
{
    auto tip = std::make_unique<juce::Component>();
    tip->setBounds(10, 10, 50, 20);
    tip->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    tip->setVisible(true);
    Owner *a = window();
    jwind_close_temporaries();
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(top(a)->isVisible());
}

} // namespace jwind_order_gui_test
