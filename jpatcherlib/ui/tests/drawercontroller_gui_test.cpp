// The sidebar drawer controller of patcher windows, in real windows (run under xvfb-run; without a
// display the tests skip themselves): the tab list, tab clicks that the patcher's associated object
// hears first, the shared drawer width, the console in its window or the drawer, the reference
// made again for the patcher's file, the tools closed with the controller, and the picture of a
// window with its drawer open. The tools are test classes registered under the names the
// controller makes them by ("explorer", "refbarwindow"); clicks go through the window's peer.
#include <memory>
#include <string>
#include <vector>

#include "appshell/noxwindow.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/DividerComponent.h"
#include "jpatcherlib/ui/DrawerComponent.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/ui/drawercontroller.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/toolbar_support.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace drawercontroller_gui_test {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;

// ---- test tools ----

// What the test tools and the associated object heard.
struct Heard {
    std::vector<std::string> clicks;      // "drawertabclicked" tab names
    long handled = 0;                     // the associated object's answer
    long settargets = 0, windowshows = 0; // explorer
    std::vector<std::string> pages;       // page names the reference windows were made with
    bool refusereference = false;         // "makepatcherview" answers null
    std::vector<t_object *> made;         // tool objects, freed after the patchers
} g_heard;

// A window-less view of a new patcher holding one painted box, owned by the tool.
t_object *tool_view(t_object *owner, int boxx)
{
    // Builds a 300×200 patcher with one painted box at x `boxx`, then a patcherview on it with
    // `_sym_nothing` as its second argument (the form the bare view below shows has no
    // controller). It returns null if either the patcher or the view is not made.
    t_jpatcher *p = nox_test_patcher_new();
    if (!p)
        return nullptr;
    p->p_defrect = {0., 0., 300., 200.};
    char text[160];
    // The x differs per tool (20 for the explorer, 120 for the reference), so their pictures can
    // be told apart.
    snprintf(text, sizeof(text), "@noxclass pvpaintbox @patching_rect %d 20 80 40", boxx);
    newobject_sprintf(&p->p_ob, text);
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, _sym_nothing);
    auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, a));
    // The owner is set only on a made view; the tool is the view's owner.
    if (v)
        object_attr_setobj(v, S("owner"), owner);
    return v;
}

// The `t_object` header comes first so the object system can use a pointer to this struct as a
// `t_object`. The second field backs the "ownerpatcherview" attribute registered below.
struct TestExplorer {
    t_object ob;
    t_object *ownerpatcherview;
};

// `ntabs` counts the used entries of `tabs`, up to 4, as the array attribute "drawertabs" reads
// and writes them.
struct TestAssoc {
    t_object ob;
    long ntabs;
    t_symbol *tabs[4];
};

// Registers the test classes once per process, since the class registry outlives each test.
// `g_heard` is reset separately in SetUp.
void tools_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The explorer is found in the box namespace, where it is registered, and each instance is
    // recorded for freeing in TearDown.
    t_noxclass *e = class_new("explorer", M(+[](t_symbol *, long, t_atom *) -> void * {
                                  auto *x = object_alloc(class_findbyname(_sym_box, S("explorer")));
                                  if (x)
                                      g_heard.made.push_back(static_cast<t_object *>(x));
                                  return x;
                              }),
                              nullptr, sizeof(TestExplorer), nullptr, atomtype_gimme, 0);
    // A zero flag stands for the separate window and is only counted. A nonzero flag gives a view
    // owned by the explorer for the drawer to show.
    class_addmethod(e, M(+[](TestExplorer *x, long flag) -> void * {
                        if (!flag) {
                            g_heard.windowshows++;
                            return nullptr;
                        }
                        return tool_view(&x->ob, 20);
                    }),
                    "show", atomtype_private, 0);
    class_addmethod(e, M(+[](TestExplorer *, t_object *, t_pt *) -> void * {
                        g_heard.settargets++;
                        return nullptr;
                    }),
                    "settarget", atomtype_private, 0);
    class_addmethod(e, M(+[](TestExplorer *, t_object *) -> void * { return nullptr; }), "patcherview_invis",
                    atomtype_private, 0);
    class_addattr(e, attr_offset_new("ownerpatcherview", S("object"), 0, nullptr, nullptr,
                                     offsetof(TestExplorer, ownerpatcherview)));
    class_register(_sym_box, e);

    // The first argument is recorded as the page name, or "?" when there is none; the reference
    // test reads these names back.
    t_noxclass *r = class_new("refbarwindow", M(+[](t_symbol *, long ac, t_atom *av) -> void * {
                                  auto *x = static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, S("refbarwindow"))));
                                  if (x) {
                                      g_heard.made.push_back(x);
                                      g_heard.pages.push_back(ac > 0 ? atom_getsym(av)->name : "?");
                                  }
                                  return x;
                              }),
                              nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0);
    // When `refusereference` is set, no view is made, which drives the controller's failure path.
    class_addmethod(r, M(+[](t_object *x, long) -> void * {
                        return g_heard.refusereference ? nullptr : tool_view(x, 120);
                    }),
                    "makepatcherview", atomtype_private, 0);
    class_addmethod(r, M(+[](t_object *, t_object *) -> void * { return nullptr; }), "patcherview_invis",
                    atomtype_private, 0);
    class_register(_sym_nobox, r);

    t_noxclass *a = class_new("drawertestassoc", nullptr, nullptr, sizeof(TestAssoc), nullptr, 0);
    class_addattr(a, attr_offset_array_new("drawertabs", S("symbol"), 4, 0, nullptr, nullptr, offsetof(TestAssoc, ntabs),
                                           offsetof(TestAssoc, tabs)));
    // The tab name is logged and the test's chosen answer is written through the pointer. A
    // nonzero answer makes the controller skip its own handling of the tab.
    class_addmethod(a, M(+[](TestAssoc *, t_object *, t_symbol *tab, t_atom_long *handled) -> void * {
                        g_heard.clicks.push_back(tab->name);
                        *handled = g_heard.handled;
                        return nullptr;
                    }),
                    "drawertabclicked", atomtype_private, 0);
    class_register(_sym_nobox, a);
    // An associated object without "drawertabs".
    class_register(_sym_nobox, class_new("drawertestplainassoc", nullptr, nullptr, sizeof(t_object), nullptr, 0));
}

// Reads the controller's "tabs" attribute as symbol names. It gives an empty list on error and
// frees the atom array the getter allocated.
std::vector<std::string> tabs_of(t_object *ctl)
{
    std::vector<std::string> out;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(ctl, S("tabs"), &ac, &av) == NOX_ERR_NONE && av)
        for (long i = 0; i < ac; i++)
            out.push_back(atom_getsym(av + i)->name);
    if (av)
        sysmem_freeptr(av);
    return out;
}

class DrawerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        paintbox_initclass();
        jdataview_initclass();
        DataViewComponent::installFactory();
        jbox_painters_init();
        drawercontroller_initclass();
        tools_init();
        g_heard = {};
    }
    void TearDown() override
    {
        for (t_jpatcher *p : patchers)
            object_free(p);
        jnoxwindow_shutdown();
        for (t_object *o : g_heard.made)
            object_free(o);
        for (t_object *o : standIns)
            object_free(o);
        EXPECT_EQ(patcherview_instancecount(), 0) << "every tool view went with its controller";
        pump(10);
        gui.reset();
    }
    // A patcher shown in its own window at (x, y).
    t_object *shown(int x = 100, int y = 100)
    {
        // `EXPECT` rather than `ASSERT`, since gtest's `ASSERT` macros can only return from void
        // functions; callers check the null result.
        t_jpatcher *p = nox_test_patcher_new();
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        // Recorded before the view is made so TearDown frees the patcher even if the view fails.
        patchers.push_back(p);
        p->p_defrect = {static_cast<double>(x), static_cast<double>(y), 300., 200.};
        t_object *v = make_view(p);
        EXPECT_NE(v, nullptr);
        if (!v)
            return nullptr;
        toolbartest::show_active(v);
        return v;
    }
    // Allocates an object of a registered class without its new method and frees it in TearDown.
    // The cast lets a test write the fields of a struct such as `TestAssoc` directly.
    template <typename T = t_object> T *standIn(const char *classname)
    {
        auto *o = static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, S(classname))));
        if (o)
            standIns.push_back(o);
        return reinterpret_cast<T *>(o);
    }
    static t_object *ctl(t_object *v) { return static_cast<t_object *>(object_attr_getobj(v, S("drawercontroller"))); }
    // The controller's struct, cast so tests can read its view fields directly.
    static t_drawercontroller *dc(t_object *v) { return reinterpret_cast<t_drawercontroller *>(ctl(v)); }
    static PatcherFrameComponent *frame(t_object *v) { return toolbartest::frame_of(v); }
    static NoxTopLevelWindow *window(t_object *v) { return toolbartest::window_of(v); }
    // Waits up to 5 s until both the frame's own animation flag and its animator are idle. It
    // returns false on timeout so callers can ASSERT.
    static bool settled(t_object *v)
    {
        return pumpUntil([&] { return !frame(v)->isAnimating() && !frame(v)->getAnimation().isAnimating(); }, 5000);
    }
    // Move, press and release at the centre through the window's peer, so the click takes the same
    // path as a real one.
    static void click(t_object *v, juce::Component &c)
    {
        const auto at = c.getScreenBounds().getCentre();
        mouseAt(window(v), at, false);
        mouseAt(window(v), at, true);
        mouseAt(window(v), at, false);
    }
    // Finds a drawer-bar button by its text; null when no button has that name.
    static juce::TextButton *tabButton(t_object *v, const char *name)
    {
        DrawerBarComponent &bar = frame(v)->getDrawer()->getDrawerBar();
        for (int i = 0; i < bar.getNumButtons(); i++)
            if (bar.getButton(i)->getButtonText() == name)
                return bar.getButton(i);
        return nullptr;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_jpatcher *> patchers;
    std::vector<t_object *> standIns;
};

// ---- tabs and clicks ----

TEST_F(DrawerTest, TabsAreTheBuiltInFourUnlessTheAssociatedObjectNamesItsOwn)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(ctl(v), nullptr) << "a view with a frame has a controller";
    EXPECT_EQ(dc(v)->view, v);
    // The built-in tabs in the order the controller lists them; the first is the default tab.
    const std::vector<std::string> builtIn = {"Explorer", "Inspector", "Reference", "Nox"};
    EXPECT_EQ(tabs_of(ctl(v)), builtIn);
    EXPECT_EQ(drawercontroller_defaulttab(ctl(v)), S("Explorer"));

    // An associated object without "drawertabs" keeps the built-in tabs.
    t_jpatcher *p = reinterpret_cast<t_jpatcher *>(pv(v)->patcher);
    p->p_assoc = standIn("drawertestplainassoc");
    EXPECT_EQ(tabs_of(ctl(v)), builtIn);
    auto *assoc = standIn<TestAssoc>("drawertestassoc");
    assoc->ntabs = 2;
    assoc->tabs[0] = S("Mine");
    assoc->tabs[1] = S("Explorer");
    p->p_assoc = &assoc->ob;
    // A "drawertabs" list replaces the built-in tabs entirely and keeps its order, so its first
    // entry becomes the default tab.
    EXPECT_EQ(tabs_of(ctl(v)), (std::vector<std::string>{"Mine", "Explorer"}));
    EXPECT_EQ(drawercontroller_defaulttab(ctl(v)), S("Mine"));
    p->p_assoc = nullptr;

    // A view without a frame has no controller.
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, _sym_nothing);
    // Made with the same arguments as `tool_view`: a view with no frame gets no controller.
    auto *bare = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, a));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(ctl(bare), nullptr);
    object_free(bare);
}

TEST_F(DrawerTest, TheAssociatedObjectHearsTabClicksFirstAndItsHandledFlagStopsTheBuiltInTool)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    auto *assoc = standIn<TestAssoc>("drawertestassoc");
    assoc->ntabs = 2;
    assoc->tabs[0] = S("Explorer");
    assoc->tabs[1] = S("Mine");
    reinterpret_cast<t_jpatcher *>(pv(v)->patcher)->p_assoc = &assoc->ob;

    // Opened without a view, the drawer clicks its default tab: heard, then the explorer opens.
    object_method(v, S("opendrawerwithpatcherview"), nullptr);
    ASSERT_TRUE(settled(v));
    ASSERT_NE(frame(v)->getDrawer(), nullptr);
    EXPECT_TRUE(frame(v)->isDrawerOpen());
    EXPECT_EQ(g_heard.clicks, std::vector<std::string>{"Explorer"});
    ASSERT_NE(dc(v)->explorerview, nullptr);
    EXPECT_EQ(dc(v)->activeview, dc(v)->explorerview);
    EXPECT_EQ(dc(v)->activeviewname, S("Explorer"));
    // Opening the explorer in the drawer sets its target once.
    EXPECT_EQ(g_heard.settargets, 1);
    EXPECT_EQ(frame(v)->getDrawer()->getDrawerBar().getNumButtons(), 2);
    EXPECT_TRUE(tabButton(v, "Explorer")->getToggleState());

    // "Mine" is no built-in tab: heard, then nothing else.
    click(v, *tabButton(v, "Mine"));
    EXPECT_EQ(g_heard.clicks, (std::vector<std::string>{"Explorer", "Mine"}));
    EXPECT_EQ(dc(v)->activeviewname, S("Mine"));
    EXPECT_EQ(dc(v)->activeview, dc(v)->explorerview) << "the drawer stays as it was";

    // A handled click stops the built-in handling.
    g_heard.handled = 1;
    click(v, *tabButton(v, "Explorer"));
    EXPECT_EQ(g_heard.clicks.size(), 3u);
    EXPECT_EQ(g_heard.settargets, 1) << "the explorer was not asked again";
}

// ---- the shared width ----

TEST_F(DrawerTest, TwoWindowsShareOneDrawerWidthWhichThePreferenceSaves)
{
    // The shared width before any window exists.
    EXPECT_EQ(drawercontroller_getdrawerwidth(), 400);
    t_object *v1 = shown(50, 50);
    t_object *v2 = shown(500, 300);
    ASSERT_TRUE(v1 && v2);
    EXPECT_EQ(object_attr_getlong(ctl(v2), S("drawerwidth")), 400);
    drawercontroller_clicked(ctl(v1), S("Explorer"));
    ASSERT_TRUE(settled(v1));
    ASSERT_NE(frame(v1)->getDrawer(), nullptr);
    EXPECT_EQ(frame(v1)->getDrawer()->getWidth(), 400);
    // The divider dragged 100 pixels left through the window's peer widens the drawer.
    const auto grip = frame(v1)->getDivider()->getScreenBounds().getCentre();
    mouseAt(window(v1), grip, false);
    mouseAt(window(v1), grip, true);
    mouseAt(window(v1), grip.translated(-100, 0), true);
    mouseAt(window(v1), grip.translated(-100, 0), false);
    EXPECT_EQ(frame(v1)->getDrawer()->getWidth(), 500);
    EXPECT_EQ(object_attr_getlong(ctl(v2), S("drawerwidth")), 500) << "one width for every controller";
    // Checked only where the preferences class is present.
    if (preferences_class()) {
        EXPECT_EQ(preferences_getlong("drawerwidth"), 500) << "the preference reads the shared width";
    }

    drawercontroller_clicked(ctl(v2), S("Explorer"));
    ASSERT_TRUE(settled(v2));
    EXPECT_EQ(frame(v2)->getDrawer()->getWidth(), 500);

    // Both sidebar options are on until the preferences say otherwise.
    if (preferences_class()) {
        EXPECT_EQ(preferences_getchar("newpatchershowsdrawer"), 1);
        EXPECT_EQ(preferences_getchar("helppatchershowsdrawer"), 1);
    }
    // The preference sets it too; a negative width is taken as 0.
    object_attr_setlong(ctl(v1), S("drawerwidth"), 320);
    EXPECT_EQ(drawercontroller_getdrawerwidth(), 320);
    // −5 is stored as 0.
    drawercontroller_setdrawerwidth(-5);
    EXPECT_EQ(drawercontroller_getdrawerwidth(), 0);
}

// ---- the console and the explorer outside and inside the drawer ----

TEST_F(DrawerTest, TheConsoleOpensInItsOwnWindowWhileTheDrawerIsClosedAndInTheDrawerOnceOpen)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    // With the drawer closed, "noxwindow" opens the console's own patcher window, which the next
    // wait looks for.
    object_method(v, S("noxwindow"));
    ASSERT_TRUE(pumpUntil([] {
        t_object *p = jnoxwindow_getpatcher();
        t_object *cv = p ? jpatcher_get_firstview(p) : nullptr;
        return cv && patcherview_isvisible(cv);
    }, 5000)) << "the separate console window";
    EXPECT_EQ(frame(v)->getDrawer(), nullptr) << "no drawer opened";
    EXPECT_EQ(dc(v)->consoleview, nullptr);

    // The explorer asked outside the drawer goes to the shared explorer's own window.
    drawercontroller_objectexplorer(ctl(v), 0, 10., 20.);
    EXPECT_EQ(g_heard.windowshows, 1);
    EXPECT_EQ(g_heard.settargets, 1);
    EXPECT_EQ(frame(v)->getDrawer(), nullptr);

    // With the drawer open, "noxwindow" shows the console in it.
    drawercontroller_clicked(ctl(v), S("Explorer"));
    ASSERT_TRUE(settled(v));
    t_object *explorer = dc(v)->explorerview;
    ASSERT_NE(explorer, nullptr);
    // With the drawer open, the same message puts the console in the drawer under the "Nox" tab
    // and hides the explorer.
    object_method(v, S("noxwindow"));
    ASSERT_TRUE(settled(v));
    ASSERT_NE(dc(v)->consoleview, nullptr);
    EXPECT_EQ(dc(v)->activeview, dc(v)->consoleview);
    EXPECT_EQ(dc(v)->activeviewname, S("Nox"));
    EXPECT_FALSE(patcherview_isvisible(explorer)) << "the tool shown before was hidden";
    EXPECT_TRUE(patcherview_isvisible(dc(v)->consoleview));
    EXPECT_TRUE(tabButton(v, "Nox")->getToggleState());
    juce::Component *shownInDrawer = frame(v)->getDrawer()->getContent();
    ASSERT_NE(shownInDrawer, nullptr);
    EXPECT_EQ(shownInDrawer, pv(dc(v)->consoleview)->frame) << "the tool's own frame";

    // A second click on "Nox" shows the same console view again.
    t_object *console = dc(v)->consoleview;
    click(v, *tabButton(v, "Nox"));
    EXPECT_EQ(dc(v)->consoleview, console);
}

// ---- the reference ----

TEST_F(DrawerTest, ReferenceIsMadeAgainForThePatchersFileAndAMissingOneDeactivatesTheDrawerView)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    // Unsaved: the page name is empty, and a reference view is made once.
    drawercontroller_clicked(ctl(v), S("Reference"));
    ASSERT_TRUE(settled(v));
    ASSERT_NE(dc(v)->referenceview, nullptr);
    EXPECT_EQ(g_heard.pages, std::vector<std::string>{""});
    EXPECT_EQ(dc(v)->activeview, dc(v)->referenceview);
    // With no file name and a view already made, the click keeps that view and makes no new one.
    drawercontroller_clicked(ctl(v), S("Reference"));
    EXPECT_EQ(g_heard.pages.size(), 1u) << "no name and a view already: kept";

    // Saved as a file: every click makes the view again for the file's name, closing the old one.
    reinterpret_cast<t_jpatcher *>(pv(v)->patcher)->p_filename = S("synth voice.noxpat");
    // Each click makes a new reference view and closes the old one, so the instance count stays
    // level.
    const long before = patcherview_instancecount();
    for (int i = 0; i < 2; i++) {
        drawercontroller_clicked(ctl(v), S("Reference"));
        ASSERT_TRUE(settled(v));
        ASSERT_NE(dc(v)->referenceview, nullptr);
        EXPECT_EQ(dc(v)->activeview, dc(v)->referenceview);
        EXPECT_EQ(patcherview_instancecount(), before) << "the old reference view was closed";
    }
    EXPECT_EQ(g_heard.pages, (std::vector<std::string>{"", "synth voice", "synth voice"}));

    // A reference window that makes no view: the drawer's view is deactivated and hidden.
    t_object *shownBefore = dc(v)->referenceview;
    // The next click gets no view: `referenceview` and `activeview` become null, but the active
    // name still reads "Reference".
    g_heard.refusereference = true;
    drawercontroller_clicked(ctl(v), S("Reference"));
    EXPECT_EQ(dc(v)->referenceview, nullptr);
    EXPECT_EQ(dc(v)->activeviewname, S("Reference"));
    EXPECT_NE(shownBefore, nullptr);
    EXPECT_EQ(dc(v)->activeview, nullptr) << "the former reference view was closed";

    // With a visible tool in the drawer, the failure hides it.
    g_heard.refusereference = false;
    drawercontroller_clicked(ctl(v), S("Explorer"));
    ASSERT_TRUE(settled(v));
    t_object *explorer = dc(v)->explorerview;
    ASSERT_TRUE(explorer && patcherview_isvisible(explorer));
    g_heard.refusereference = true;
    // A new file name forces the reference to be made again, which fails and hides the explorer
    // shown in the drawer.
    reinterpret_cast<t_jpatcher *>(pv(v)->patcher)->p_filename = S("other.noxpat");
    drawercontroller_clicked(ctl(v), S("Reference"));
    EXPECT_FALSE(patcherview_isvisible(explorer)) << "deactivatedrawerview hid the drawer's view";
}

// ---- the inspector ----

struct InspectorHeard {
    // −1 and null mark a hook that was not called.
    t_object *view = nullptr;
    long count = -1, indrawer = -1, edit = -1;
    t_object *answer = nullptr;
} g_inspector;

TEST_F(DrawerTest, InspectorSetsUpTheInspectorsControllerForTheSelectionAndKeepsTheViewItShows)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    t_object *box = newobject_sprintf(pv(v)->patcher, "@noxclass pvpaintbox @patching_rect 10 10 40 20");
    ASSERT_NE(box, nullptr);
    t_atom a;
    atom_setobj(&a, box);
    object_attr_setvalueof(v, S("selectedboxes"), 1, &a);
    g_inspector = {};
    g_inspector.answer = standIn("drawertestplainassoc"); // any object stands for the inspector's view
    // The first hook gets the view, the selection count and an in-drawer flag and gives back a
    // controller. The second gets that controller and an edit flag and gives back the view the
    // drawer keeps as `inspectorview`.
    drawercontroller_setinspectorhooks(
        [](t_object *view, long count, t_atom *, long indrawer) -> t_object * {
            g_inspector.view = view;
            g_inspector.count = count;
            g_inspector.indrawer = indrawer;
            return view; // any object stands for the controller
        },
        [](t_object *, long edit) -> t_object * {
            g_inspector.edit = edit;
            return g_inspector.answer;
        });
    drawercontroller_clicked(ctl(v), S("Inspector"));
    EXPECT_EQ(g_inspector.view, v) << "the current tab's view: the view itself";
    EXPECT_EQ(g_inspector.count, 1);
    EXPECT_EQ(g_inspector.indrawer, 1);
    EXPECT_EQ(g_inspector.edit, 0) << "a tab click starts no edit";
    EXPECT_EQ(dc(v)->inspectorview, g_inspector.answer);
    EXPECT_EQ(dc(v)->activeviewname, S("Inspector"));

    // Outside the drawer: the shared inspector, and the tab name stays.
    dc(v)->activeviewname = S("Nox");
    // Here the hooks see indrawer 0 and edit 1.
    drawercontroller_inspector(ctl(v), 0, 1);
    EXPECT_EQ(g_inspector.indrawer, 0);
    EXPECT_EQ(g_inspector.edit, 1);
    EXPECT_EQ(dc(v)->activeviewname, S("Nox"));
    // Clears the hooks so later tests get the controller's behaviour with no hooks.
    drawercontroller_setinspectorhooks(nullptr, nullptr);
}

TEST_F(DrawerTest, TheInspectorTabShowsTheHoldersOwnInspectorController)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    t_object *box = newobject_sprintf(pv(v)->patcher, "@noxclass pvpaintbox @patching_rect 10 10 40 20");
    ASSERT_NE(box, nullptr);
    t_atom a;
    atom_setobj(&a, box);
    object_attr_setvalueof(v, S("selectedboxes"), 1, &a);
    // Installs the real inspector controller's hooks in place of test lambdas.
    inspectorcontroller_install(); // the real controller's hooks
    jinspector_initclass();
    drawercontroller_clicked(ctl(v), S("Inspector"));
    t_object *holder = static_cast<t_object *>(object_method(v, S("getholder")));
    ASSERT_NE(holder, nullptr);
    // One controller per holder: its object list holds the one selected box, and its patcherview
    // is what the drawer shows.
    t_inspectorcontroller *x = inspectorcontroller_forholder(holder);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->perholder, 1);
    ASSERT_NE(x->objects, nullptr);
    EXPECT_EQ(x->objects->count, 1);
    EXPECT_EQ(x->objects->objects[0], box);
    ASSERT_NE(x->view, nullptr);
    EXPECT_EQ(object_classname(x->view), S("patcherview"));
    EXPECT_EQ(dc(v)->inspectorview, x->view);
    EXPECT_EQ(dc(v)->activeviewname, S("Inspector"));
    // a second click finds the same controller
    drawercontroller_clicked(ctl(v), S("Inspector"));
    EXPECT_EQ(inspectorcontroller_forholder(holder), x);
    // Freed here by the test itself.
    object_free(x);
    drawercontroller_setinspectorhooks(nullptr, nullptr);
}

// ---- freeing ----

TEST_F(DrawerTest, FreeingTheViewClosesTheToolViewsItsControllerMade)
{
    // Count taken before the window is made, to compare after the patcher is freed.
    const long none = patcherview_instancecount();
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    for (const char *tab : {"Explorer", "Reference", "Nox"}) {
        drawercontroller_clicked(ctl(v), S(tab));
        ASSERT_TRUE(settled(v)) << tab;
    }
    t_drawercontroller *x = dc(v);
    ASSERT_TRUE(x->explorerview && x->referenceview && x->consoleview);
    // The inspector is not built yet: its tab opens nothing and keeps the drawer as it was.
    t_object *active = x->activeview;
    // Without inspector hooks the tab only changes the active name; the shown view is untouched.
    drawercontroller_clicked(ctl(v), S("Inspector"));
    EXPECT_EQ(x->activeview, active);
    EXPECT_EQ(x->activeviewname, S("Inspector"));

    t_jpatcher *p = patchers.back();
    patchers.pop_back();
    // Freeing the patcher frees its view and the controller. The explorer, reference and console
    // views go with the controller, bringing the count back.
    object_free(p);
    EXPECT_EQ(patcherview_instancecount(), none) << "the explorer, reference and console views were closed";
}

// ---- the picture ----

TEST_F(DrawerTest, AWindowWithItsDrawerOpenOnAToolMatchesItsPicture)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(newobject_sprintf(pv(v)->patcher, "@noxclass pvpaintbox @patching_rect 40 60 60 30"), nullptr);
    // Set before the drawer opens so the picture shows a 340-pixel drawer.
    drawercontroller_setdrawerwidth(340);
    drawercontroller_clicked(ctl(v), S("Explorer"));
    ASSERT_TRUE(settled(v));
    // The bars paint the window's active state: the picture is of the active window.
    toolbartest::show_active(v);
    ASSERT_TRUE(window(v)->isActiveWindow());
    PatcherFrameComponent *f = frame(v);
    const juce::Image shot = f->createComponentSnapshot(f->getLocalBounds(), true, 1.f);
    const std::string here = __FILE__;
    // The reference picture lives in a data folder beside this source file.
    expect_reference_picture(shot, here.substr(0, here.rfind('/')) + "/data/drawer_explorer_open.png");
}

} // namespace drawercontroller_gui_test
