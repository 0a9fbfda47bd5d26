// The patcher window's frame in a real window (run under xvfb-run; without a display the tests skip
// themselves): the layout of its bars, the window animations that keep the canvas where it is on
// screen, the monitor check, full screen, the divider and drawer, the find bar's scrolling and
// messages, obtrusive errors in the message bar, focus, and the window's picture. Animations are
// awaited through the frame's end of animation (the sequence's change message), never a fixed
// sleep; clicks and keys go through the window's peer.
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/connection.h"
#include "core/kernel/linklist.h"
#include "core/kernel/outlet.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/FindComponent.h"
#include "jpatcherlib/components/MessageBarComponent.h"
#include "jpatcherlib/components/StatusBarComponent.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/BookmarksBarComponent.h"
#include "jpatcherlib/ui/DividerComponent.h"
#include "jpatcherlib/ui/DrawerComponent.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/PatcherFrameComponentFocusContainer.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

using namespace pvtest;

namespace {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;

// ---- stand-ins: a drawer controller, a find master, an error owner, a counter, a looping box ----

struct FrameDrawerController {
    t_object ob;
    double drawerwidth;
    long ntabs;
    t_symbol *tabs[4];
};

struct FrameHeard {
    std::vector<std::string> messages;
    long counts = 0;
} g_frameheard;

template <typename F> method frame_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

void frame_stand_ins_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *d = class_new("frametestdrawer", nullptr, nullptr, sizeof(FrameDrawerController), nullptr, 0);
    class_addattr(d, attr_offset_new("drawerwidth", S("float64"), 0, nullptr, nullptr,
                                     offsetof(FrameDrawerController, drawerwidth)));
    class_addattr(d, attr_offset_array_new("tabs", S("symbol"), 4, 0, nullptr, nullptr,
                                           offsetof(FrameDrawerController, ntabs), offsetof(FrameDrawerController, tabs)));
    class_register(_sym_nobox, d);

    // A find master that shows the find bar and hears "finddoneclicked".
    t_noxclass *m = class_new("frametestfindmaster", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(m, frame_fn(+[](t_object *) -> void * { return reinterpret_cast<void *>(1); }), "showfind",
                    atomtype_private, 0);
    class_addmethod(m, frame_fn(+[](t_object *) -> void * {
                        g_frameheard.messages.push_back("finddoneclicked");
                        return nullptr;
                    }),
                    "finddoneclicked", atomtype_private, 0);
    class_register(_sym_nobox, m);

    t_noxclass *o = class_new("frametestowner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(o, frame_fn(+[](t_object *, void *) -> void * {
                        g_frameheard.messages.push_back("errordismissed");
                        return nullptr;
                    }),
                    "errordismissed", atomtype_private, 0);
    class_register(_sym_nobox, o);

    t_noxclass *k = class_new("frametestcounter", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(k, frame_fn(+[](t_object *, long) -> void * {
                        g_frameheard.counts++;
                        return nullptr;
                    }),
                    "int", atomtype_long, 0);
    class_register(_sym_nobox, k);

    // One inlet, one outlet; an int goes out plus one (fed back to itself, it overflows the stack).
    struct Looper {
        t_object ob;
        void *out;
    };
    t_noxclass *l = class_new("frametestlooper", frame_fn(+[]() -> void * {
                                  auto *x = static_cast<Looper *>(object_alloc(class_findbyname(S("box"), S("frametestlooper"))));
                                  x->out = outlet_new(x, nullptr);
                                  return x;
                              }),
                              nullptr, sizeof(Looper), nullptr, 0);
    class_addmethod(l, frame_fn(+[](Looper *x, t_atom_long n) -> void * {
                        outlet_int(x->out, n + 1);
                        return nullptr;
                    }),
                    "int", atomtype_long, 0);
    class_register(S("box"), l);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        patcherview_initclass();
        jwind_initclass();
        paintbox_initclass();
        frame_stand_ins_init();
        g_frameheard = {};
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        p->p_defrect = {200., 200., 400., 300.};
    }
    void TearDown() override
    {
        // The patcher (and its views) first: they may still point at the stand-ins.
        if (p)
            object_free(p);
        for (t_object *o : standIns)
            object_free(o);
        EXPECT_EQ(patcherview_instancecount(), 0);
        pump(10);
        gui.reset();
    }
    // An object of a stand-in class, freed after the patcher.
    template <typename T = t_object> T *standIn(const char *classname)
    {
        auto *o = static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, S(classname))));
        EXPECT_NE(o, nullptr) << classname;
        if (o)
            standIns.push_back(o);
        return reinterpret_cast<T *>(o);
    }
    // A view shown in its own window, the window active.
    t_object *shown()
    {
        t_object *v = make_view(p);
        EXPECT_NE(v, nullptr);
        if (!v)
            return nullptr;
        object_method(v, S("vis"));
        pumpUntil([&] { return window(v)->isShowing(); }, 5000);
        return v;
    }
    // Waits until the view's window is the active one, and still is once every X event sent
    // meanwhile has been handled (the window is mapped and focused by the server's reports, which
    // come late on a busy machine; a focus asked for before then is not taken).
    static bool activeWindow(t_object *v)
    {
        return pumpUntil([&] {
            if (!window(v)->isActiveWindow())
                window(v)->toFront(true);
            return window(v)->isActiveWindow() && x_settle() && window(v)->isActiveWindow();
        }, 10000);
    }
    static PatcherFrameComponent *frame(t_object *v) { return static_cast<PatcherFrameComponent *>(pv(v)->frame); }
    static NoxTopLevelWindow *window(t_object *v) { return reinterpret_cast<t_jwind *>(pv(v)->holder)->topwindow; }
    // Waits for the frame's animations (a bar's, then the monitor correction's) to end.
    static bool settled(t_object *v)
    {
        return pumpUntil([&] { return !frame(v)->isAnimating() && !frame(v)->getAnimation().isAnimating(); }, 5000);
    }
    static void setbar(t_object *v, const char *bar, long on) { object_attr_setlong(v, S(bar), on); }
    t_object *box(int x, int y)
    {
        char text[128];
        snprintf(text, sizeof(text), "@noxclass pvpaintbox @patching_rect %d %d 40 20", x, y);
        return newobject_sprintf(&p->p_ob, text);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    std::vector<t_object *> standIns;
};

// ---- layout ----

TEST_F(FrameTest, BarsSitAboveAndBelowTheCanvasAndOnlyWantedBarsCountInTheBounds)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getToolbar(), nullptr) << "no toolbar definitions: none";
    EXPECT_EQ(object_attr_getlong(v, S("toolbarvisible")), 0);
    const juce::Rectangle<int> r(100, 100, 400, 300);
    EXPECT_EQ(f->getBoundsForPatcherComponentBounds(r), r);

    setbar(v, "bookmarksbarvisible", 1);
    ASSERT_TRUE(settled(v));
    setbar(v, "statusbarvisible", 1);
    ASSERT_TRUE(settled(v));
    f->setFindVisible(true, true);
    const int W = f->getWidth(), H = f->getHeight() - 26 - 26 - 20;
    EXPECT_EQ(f->getBookmarksBar()->getBounds(), juce::Rectangle<int>(0, 0, W, 26));
    EXPECT_EQ(f->getMessageBar()->getBounds(), juce::Rectangle<int>(0, 26, W, 0)) << "no error: 0 high";
    EXPECT_EQ(f->getFindComponent()->getBounds(), juce::Rectangle<int>(0, 26, W, 26));
    EXPECT_EQ(canvas(v)->getBounds(), juce::Rectangle<int>(0, 52, W, H));
    EXPECT_EQ(f->getStatusBar()->getBounds(), juce::Rectangle<int>(0, 52 + H, W, 20));
    EXPECT_EQ(f->getBoundsForPatcherComponentBounds(r), juce::Rectangle<int>(100, 74, 400, 346))
        << "bookmarks and status count; the find and message bars do not";

    // The view's rectangle set: the window holds a canvas of that rectangle.
    const double rect[4] = {150., 160., 300., 200.};
    object_attr_setdouble_array(v, S("rect"), 4, const_cast<double *>(rect));
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(window(v)->getBounds(), juce::Rectangle<int>(150, 134, 300, 246));
}

// A hidden view keeps the canvas's rectangle as the patcher's default; its window takes the frame's.
TEST_F(FrameTest, AHiddenViewsRectangleIsTheCanvasesAndItsWindowHoldsTheBars)
{
    t_object *v = make_view(p);
    ASSERT_NE(v, nullptr);
    setbar(v, "statusbarvisible", 1);
    ASSERT_TRUE(settled(v));
    const double rect[4] = {10., 40., 300., 200.};
    object_attr_setdouble_array(v, S("rect"), 4, const_cast<double *>(rect));
    EXPECT_EQ(p->p_defrect.y, 40.);
    EXPECT_EQ(p->p_defrect.height, 200.);
    EXPECT_EQ(window(v)->getBounds(), juce::Rectangle<int>(10, 40, 300, 220));
}

// ---- window animations ----

TEST_F(FrameTest, ShowingTheBookmarksBarGrowsTheWindowUpwardAndTheCanvasStays)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    const auto before = window(v)->getBounds();
    const auto canvasOnScreen = canvas(v)->getScreenBounds();
    setbar(v, "bookmarksbarvisible", 1);
    EXPECT_TRUE(frame(v)->isAnimating());
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(window(v)->getBounds(), before.withTop(before.getY() - 26));
    EXPECT_EQ(canvas(v)->getScreenBounds(), canvasOnScreen);
    EXPECT_TRUE(frame(v)->getBookmarksBar()->isVisible());

    setbar(v, "bookmarksbarvisible", 0);
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(window(v)->getBounds(), before);
    EXPECT_EQ(canvas(v)->getScreenBounds(), canvasOnScreen);
    EXPECT_FALSE(frame(v)->getBookmarksBar()->isVisible()) << "hidden once the animation ended";
}

TEST_F(FrameTest, ASecondBarBeforeTheFirstAnimationEndsGrowsTheWindowByBoth)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    const auto before = window(v)->getBounds();
    const auto canvasOnScreen = canvas(v)->getScreenBounds();
    setbar(v, "statusbarvisible", 1);
    ASSERT_TRUE(frame(v)->getAnimation().isAnimating());
    setbar(v, "bookmarksbarvisible", 1);
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(window(v)->getBounds(), juce::Rectangle<int>(before.getX(), before.getY() - 26, before.getWidth(),
                                                           before.getHeight() + 26 + 20));
    EXPECT_EQ(canvas(v)->getScreenBounds(), canvasOnScreen);

    // The state it already has: no animation, no move.
    setbar(v, "statusbarvisible", 1);
    setbar(v, "bookmarksbarvisible", 1);
    EXPECT_FALSE(frame(v)->isAnimating());
    EXPECT_FALSE(frame(v)->getAnimation().isAnimating());
    pump(50);
    EXPECT_EQ(window(v)->getBounds().getHeight(), before.getHeight() + 46);
}

TEST_F(FrameTest, AWindowGrownPastItsMonitorSlidesBackOrTakesTheMonitorsSize)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    const juce::Rectangle<int> M = frame(v)->getMonitorRect();
    ASSERT_FALSE(M.isEmpty());
    // Its bottom 5 pixels above the monitor's: the status bar grows it past, and it slides up.
    window(v)->setBounds(M.getX() + 50, M.getBottom() - 5 - 300, 400, 300);
    setbar(v, "statusbarvisible", 1);
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(window(v)->getBounds(), juce::Rectangle<int>(M.getX() + 50, M.getBottom() - 320, 400, 320));
    EXPECT_FALSE(frame(v)->isClampedToMonitor());

    // Nearly as tall as the monitor: the bookmarks bar grows it past the top; it takes the monitor's height.
    window(v)->setBounds(M.getX() + 50, M.getY(), 400, M.getHeight() - 10);
    setbar(v, "bookmarksbarvisible", 1);
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(window(v)->getBounds(), juce::Rectangle<int>(M.getX() + 50, M.getY(), 400, M.getHeight()));
    // Clamped, the canvas follows the window.
    EXPECT_EQ(canvas(v)->getHeight(), frame(v)->getHeight() - 26 - 20);
}

// ---- full screen, divider and drawer ----

TEST_F(FrameTest, TheDrawerOpensBesideTheCanvasAndItsDividerKeepsItInside)
{
    auto *ctl = standIn<FrameDrawerController>("frametestdrawer");
    ASSERT_NE(ctl, nullptr);
    ctl->drawerwidth = 150.;
    ctl->ntabs = 2;
    ctl->tabs[0] = S("Console");
    ctl->tabs[1] = S("Files");
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    // The view frees the controller it made with its frame: it gets it back before it goes.
    struct OwnController {
        t_object *view, *controller;
        ~OwnController() { object_attr_setobj(view, gensym("drawercontroller"), controller); }
    } own{v, static_cast<t_object *>(object_attr_getobj(v, S("drawercontroller")))};
    object_attr_setobj(v, S("drawercontroller"), &ctl->ob);
    PatcherFrameComponent *f = frame(v);
    const auto before = window(v)->getBounds();
    const int canvasWidth = canvas(v)->getWidth();
    juce::Component shownInDrawer;
    f->openDrawer(&shownInDrawer);
    ASSERT_TRUE(settled(v));
    ASSERT_NE(f->getDrawer(), nullptr);
    EXPECT_EQ(window(v)->getWidth(), before.getWidth() + 6 + 150);
    EXPECT_EQ(canvas(v)->getWidth(), canvasWidth) << "the canvas keeps its size";
    EXPECT_EQ(f->getDivider()->getBounds(), juce::Rectangle<int>(canvasWidth, 0, 6, f->getHeight()));
    EXPECT_EQ(f->getDrawer()->getBounds(), juce::Rectangle<int>(canvasWidth + 6, 0, 150, f->getHeight()));
    EXPECT_EQ(shownInDrawer.getBounds(), juce::Rectangle<int>(0, 26, 150, f->getHeight() - 26));
    DrawerBarComponent &bar = f->getDrawer()->getDrawerBar();
    ASSERT_EQ(bar.getNumButtons(), 2);
    f->updateDrawerButtonState(S("Files"));
    EXPECT_FALSE(bar.getButton(0)->getToggleState());
    EXPECT_TRUE(bar.getButton(1)->getToggleState());
    EXPECT_EQ(f->getBoundsForPatcherComponentBounds({0, 0, 100, 100}), juce::Rectangle<int>(0, 0, 100 + 6 + 150, 100));

    // The divider dragged through the window's peer, far left then far right.
    for (const auto &[dx, width] : {std::pair<int, int>{-5000, f->getWidth() - 6}, {5000, 0}}) {
        const auto grip = f->getDivider()->getScreenBounds().getCentre();
        mouseAt(window(v), grip, false);
        mouseAt(window(v), grip, true);
        mouseAt(window(v), grip.translated(dx, 0), true);
        mouseAt(window(v), grip.translated(dx, 0), false);
        EXPECT_EQ(f->getDrawer()->getWidth(), width) << dx;
        EXPECT_EQ(ctl->drawerwidth, width) << "kept in the controller";
        EXPECT_EQ(f->getDivider()->getX(), f->getWidth() - 6 - width);
    }
    const int rows[][4] = {{150, -20, 400, 170}, {150, 30, 400, 120}, {150, -500, 400, 394}, {150, 500, 400, 0}, {150, 0, 4, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(DividerComponent::drawerWidthForDrag(r[0], r[1], r[2]), r[3]) << r[1] << " in " << r[2];

    // Full screen hides the bars, the divider and the drawer; the bookmarks bar's room stays.
    setbar(v, "bookmarksbarvisible", 1);
    ASSERT_TRUE(settled(v));
    setbar(v, "statusbarvisible", 1);
    ASSERT_TRUE(settled(v));
    object_method(pv(v)->holder, S("fullscreen"), nullptr, reinterpret_cast<void *>(1));
    ASSERT_TRUE(pumpUntil([&] { return f->isFullScreenLayout(); }, 5000));
    EXPECT_FALSE(f->getBookmarksBar()->isVisible());
    EXPECT_FALSE(f->getStatusBar()->isVisible());
    EXPECT_FALSE(f->getDivider()->isVisible());
    EXPECT_FALSE(f->getDrawer()->isVisible());
    EXPECT_EQ(canvas(v)->getY(), 26) << "the bookmarks bar's 26 pixels stay reserved";
    EXPECT_EQ(canvas(v)->getBottom(), f->getHeight()) << "the status bar counts 0";
    object_method(pv(v)->holder, S("fullscreen"), nullptr, reinterpret_cast<void *>(0));
    ASSERT_TRUE(pumpUntil([&] { return !f->isFullScreenLayout(); }, 5000));
    EXPECT_TRUE(f->getBookmarksBar()->isVisible());
    EXPECT_TRUE(f->getStatusBar()->isVisible());
    EXPECT_TRUE(f->getDrawer()->isVisible());
}

// ---- the find bar ----

TEST_F(FrameTest, TheFindBarScrollsTheCanvasSoThatBoxesStayOnScreen)
{
    t_object *b = box(30, 40);
    ASSERT_NE(b, nullptr);
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    BoxComponent *bc = boxview(v, b);
    ASSERT_NE(bc, nullptr);
    const auto onScreen = bc->getScreenBounds();
    const int y0 = canvas(v)->getViewport()->getViewPositionY();
    f->setFindVisible(true, true);
    EXPECT_TRUE(f->isFindVisible());
    EXPECT_EQ(canvas(v)->getViewport()->getViewPositionY(), y0 + 26);
    EXPECT_EQ(bc->getScreenBounds(), onScreen);
    EXPECT_TRUE(f->getFindComponent()->getTextField().hasKeyboardFocus(false));

    object_method(v, S("finddoneclicked"));
    EXPECT_FALSE(f->isFindVisible());
    EXPECT_EQ(canvas(v)->getViewport()->getViewPositionY(), y0);
    EXPECT_EQ(bc->getScreenBounds(), onScreen);

    // Escape in the field sends "finddoneclicked" to the master; the view as master hides the bar.
    f->setFindVisible(true, true);
    f->getFindComponent()->setFindMaster(v);
    window(v)->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    pump(20);
    EXPECT_FALSE(f->isFindVisible());
    EXPECT_EQ(bc->getScreenBounds(), onScreen);
}

TEST_F(FrameTest, FindMessagesReachTheBarAndActivationOpensItForTheMaster)
{
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    FindComponent *bar = f->getFindComponent();
    object_method(v, S("setfindtext"), "osc~");
    EXPECT_EQ(bar->getFindText(), "osc~");
    // A text of any length is handed out whole, in a copy the caller frees.
    const std::string longtext(70000, 'x');
    object_method(v, S("setfindtext"), longtext.c_str());
    char *copy = nullptr;
    object_method(v, S("getfindtext"), &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), longtext);
    sysmem_freeptr(copy);
    uint64_t flags = 0;
    object_method(v, S("setfindflags"), reinterpret_cast<void *>(static_cast<t_ptr_int>(0x12)));
    object_method(v, S("getfindflags"), &flags);
    EXPECT_EQ(flags, 0x12u);
    object_method(v, S("setfindresult1text"), "2 found");
    EXPECT_EQ(bar->getResults1Label().getText(), "2 found");
    object_method(v, S("setfindenablement"), reinterpret_cast<void *>(0));
    EXPECT_FALSE(bar->getNextButton().isEnabled());
    EXPECT_EQ(object_method(v, S("find_enableselectall")), reinterpret_cast<void *>(1));

    // A locked view opens the bar for its find master, on activation while the bar shows.
    t_object *master = standIn("frametestfindmaster");
    object_attr_setobj(v, S("findmaster"), master);
    f->setFindVisible(true, true);
    object_method(v, S("activate"), reinterpret_cast<void *>(0));
    object_method(v, S("activate"), reinterpret_cast<void *>(1));
    EXPECT_EQ(bar->getFindMaster(), master);
    EXPECT_FALSE(bar->isSelectAllVisible()) << "the master does not answer find_enableselectall";
    bar->handleDoneClicked();
    EXPECT_EQ(g_frameheard.messages, std::vector<std::string>{"finddoneclicked"});
}

// ---- obtrusive errors ----

TEST_F(FrameTest, ObtrusiveErrorsShowInTheMessageBarUntilCleared)
{
    t_object *b = box(20, 20);
    ASSERT_NE(b, nullptr);
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    MessageBarComponent *bar = f->getMessageBar();
    EXPECT_EQ(bar->getHeight(), 0);
    const int canvasTop = canvas(v)->getY();

    nox_test_console_clear();
    object_error_obtrusive(b, "cannot do %s", "that");
    EXPECT_FALSE(nox_test_console_contains("cannot do that")) << "not on the console";
    EXPECT_EQ(bar->getHeight(), 26);
    EXPECT_EQ(bar->getTitle(), "pvpaintbox") << "the object's class name";
    EXPECT_EQ(bar->getTooltip(), "cannot do that");
    EXPECT_EQ(canvas(v)->getY(), canvasTop + 26);
    EXPECT_EQ(bar->getHyperlinkButton(), nullptr);

    // A second error waits behind the first; its owner hears the dismissal.
    t_object *owner = standIn("frametestowner");
    jpatcher_error_obtrusive_owner(p, nullptr, "see the page", owner, 0, "http://example.org/page");
    EXPECT_EQ(bar->getTooltip(), "cannot do that");

    // The clear button, clicked through the peer.
    auto clear = [&] {
        const auto at = bar->getScreenBounds().getBottomRight().translated(-10, -13);
        mouseAt(window(v), at, false);
        mouseAt(window(v), at, true);
        mouseAt(window(v), at, false);
        pump(20);
    };
    clear();
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 1);
    EXPECT_EQ(bar->getTooltip(), "see the page");
    EXPECT_EQ(bar->getTitle(), "") << "no object";
    ASSERT_NE(bar->getLinkURL(), nullptr);
    EXPECT_EQ(bar->getLinkURL()->toString(false), "http://example.org/page");
    clear();
    EXPECT_EQ(g_frameheard.messages, std::vector<std::string>{"errordismissed"});
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 0);
    EXPECT_EQ(bar->getHeight(), 0);
    EXPECT_EQ(canvas(v)->getY(), canvasTop);
}

TEST_F(FrameTest, ClearingAStackOverflowTurnsTheOutletsBackOn)
{
    object_free(p);
    p = nox_test_patcher_fromjson(R"({"patcher":{"boxes":[
        {"box":{"id":"obj-1","noxclass":"newobj","text":"frametestlooper","varname":"loop","patching_rect":[10,10,100,22]}}],
        "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-1",0]}}]}})");
    ASSERT_NE(p, nullptr);
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    t_object *loop = jbox_getobject(jpatcher_getnamedbox(p, S("loop")));
    ASSERT_NE(loop, nullptr);
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(loop, S("int"), 1, &one);
    sched_dequeue();
    ASSERT_EQ(jpatcher_obtrusiveerror_count(p), 1);
    EXPECT_EQ(frame(v)->getMessageBar()->getHeight(), 26);
    EXPECT_NE(p->p_outletsdisabled, 0);
    frame(v)->messageBarClearButtonClicked(frame(v)->getMessageBar());
    sched_dequeue();
    EXPECT_EQ(p->p_outletsdisabled, 0);
    EXPECT_EQ(frame(v)->getMessageBar()->getHeight(), 0);
}

TEST_F(FrameTest, AllowmodOfAnOldAbstractionShowsItsWarning)
{
    t_jpatcher_hooks saved = *jpatcher_gethooks();
    t_jpatcher_hooks hooks = saved;
    hooks.cluetext = [](const char *cls, const char *element) -> const char * {
        return std::string(cls) == "jpatcher" && std::string(element) == "allowmodwarning" ? "Old format: saved anew"
                                                                                             : nullptr;
    };
    jpatcher_sethooks(&hooks);
    p->p_vol = 5;
    p->p_fromlegacyargs = 1;
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    object_method(&p->p_ob, S("allowmod"));
    jpatcher_sethooks(&saved);
    EXPECT_EQ(frame(v)->getMessageBar()->getTooltip(), "Old format: saved anew");
}

// ---- focus ----

TEST_F(FrameTest, FocusEnteringTheFrameActivatesTheViewOnce)
{
    auto *active = reinterpret_cast<t_jbox *>(newobject_sprintf(&p->p_ob, "@noxclass newobj @text active @patching_rect 10 10 40 20"));
    ASSERT_NE(active, nullptr);
    t_object *counter = standIn("frametestcounter");
    outlet_add(outlet_nth(active->b_firstin, 0), counter);
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    // What the focus moves did, read while the window kept the display's focus through them.
    bool inCanvas = false, viewActive = false;
    long activations = 0;
    juce::Component *lastFocused = nullptr;
    // Focus moves inside the window only while the window has the server's focus. The display is
    // shared: a window of another program that takes its focus part way through spoils that round,
    // which is run again.
    // Asked of the server: the window's own active flag follows the focus on a timer.
    auto displayFocus = [&] { return window(v)->getPeer() && window(v)->getPeer()->isFocused(); };
    bool kept = false;
    for (int round = 0; round < 5 && !kept; round++) {
        ASSERT_TRUE(activeWindow(v)) << "the window did not become active";
        // The focus leaves the frame, the view turns inactive, and the focus comes back. After
        // each move the server's events are handled, then the loop runs the toolkit's focus
        // notices it posted.
        // A round starts as the first: the find bar hidden, the canvas the last focused.
        f->getFindComponent()->setVisible(false);
        canvas(v)->grabKeyboardFocus();
        ASSERT_TRUE(x_settle());
        pump(20);
        juce::Component::unfocusAllComponents();
        ASSERT_TRUE(x_settle());
        pump(20);
        object_method(v, S("activate"), reinterpret_cast<void *>(0));
        g_frameheard.counts = 0;
        f->getContainer()->grabKeyboardFocus();
        ASSERT_TRUE(x_settle());
        pump(20);
        inCanvas = canvas(v)->isParentOf(juce::Component::getCurrentlyFocusedComponent()) ||
                   canvas(v)->hasKeyboardFocus(false);
        viewActive = pv(v)->active == 1;
        // Taken away here, the focus would come back with the next grab and hide the loss.
        if (!displayFocus())
            continue;
        f->getFindComponent()->setVisible(true);
        f->getFindComponent()->getTextField().grabKeyboardFocus();
        ASSERT_TRUE(x_settle());
        pump(20);
        activations = g_frameheard.counts;
        lastFocused = f->getContainer()->getLastFocused();
        kept = displayFocus();
    }
    ASSERT_TRUE(kept) << "other programs took the display's focus in every round";
    EXPECT_TRUE(inCanvas) << "the container passes the focus to the canvas";
    EXPECT_TRUE(viewActive);
    EXPECT_EQ(activations, 1) << "the view is activated once";
    EXPECT_EQ(lastFocused, &f->getFindComponent()->getTextField());
}

// ---- the window's picture ----

TEST_F(FrameTest, TheWindowWithBookmarksAndFindBarsMatchesItsPicture)
{
    for (int i = 0; i < 3; i++)
        ASSERT_NE(box(20 + 70 * i, 30 + 40 * i), nullptr);
    t_object *v = shown();
    ASSERT_NE(v, nullptr);
    PatcherFrameComponent *f = frame(v);
    const auto canvasOnScreen = canvas(v)->getScreenPosition();
    BoxComponent *first = boxview(v, jbox_getobject(jpatcher_getfirstobject(p)));
    ASSERT_NE(first, nullptr);
    const auto boxOnScreen = first->getScreenBounds();
    setbar(v, "bookmarksbarvisible", 1);
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(canvas(v)->getScreenPosition(), canvasOnScreen) << "the window grew upward";
    f->setFindVisible(true, true);
    f->getFindComponent()->setFindText("osc");
    f->getFindComponent()->setFindResult1Text("3 found");
    EXPECT_EQ(first->getScreenBounds(), boxOnScreen) << "the find bar scrolled the canvas under it";
    f->getFindComponent()->getTextField().setCaretVisible(false);
    // The bars and buttons paint the window's active state: the picture is of the active window
    // (other screen tests share the X server and may take the focus for a while).
    ASSERT_TRUE(activeWindow(v));
    const juce::Image shot = f->createComponentSnapshot(f->getLocalBounds(), true, 1.f);
    const std::string here = __FILE__;
    const std::string root = here.substr(0, here.rfind("/jpatcherlib/"));
    expect_reference_picture(shot, root + "/appshell/tests/data/frame_bookmarks_find.png");
}

} // namespace
