// The patcher view in its window (run under xvfb-run; without a display the tests skip
// themselves): showing and hiding, the default rectangle, window requests, activation, the close
// answers and the title of an embedded patcher.
#include "core/files/filetypes.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/kernel/linklist.h"
#include "core/sched/qelem.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"

using namespace pvtest;

namespace {

// Pumps the JUCE message loop for up to ms milliseconds so that queued window work has run before
// a test reads window or view state.
void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// What the "active" object of a patcher sends and what a box hears of closebang.
struct Heard {
    // ints counts the int messages the counter received and lastint holds the latest one, staying
    // -1 until one arrives; closebangs counts closebang calls on pvclosebang boxes, and SetUp
    // clears all three for each test.
    long ints = 0, lastint = -1, closebangs = 0;
} g_heard;

// The counter's "int" method records each value that reaches it from the outlet it is connected
// to.
void *counter_int(t_object *, long v)
{
    g_heard.ints++;
    g_heard.lastint = v;
    return nullptr;
}

void *closebang_box_closebang(PaintBox *)
{
    g_heard.closebangs++;
    return nullptr;
}

// SetUp calls this for every test, so the static flag keeps the two classes from being built and
// registered more than once per process.
void heard_initclasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // pvclosebang is a box class whose closebang method only counts, so a test can see whether
    // hiding a view sent closebang into the patcher.
    t_noxclass *c = paintbox_class_new("pvclosebang");
    class_addmethod(c, M(closebang_box_closebang), "closebang", atomtype_private, 0);
    class_register(_sym_box, c);
    // pvcounter is a nobox class whose constructor looks itself up by name, so
    // object_new(_sym_nobox, "pvcounter") returns a plain t_object that answers "int".
    t_noxclass *k = class_new("pvcounter", M(+[]() -> void * { return object_alloc(class_findbyname(_sym_nobox, gensym("pvcounter"))); }),
                              nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(k, M(counter_int), "int", atomtype_long, 0);
    class_register(_sym_nobox, k);
}

class ViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when no display is open; otherwise gui holds the JUCE GUI initialiser,
        // which TearDown releases only after the loop has run once more.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        patcherview_initclass();
        jwind_initclass();
        paintbox_initclass();
        heard_initclasses();
        // Each test gets a fresh patcher; g_heard is cleared so counts from an earlier test do not
        // carry over.
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        g_heard = {};
    }
    void TearDown() override
    {
        // Freeing the patcher must also free its views, which the instance count then checks; a
        // test that frees the patcher itself sets p to null so it is not freed twice.
        if (p)
            object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
        runloop(10);
        gui.reset();
    }
    // A view in its own window (class "jwind").
    t_object *view()
    {
        // The holder's class name shows that make_view placed the view in a top-level window of
        // class jwind.
        t_object *v = make_view(p);
        EXPECT_NE(v, nullptr);
        EXPECT_EQ(object_classname(pv(v)->holder), S("jwind"));
        return v;
    }
    static t_jwind *holder(t_object *v) { return reinterpret_cast<t_jwind *>(pv(v)->holder); }
    // Parses text into atoms, so "flags notitle" becomes two symbols, and sends them as the
    // "window" message with the count in a pointer slot; the parsed array is freed afterwards.
    void window(t_object *v, const char *text)
    {
        long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, text);
        object_method(v, S("window"), p, reinterpret_cast<void *>(ac), av);
        if (av)
            sysmem_freeptr(av);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
};

TEST_F(ViewWindowTest, MakeVisibleShowsTheWindowWithoutMovingFocus)
{
    t_object *v = view();
    juce::Component *before = juce::Component::getCurrentlyFocusedComponent();
    // makevisible must show the window while keeping keyboard focus where it was, which the focus
    // comparison checks.
    object_method(v, S("makevisible"));
    EXPECT_TRUE(patcherview_isvisible(v));
    EXPECT_TRUE(holder(v)->topwindow->isVisible());
    juce::Component *frame = holder(v)->topwindow->getContentComponent();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame, pv(v)->frame) << "the frame is the window's content";
    EXPECT_TRUE(frame->isParentOf(canvas(v)));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), before);
    juce::Component *c = nullptr;
    // For a window view, getcomponent and getframecomponent both answer with the frame that is the
    // window's content.
    object_method(v, S("getcomponent"), &c);
    EXPECT_EQ(c, frame);
    c = nullptr;
    object_method(v, S("getframecomponent"), &c);
    EXPECT_EQ(c, frame);
}

TEST_F(ViewWindowTest, HidingTheOnlyWindowViewKeepsItsRectangle)
{
    t_object *v = view();
    // The loop run lets the shown window settle before its rect is read.
    object_method(v, S("vis"));
    runloop(20);
    t_rect shown = {0., 0., 0., 0.};
    object_attr_getdouble_array(v, S("rect"), 4, &shown.x);
    // Setting p_defrect to known values shows whether invis writes the view's own width and height
    // back into it.
    p->p_defrect = {1., 2., 3., 4.};
    object_method(v, S("invis"));
    EXPECT_FALSE(patcherview_isvisible(v));
    EXPECT_FALSE(holder(v)->topwindow->isVisible());
    EXPECT_EQ(p->p_defrect.width, shown.width);
    EXPECT_EQ(p->p_defrect.height, shown.height);
    EXPECT_EQ(g_heard.closebangs, 0) << "no box here";

    // With two window views shown, hiding one leaves p_defrect as set, so its width stays 3.
    t_object *second = view();
    object_method(v, S("vis"));
    object_method(second, S("vis"));
    p->p_defrect = {1., 2., 3., 4.};
    object_method(v, S("invis"));
    EXPECT_EQ(p->p_defrect.width, 3.) << "one of two window views does not write it";
}

TEST_F(ViewWindowTest, WindowExecSkipsTheNextActiveNoticeAndSendsNoClosebang)
{
    // The patcher's "active" object, its outlet leading to a counter, and a box hearing closebang.
    auto *box = reinterpret_cast<t_jbox *>(newobject_sprintf(&p->p_ob, "@noxclass newobj @text active @patching_rect 10 10 40 20"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(object_classname(box->b_firstin), S("active"));
    // The counter is outside the patcher and is connected to the active object's first outlet, so
    // the test frees it itself once the patcher is gone.
    t_object *counter = static_cast<t_object *>(object_new(_sym_nobox, S("pvcounter")));
    outlet_add(outlet_nth(box->b_firstin, 0), counter);
    ASSERT_NE(newobject_sprintf(&p->p_ob, "@noxclass pvclosebang @patching_rect 60 10 20 20"), nullptr);
    t_object *v = view();
    object_method(v, S("vis"));
    // A second activation with the same state is not passed on, so ints stays 1; the holder's
    // commandtarget becomes this view.
    object_method(v, S("activate"), reinterpret_cast<void *>(1));
    object_method(v, S("activate"), reinterpret_cast<void *>(1));
    EXPECT_EQ(g_heard.ints, 1) << "the same state is told once";
    EXPECT_EQ(g_heard.lastint, 1);
    EXPECT_EQ(object_attr_getobj(pv(v)->holder, S("commandtarget")), v);
    object_method(v, S("activate"), reinterpret_cast<void *>(0));
    EXPECT_EQ(g_heard.ints, 2);
    EXPECT_EQ(g_heard.lastint, 0);

    // After "exec", the next activation is not reported and no closebang is sent; the deactivation
    // after it is reported, bringing ints to 3.
    window(v, "flags notitle");
    window(v, "exec");
    EXPECT_EQ(g_heard.closebangs, 0);
    object_method(v, S("activate"), reinterpret_cast<void *>(1));
    EXPECT_EQ(g_heard.ints, 2) << "the activation after exec is not told";
    object_method(v, S("activate"), reinterpret_cast<void *>(0));
    EXPECT_EQ(g_heard.ints, 3);
    object_method(v, S("invis"));
    EXPECT_EQ(g_heard.closebangs, 1) << "an ordinary hide sends closebang";
    // The patcher is freed before the counter its outlet leads to, and p is nulled so TearDown
    // does not free it again.
    object_free(p);
    p = nullptr;
    object_free(counter);
}

TEST_F(ViewWindowTest, OkcloseWithTwoWindowViewsClosesWithoutAsking)
{
    t_object *v = view();
    // okclose with "?" writes its answer into the short: 0 while the patcher has one window view
    // and 3 once a second one exists.
    short answer = -1;
    object_method(v, S("okclose"), const_cast<char *>("?"), &answer);
    EXPECT_EQ(answer, 0);
    view();
    object_method(v, S("okclose"), const_cast<char *>("?"), &answer);
    EXPECT_EQ(answer, 3);
}

TEST_F(ViewWindowTest, CloseFreesThePatcherOfItsOnlyView)
{
    t_object *v = view();
    t_object *w = view();
    object_method(w, S("vis"));
    // Closing one of two views frees only that view; closing the last one frees the patcher as
    // well, so p is nulled afterwards.
    object_method(w, S("close"));
    EXPECT_EQ(patcherview_instancecount(), 1) << "another view: only this one goes";
    EXPECT_EQ(linklist_getsize(p->p_views), 1);
    object_method(v, S("vis"));
    object_method(v, S("close"));
    EXPECT_EQ(patcherview_instancecount(), 0);
    p = nullptr; // freed with its last view
}

TEST_F(ViewWindowTest, AnUntitledEmbeddedPatcherIsASubPatch)
{
    t_jpatcher *sub = nullptr;
    // The subpatcher has no name, so its view's title and window name both become "[sub patch]".
    ASSERT_NE(nox_test_subpatcherbox_new(p, 10, 10, &sub), nullptr);
    t_object *v = make_view(sub);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(object_attr_getsym(v, S("title")), S("[sub patch]"));
    EXPECT_EQ(juce::String(holder(v)->topwindow->getName()), juce::String("[sub patch]"));
    EXPECT_EQ(holder(v)->refcount, 1) << "a subpatcher's view retains its window";
    // Closing it by its window only hides it.
    object_method(v, S("vis"));
    // jwind_close returns 0 here and only hides the view, which stays in sub's view list.
    EXPECT_EQ(jwind_close(holder(v)), 0);
    EXPECT_FALSE(patcherview_isvisible(v));
    EXPECT_EQ(linklist_getsize(sub->p_views), 1);
}

TEST_F(ViewWindowTest, ActivationSetsTheApplicationsActiveWindow)
{
    // nox_get returns null in a program without the nox object, and the test then skips.
    t_object *nox = nox_get();
    if (!nox)
        GTEST_SKIP() << "no nox object in this program";
    t_object *v = view();
    object_method(v, S("vis"));
    // The status handler is called directly and the expectations follow whatever isActiveWindow
    // reports, so the test holds whether or not the window manager activated the window.
    holder(v)->topwindow->activeWindowStatusChanged();
    const bool active = holder(v)->topwindow->isActiveWindow();
    EXPECT_EQ(object_attr_getobj(nox, S("activewindow")) == pv(v)->holder, active);
    EXPECT_EQ(pv(v)->active, active ? 1 : 0);
    object_method(v, S("invis"));
    // After invis, the nox object's activewindow is no longer this holder.
    EXPECT_NE(object_attr_getobj(nox, S("activewindow")), pv(v)->holder) << "hiding forgets it";
}

} // namespace

// ---- unique loads ----

class UniqueLoadWindowTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        // make_root creates a scratch folder from the template; ScratchFolderTest::TearDown cleans
        // it up after the GUI is released.
        ASSERT_TRUE(make_root("/tmp/nox-uniquewindow-XXXXXX"));
    }
    void TearDown() override
    {
        runloop(10);
        gui.reset();
        ScratchFolderTest::TearDown();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// A file loaded "unique" while its patcher is shown in a window finds that window's patcher.
TEST_F(UniqueLoadWindowTest, TheOpenWindowIsFound)
{
    write("shown.noxpat", R"({"patcher":{"boxes":[]}})");
    short id = 0;
    char name[MAX_FILENAME_CHARS] = "";
    // path_frompathname turns the scratch folder into the path id that the loader needs.
    ASSERT_EQ(path_frompathname(root.c_str(), &id, name), 0);
    t_noxerr err = 0;
    auto *a = static_cast<t_object *>(
        nameload_unique_internal("shown.noxpat", id, nox_filetypes::T_JSON, 0, nullptr, 1, 1, &err));
    ASSERT_NE(a, nullptr);
    sched_dequeue();
    ASSERT_EQ(jpatcher_numwindowviews(reinterpret_cast<t_jpatcher *>(a)), 1) << "shown in a window of class jwind";
    auto *b = static_cast<t_object *>(
        nameload_unique_internal("shown.noxpat", id, nox_filetypes::T_JSON, 0, nullptr, 1, 1, &err));
    // While the patcher is shown in a window, a second unique load of the same name returns that
    // same patcher.
    EXPECT_EQ(b, a);
    sched_dequeue();
    object_free(a);
    // If the second load returned a different object, it is freed separately so nothing leaks.
    if (b && b != a)
        object_free(b);
    sched_dequeue();
}

// An old text patcher whose window lines (as "savewindow" writes them to "#Q") set the flags and
// the size opens its window so.
TEST_F(UniqueLoadWindowTest, AnOldPatchersWindowLinesShapeItsWindow)
{
    // The window lines give the flags (nogrow, close, nozoom, float) and a size in corner
    // coordinates, with notitle and exec following.
    write("old.txt", "#N vpatcher 10 10 200 200;\n"
                     "#N thispatcher;\n"
                     "#Q window flags nogrow close nozoom float menu minimize;\n"
                     "#Q window size 15 40 315 240;\n"
                     "#Q window notitle;\n"
                     "#Q window exec;\n"
                     "#Q end;\n"
                     "#P newobj 20 20 60 196617 thispatcher;\n"
                     "#P pop;\n");
    short id = 0;
    char name[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(root.c_str(), &id, name), 0);
    t_noxerr err = 0;
    auto *p = static_cast<t_jpatcher *>(
        nameload_unique_internal("old.txt", id, nox_filetypes::T_TEXT, 0, nullptr, 1, 1, &err));
    ASSERT_NE(p, nullptr);
    // The scheduler queue, the message loop and the queue again are run in turn, so any work they
    // hand each other finishes before the window is read.
    sched_dequeue();
    runloop(20);
    sched_dequeue();
    ASSERT_EQ(jpatcher_numwindowviews(p), 1);
    t_object *v = jpatcher_get_firstview(p);
    ASSERT_NE(v, nullptr);
    auto *w = reinterpret_cast<t_jwind *>(pv(v)->holder);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->topwindow, nullptr);
    EXPECT_EQ(object_attr_getlong(w, S("hasgrow")), 0);
    EXPECT_EQ(object_attr_getlong(w, S("haszoom")), 0);
    EXPECT_EQ(object_attr_getlong(w, S("hasclose")), 1);
    EXPECT_EQ(object_attr_getlong(w, S("floating")), 1);
    EXPECT_TRUE(w->topwindow->hasNoTitleBar());
    double r[4] = {0, 0, 0, 0};
    // rect reads as x, y, width, height: size 15 40 315 240 gives x 15, y 40, width 315-15=300 and
    // height 240-40=200.
    ASSERT_EQ(object_attr_getdouble_array(v, S("rect"), 4, r), 4);
    EXPECT_EQ(r[0], 15.);
    EXPECT_EQ(r[1], 40.);
    EXPECT_EQ(r[2], 300.);
    EXPECT_EQ(r[3], 200.);
    object_free(p);
    sched_dequeue();
}
