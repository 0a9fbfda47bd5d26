// The patcher view following its patcher without a display: the notification messages and their
// routing, what the canvas's handlers change and schedule, what the view's listeners hear, the
// delivery from another thread (rows for a box freed there included), and the selection sets
// with the view's selection attributes, the font panel and the colour popup watching a real view.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/linklist.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/SelectedComponentSet.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace {

// ---- a recording listener, attached to a view ----
struct Heard {
    std::string msg;
    // The data pointer as it arrived, kept so tests can check which object a box notification was
    // about.
    void *data;
};
struct Listener {
    // The t_object comes first so that object_alloc's block can be cast to a Listener. SetUp sets
    // heard right after allocation and before the attach, so notify always has a vector to write
    // to.
    t_object ob;
    std::vector<Heard> *heard;
};
// The listener class; test_classes also uses it to register everything only once per process.
t_noxclass *s_listener = nullptr;

// The notify method the kernel calls on attached objects. It ignores the sender arguments and
// records every message it gets, so a test can also assert that nothing at all was heard.
void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    std::string m = msg ? msg->name : "";
    // Only attr_modified is read as carrying a t_attr. The null check keeps an attr_modified
    // without data from being read as one, so e.g. a title change becomes "attr_modified:title".
    if (msg == _sym_attr_modified && data)
        m += ":" + std::string(reinterpret_cast<t_attr *>(data)->name->name);
    x->heard->push_back({m, data});
    return nullptr;
}

// ---- a holder that records "imbed" ----
struct ImbedHolder {
    t_object ob;
    // Counts "imbed" calls. PatcherNotifications expects exactly one after the view with this
    // holder is sent one imbed.
    long imbeds;
};
t_noxclass *s_imbedholder = nullptr;
// Ignores its arguments; a view made with the holder class "pvimbedholder" gets one of these as
// its holder.
void *imbedholder_new(t_symbol *, long, t_atom *) { return object_alloc(s_imbedholder); }
void *imbedholder_imbed(ImbedHolder *x)
{
    x->imbeds++;
    return nullptr;
}

// "pvbigbox": a painting box too large for the kernel's small-block heap, so that its memory is
// given back to the system allocator when it is freed and the address sanitizer sees any later
// read of it (the small-block heap keeps freed blocks readable).
void bigbox_initclass()
{
    // Built from the paint box's new and free so that it is a PaintBox with 40000 extra bytes. It
    // is registered in the box namespace so that "@noxclass pvbigbox" finds it.
    t_noxclass *c = class_new("pvbigbox", M(paintbox_new), M(paintbox_free), sizeof(PaintBox) + 40000, nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_COLOR);
    class_addmethod(c, M(paintbox_getdrawparams), "getdrawparams", atomtype_private, 0);
    class_register(_sym_box, c);
}

// Classes live for the whole process while SetUp runs for each test. The early return on
// s_listener keeps the three classes from being made and registered twice.
void test_classes()
{
    if (s_listener)
        return;
    bigbox_initclass();
    // Has no new or free: SetUp allocates the listener with object_alloc and TearDown frees it
    // with object_free.
    s_listener = class_new("pvnotifylistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    class_addmethod(s_listener, M(listener_notify), "notify", atomtype_private, 0);
    class_register(_sym_nobox, s_listener);
    s_imbedholder = class_new("pvimbedholder", M(imbedholder_new), nullptr, sizeof(ImbedHolder), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(s_imbedholder, M(imbedholder_imbed), "imbed", atomtype_private, 0);
    class_register(_sym_nobox, s_imbedholder);
}

// Runs what the main-thread queue holds.
void pump()
{
    // Calls sched_dequeue a fixed 100 times rather than until the queue is empty. The tests rely
    // on this covering everything they queue, including rows for freed boxes and the bounds
    // update.
    for (int i = 0; i < 100; i++)
        sched_dequeue();
}

class PatcherViewNotifyTest : public ::testing::Test {
protected:
    // Boots the kernel and registers the classes before the patcher is made. It then makes one
    // view v and attaches a listener to it, so every test starts with v's notifications recorded
    // in heard.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        patcherview_initclass();
        paintbox_initclass();
        holder_initclass();
        test_classes();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        v = view();
        ASSERT_NE(v, nullptr);
        listener = reinterpret_cast<Listener *>(object_alloc(s_listener));
        listener->heard = &heard;
        object_attach_byptr(listener, v);
    }
    // The listener is detached from every listed view, since tests attach it to extra ones, before
    // it is freed. The views go before their patcher, and the final pump runs the rows those frees
    // queued.
    void TearDown() override
    {
        if (listener) {
            for (t_object *w : views)
                object_detach_byptr(listener, w);
            object_free(listener);
        }
        for (t_object *w : views)
            object_free(w);
        object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
        pump();
    }
    // With the default "", make_view gives a view without a holder. TearDown frees every view made
    // here unless forget drops it first.
    t_object *view(const char *holderclass = "")
    {
        t_object *w = make_view(p, holderclass);
        if (w)
            views.push_back(w);
        return w;
    }
    // For a view a test frees itself, so that TearDown does not free it a second time.
    void forget(t_object *w) { views.erase(std::remove(views.begin(), views.end(), w), views.end()); }
    PaintBox *paintbox(const char *attrs, t_jpatcher *in = nullptr)
    {
        // The box is made in p unless another patcher is given. The answer is null unless the
        // object really is a pvpaintbox, so a failed class lookup is never cast.
        t_object *o = newobject_sprintf(&(in ? in : p)->p_ob, "@noxclass pvpaintbox %s", attrs);
        return o && object_classname(o) == S("pvpaintbox") ? reinterpret_cast<PaintBox *>(o) : nullptr;
    }
    // Sends a notification message as the model does: (name, object).
    void send(const char *selector, const char *name, void *o, t_object *to = nullptr)
    {
        t_atom a[2];
        atom_setsym(a, S(name));
        atom_setobj(a + 1, o);
        // Goes to v unless another target is given. The typed call hands the two atoms to the
        // view's boxnotify, linenotify or patchernotify method.
        object_method_typed(to ? to : v, S(selector), 2, a, nullptr);
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const Heard &h : heard)
            out.push_back(h.msg);
        return out;
    }
    // Settles the canvas: the queue run, the bounds update done, nothing heard.
    void settle()
    {
        // Pumping first lets the bounds update and any queued rows run, so clearing heard
        // afterwards also drops what they told the listeners.
        pump();
        heard.clear();
    }
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    // Attached to v in SetUp; TearDown frees it only if it is set.
    Listener *listener = nullptr;
    std::vector<Heard> heard;
    // Every view TearDown will free, v included.
    std::vector<t_object *> views;
};

// ---- routing ----

TEST_F(PatcherViewNotifyTest, MalformedBoxNotificationsChangeNothing)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    settle();
    // The repaint count is taken after settle, so only the sends below could change it.
    PatcherComponent *c = canvas(v);
    const long repaints = c->getCanvasRepaints();
    // A single atom: there is no object to act on.
    t_atom one;
    atom_setsym(&one, S("free"));
    object_method_typed(v, S("boxnotify"), 1, &one, nullptr);
    // A number where the name belongs, followed by a real box.
    t_atom numberfirst[2];
    atom_setlong(numberfirst, 1);
    atom_setobj(numberfirst + 1, b);
    object_method_typed(v, S("boxnotify"), 2, numberfirst, nullptr);
    // The name "free" with a null object. Had it been acted on, b's view would have gone, and the
    // boxview check below rules that out.
    t_atom nobox[2];
    atom_setsym(nobox, S("free"));
    atom_setobj(nobox + 1, nullptr);
    object_method_typed(v, S("boxnotify"), 2, nobox, nullptr);
    // Well-formed rows, but with names that lead to no repaint, no bounds update and nothing
    // heard.
    send("boxnotify", "varname_set", b);
    send("boxnotify", "nosuchname", b);
    EXPECT_NE(boxview(v, &b->box.b_ob), nullptr);
    EXPECT_EQ(c->getCanvasRepaints(), repaints);
    EXPECT_FALSE(c->isBoundsUpdatePending());
    EXPECT_TRUE(heard.empty());
}

TEST_F(PatcherViewNotifyTest, ListenersHearNewFreedAndRestackedBoxesAfterTheCanvas)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    // The box view exists by the time the listeners hear of the new box.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msg, "boxnotify_newobject");
    EXPECT_EQ(heard[0].data, &b->box.b_ob);
    EXPECT_NE(boxview(v, &b->box.b_ob), nullptr);
    heard.clear();

    // zorder is passed on, and varname_set is not, so heard[0] is the zorder row and the rows
    // after it come from the free.
    jpatcher_boxnotify(p, &b->box, S("zorder"));
    jpatcher_boxnotify(p, &b->box, S("varname_set"));
    object_free(b);
    // (The model raises "free" for a box more than once as it goes; each is passed on.)
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].msg, "boxnotify_zorder");
    // From index 1 on, every row is a free of the same box, however many the model raised.
    for (size_t i = 1; i < heard.size(); i++) {
        EXPECT_EQ(heard[i].msg, "boxnotify_freeobject");
        EXPECT_EQ(heard[i].data, static_cast<void *>(b));
    }
    // The canvas showed only b, so it now has no box views.
    EXPECT_TRUE(canvas(v)->getBoxComponents().empty());
}

TEST_F(PatcherViewNotifyTest, PatcherNotifications)
{
    // A second view on p with a holder that records imbeds; v itself has no holder.
    t_object *framed = view("pvimbedholder");
    ASSERT_NE(framed, nullptr);
    auto *holder = reinterpret_cast<ImbedHolder *>(pv(framed)->holder);
    ASSERT_NE(holder, nullptr);
    // From here the listener hears both views.
    object_attach_byptr(listener, framed);
    settle();
    PatcherComponent *c = canvas(v);
    const long repaints = c->getCanvasRepaints();

    // filepath and rect tell the listeners nothing.
    send("patchernotify", "filepath", p);
    send("patchernotify", "rect", p);
    EXPECT_TRUE(heard.empty());
    // title reaches the listeners as the view's title attribute changing, and causes no repaint.
    send("patchernotify", "title", p);
    EXPECT_EQ(messages(), std::vector<std::string>{"attr_modified:title"});
    EXPECT_EQ(c->getCanvasRepaints(), repaints);
    heard.clear();

    // "imbed" reaches the holder, where there is one, then the title is told.
    send("patchernotify", "imbed", p, framed);
    send("patchernotify", "imbed", p);
    EXPECT_EQ(holder->imbeds, 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"attr_modified:title", "attr_modified:title"}));

    // The bars and scroll bars follow the patcher's attributes.
    object_attr_setlong(&p->p_ob, S("toolbarvisible"), 0);
    object_attr_setlong(v, S("toolbarvisible"), 0);
    send("patchernotify", "toolbarvisible", p);
    EXPECT_EQ(object_attr_getlong(v, S("toolbarvisible")), 0);
    object_attr_setlong(&p->p_ob, S("toolbarvisible"), 1);
    send("patchernotify", "toolbarvisible", p);
    EXPECT_EQ(object_attr_getlong(v, S("toolbarvisible")), 1);
    // enablehscroll is copied from the patcher in the same way.
    object_attr_setlong(&p->p_ob, S("enablehscroll"), 0);
    send("patchernotify", "enablehscroll", p);
    EXPECT_EQ(object_attr_getlong(v, S("enablehscroll")), 0);

    // Repaints of the whole canvas.
    const long before = c->getCanvasRepaints();
    // Each of the three names repaints the whole canvas once, which gives before + 3.
    for (const char *name : {"redraw", "bgcolor", "snaptogrid"})
        send("patchernotify", name, p);
    EXPECT_EQ(c->getCanvasRepaints(), before + 3);

    // "free" frees the view.
    object_detach_byptr(listener, framed);
    const long live = patcherview_instancecount();
    send("patchernotify", "free", p, framed);
    forget(framed);
    EXPECT_EQ(patcherview_instancecount(), live - 1);
    // Only v is left among p's views.
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
}

TEST_F(PatcherViewNotifyTest, AViewForgetsTheExplorerTargetThatGoes)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    // v is attached to b so that b's free reaches v directly; the explorer target then reads null.
    object_attach_byptr(v, b);
    object_attr_setobj(v, S("explorertarget"), b);
    object_free(b);
    EXPECT_EQ(object_attr_getobj(v, S("explorertarget")), nullptr);
}

// ---- the canvas's handlers ----

// For a box or cord this canvas has no view of: only these rows schedule the bounds update, and
// none changes anything else.
TEST_F(PatcherViewNotifyTest, HandlersWithoutAViewScheduleOnlyTheBoundsUpdate)
{
    // A second patcher, so that stranger has no box view in v's canvas.
    t_jpatcher *other = nox_test_patcher_new();
    PaintBox *stranger = paintbox("@patching_rect 10 10 40 20", other);
    ASSERT_NE(stranger, nullptr);
    // mine is the one box view the canvas has; each row must leave it in place.
    PaintBox *mine = paintbox("@patching_rect 100 10 40 20");
    ASSERT_NE(mine, nullptr);
    settle();
    PatcherComponent *c = canvas(v);
    // One notification, and whether it should leave the bounds update pending.
    struct Row {
        const char *selector;
        const char *name;
        bool schedules;
    };
    const Row rows[] = {
        {"boxnotify", "background", true},      {"boxnotify", "hidden", true},
        {"boxnotify", "patching_rect", true},   {"boxnotify", "presentation_rect", true},
        {"boxnotify", "free", true},            {"linenotify", "linechanged", true},
        {"linenotify", "free", true},           {"boxnotify", "redraw", false},
        {"boxnotify", "redrawcontents", false}, {"boxnotify", "zorder", false},
        {"boxnotify", "presentation", false},   {"boxnotify", "canhilite", false},
        {"boxnotify", "ignoreclick", false},    {"boxnotify", "color", false},
        {"boxnotify", "annotation", false},     {"boxnotify", "inletoutlet", false},
        {"boxnotify", "opaque", false},         {"boxnotify", "grabfocus", false},
        {"boxnotify", "textchanged", false},    {"boxnotify", "showcaption", false},
        {"boxnotify", "hidecaption", false},    {"boxnotify", "editonclick", false},
        {"linenotify", "color", false},         {"linenotify", "pulsate", false},
    };
    // Pumping before each row runs the bounds update the previous row scheduled, so
    // isBoundsUpdatePending reflects this row only.
    for (const Row &r : rows) {
        pump();
        const long repaints = c->getCanvasRepaints();
        send(r.selector, r.name, stranger);
        EXPECT_EQ(c->isBoundsUpdatePending(), r.schedules) << r.selector << " " << r.name;
        EXPECT_EQ(c->getCanvasRepaints(), repaints) << r.name;
        EXPECT_EQ(c->getBoxComponents().size(), 1u) << r.name;
    }
    // mine's view outlived the free rows sent for stranger.
    EXPECT_NE(boxview(v, &mine->box.b_ob), nullptr);

    // "outline" reaches the box all the same.
    stranger->box.b_spooled = 0;
    send("boxnotify", "outline", stranger);
    EXPECT_NE(stranger->box.b_spooled, 0);
    // Frees stranger together with its patcher.
    object_free(other);
}

TEST_F(PatcherViewNotifyTest, TheCanvasRepaintsOnceMoreWhenItsLastBoxGoes)
{
    PaintBox *a = paintbox("@patching_rect 10 10 40 20");
    PaintBox *b = paintbox("@patching_rect 100 10 40 20");
    ASSERT_TRUE(a && b);
    PatcherComponent *c = canvas(v);
    const long repaints = c->getCanvasRepaints();
    // Freeing a leaves b, and the count does not move. Freeing b empties the canvas and repaints
    // it exactly once.
    object_free(a);
    EXPECT_EQ(c->getCanvasRepaints(), repaints);
    object_free(b);
    EXPECT_EQ(c->getCanvasRepaints(), repaints + 1);
}

TEST_F(PatcherViewNotifyTest, RepaintMarginsFollowTheZoomAndTheBorder)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    // A border of 2 units, which is 3 pixels at zoom 1.5.
    b->bordersize = 2.;
    object_attr_setfloat(v, S("zoomfactor"), 1.5);
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    ASSERT_NE(bc, nullptr);
    const int w = bc->getWidth(), h = bc->getHeight();
    // At this zoom redraw trims 4 pixels from each side, so a w by h view repaints (4, 4, w - 8, h
    // - 8).
    send("boxnotify", "redraw", b);
    EXPECT_EQ(bc->getLastInsetRepaint(), juce::Rectangle<int>(4, 4, w - 8, h - 8));
    // redrawcontents also trims the border, 4 + 3 = 7 pixels from each side.
    send("boxnotify", "redrawcontents", b);
    EXPECT_EQ(bc->getLastInsetRepaint(), juce::Rectangle<int>(7, 7, w - 14, h - 14));
    // A box without a border: the margin of "redraw".
    b->bordersize = 0.;
    send("boxnotify", "redrawcontents", b);
    EXPECT_EQ(bc->getLastInsetRepaint(), juce::Rectangle<int>(4, 4, w - 8, h - 8));
}

TEST_F(PatcherViewNotifyTest, InletOutletChangesInvalidateTheCachedFrameOnly)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    ASSERT_NE(bc, nullptr);
    // A cleared ARGB image the size of the view; painting into it exercises the cached layers
    // without a display.
    juce::Image img(juce::Image::ARGB, bc->getWidth(), bc->getHeight(), true);
    auto paint = [&] {
        juce::Graphics g(img);
        bc->paintEntireComponent(g, false);
    };
    // The first paint fills the cache, and the layer draws are counted after it.
    paint();
    const long draws = bc->getBackgroundLayerDraws();
    const juce::Rectangle<int> asked = bc->getLastInsetRepaint();
    // inletoutlet drops the cached background layer.
    send("boxnotify", "inletoutlet", b);
    EXPECT_EQ(bc->getLastInsetRepaint(), asked); // no repaint asked
    paint();
    // The next paint redraws the background layer once, and the paint after that reuses it.
    EXPECT_EQ(bc->getBackgroundLayerDraws(), draws + 1);
    paint();
    EXPECT_EQ(bc->getBackgroundLayerDraws(), draws + 1);
}

TEST_F(PatcherViewNotifyTest, ClickOpacityAndBufferFollowTheBox)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(b, nullptr);
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    ASSERT_NE(bc, nullptr);
    bool self = false, children = false;

    // The attribute is set on the box first; the notification makes the view read it, after which
    // neither the view nor its children take clicks.
    object_attr_setlong(b, S("ignoreclick"), 1);
    send("boxnotify", "ignoreclick", b);
    bc->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    object_attr_setlong(b, S("ignoreclick"), 0);
    send("boxnotify", "ignoreclick", b);
    bc->getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
    EXPECT_TRUE(children);

    // On, then off. Each value must reach the view: opacity through opaque, and the cached image
    // through useimagebuffer.
    for (long on : {1L, 0L}) {
        b->box.b_opaque = static_cast<char>(on);
        b->box.b_useimagebuffer = static_cast<char>(on);
        send("boxnotify", "opaque", b);
        send("boxnotify", "useimagebuffer", b);
        EXPECT_EQ(bc->isOpaque(), on != 0);
        EXPECT_EQ(bc->getCachedComponentImage() != nullptr, on != 0);
    }
}

// ---- delivery from another thread ----

TEST_F(PatcherViewNotifyTest, ARedrawFromAnotherThreadArrivesWhenTheQueueRuns)
{
    settle();
    PatcherComponent *c = canvas(v);
    const long repaints = c->getCanvasRepaints();
    jpatcher_redraw(p);
    EXPECT_EQ(c->getCanvasRepaints(), repaints + 1); // inside the raising call
    // Raised on another thread, the redraw waits in the queue; join makes sure it has been raised
    // before the count is checked.
    std::thread([this] { jpatcher_redraw(p); }).join();
    EXPECT_EQ(c->getCanvasRepaints(), repaints + 1);
    // The queue runs the redraw on this thread, which adds one repaint.
    pump();
    EXPECT_EQ(c->getCanvasRepaints(), repaints + 2);
}

// A box freed on a worker thread while rows for it wait in the queue: its view and its cords
// go, and no row reads the freed box (run under the address sanitizer).
TEST_F(PatcherViewNotifyTest, ABoxFreedOnAnotherThreadWithRowsQueuedGoesCleanly)
{
    // pvbigbox, so that its freed memory goes back to the system allocator; the varname makes it a
    // named box that can be looked up afterwards.
    auto *a = reinterpret_cast<t_jbox *>(
        newobject_sprintf(&p->p_ob, "@noxclass pvbigbox @patching_rect 10 10 40 20 @varname left"));
    // testcordbox gives a box that a cord can run to, from a's outlet 0 into its inlet 0.
    auto *b = reinterpret_cast<t_jbox *>(newobject_sprintf(&p->p_ob, "@noxclass testcordbox @patching_rect 100 10 40 20"));
    ASSERT_TRUE(a && b && object_classname(a) == S("pvbigbox"));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(jpatcher_connectobj(p, a, 0, b, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(linklist_getsize(p->p_lines), 1);
    ASSERT_EQ(jpatcher_getnamedbox(p, S("left")), a);
    PatcherComponent *c = canvas(v);
    t_atom sel;
    atom_setobj(&sel, a);
    // a is selected so that the test can see the selection lose it.
    object_attr_setvalueof(v, S("selectedboxes"), 1, &sel);
    ASSERT_EQ(c->boxselectcount(), 1);
    settle();

    std::thread([&] {
        // Each name queues a row for a, because this is not the main thread. The cords are then
        // updated and a is freed while those rows still wait.
        for (const char *name : {"redraw", "redrawcontents", "zorder", "hidden", "presentation", "opaque",
                                 "patching_rect", "background", "textchanged"})
            jpatcher_boxnotify(p, a, S(name));
        jpatcher_updatelines(p);
        object_free(a);
    }).join();
    // The cords went on that thread with the box; the views still hold the box view.
    EXPECT_EQ(linklist_getsize(p->p_lines), 0);
    EXPECT_EQ(c->getBoxComponents().size(), 2u);
    // Running the queue removes a's view, its selection entry and its name, without any row
    // reading a's freed memory.
    pump();
    EXPECT_EQ(c->getBoxComponents().size(), 1u);
    EXPECT_EQ(c->boxselectcount(), 0);
    EXPECT_EQ(jpatcher_getnamedbox(p, S("left")), nullptr);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(messages().back(), "boxnotify_freeobject");

    // Rows for a box that lives on arrive as usual.
    std::thread([&] { jpatcher_boxnotify(p, b, S("redraw")); }).join();
    BoxComponent *bv = boxview(v, &b->b_ob);
    ASSERT_NE(bv, nullptr);
    EXPECT_TRUE(bv->getLastInsetRepaint().isEmpty());
    pump();
    EXPECT_FALSE(bv->getLastInsetRepaint().isEmpty());
}

// ---- selection ----

TEST_F(PatcherViewNotifyTest, SettingSelectedBoxesSelectsTheirViewsInOrderAndTellsTheListeners)
{
    // The @id values let the selection be set by symbol.
    PaintBox *a = paintbox("@patching_rect 10 10 40 20 @id obj-a");
    PaintBox *b = paintbox("@patching_rect 100 10 40 20 @id obj-b");
    ASSERT_TRUE(a && b);
    settle();
    PatcherComponent *c = canvas(v);
    // b by pointer, a symbol that names no box and is skipped, and a by its id.
    t_atom atoms[3];
    atom_setobj(atoms, b);
    atom_setsym(atoms + 1, S("nothing-by-this-id"));
    atom_setsym(atoms + 2, S("obj-a"));
    // Each box entering tells the listeners (and the attribute's setting once more).
    ASSERT_EQ(object_attr_setvalueof(v, S("selectedboxes"), 3, atoms), NOX_ERR_NONE);
    // Two boxes entered; the unknown id changed nothing.
    EXPECT_EQ(c->boxselectcount(), 2);
    EXPECT_TRUE(boxview(v, &a->box.b_ob)->isSelected());
    EXPECT_TRUE(boxview(v, &b->box.b_ob)->isSelected());
    EXPECT_EQ(messages(), std::vector<std::string>(3, "attr_modified:selectedboxes"));

    long ac = 0;
    t_atom *av = nullptr;
    // The getter allocates the atoms, and the test frees them with sysmem_freeptr.
    ASSERT_EQ(object_attr_getvalueof(v, S("selectedboxes"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getobj(av), static_cast<void *>(b)); // in the order selected
    EXPECT_EQ(atom_getobj(av + 1), static_cast<void *>(a));
    sysmem_freeptr(av);

    // Setting again empties the set first; a freed box leaves it.
    object_attr_setvalueof(v, S("selectedboxes"), 1, atoms);
    EXPECT_EQ(c->boxselectcount(), 1);
    EXPECT_FALSE(boxview(v, &a->box.b_ob)->isSelected());
    // Freeing b takes it out of the selection.
    object_free(b);
    EXPECT_EQ(c->boxselectcount(), 0);
}

TEST_F(PatcherViewNotifyTest, SelectionColoursFollowTheViewsActivity)
{
    t_atom *av = nullptr;
    long ac = 0;
    // Each preference colour is read as four atoms and turned into rgba, to be compared with the
    // canvas's answer.
    ASSERT_EQ(preferences_getatoms("box_activeselectioncolor", &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 4);
    t_jrgba active;
    atoms_to_jrgba(ac, av, &active);
    sysmem_freeptr(av);
    av = nullptr;
    ASSERT_EQ(preferences_getatoms("box_inactiveselectioncolor", &ac, &av), NOX_ERR_NONE);
    t_jrgba inactive;
    atoms_to_jrgba(ac, av, &inactive);
    sysmem_freeptr(av);
    // active 1 gives the active selection colour and active 0 the inactive one; only blue and red
    // are compared.
    object_attr_setlong(v, S("active"), 1);
    t_jrgba got = canvas(v)->getBoxSelectionColour();
    EXPECT_EQ(got.blue, active.blue);
    EXPECT_EQ(got.red, active.red);
    object_attr_setlong(v, S("active"), 0);
    got = canvas(v)->getBoxSelectionColour();
    EXPECT_EQ(got.blue, inactive.blue);
    EXPECT_EQ(got.red, inactive.red);
}

TEST_F(PatcherViewNotifyTest, ABoxBeingEditedIsNotSelectedAndIsTheFontTarget)
{
    PaintBox *a = paintbox("@patching_rect 10 10 40 20");
    PaintBox *b = paintbox("@patching_rect 100 10 40 20");
    ASSERT_TRUE(a && b);
    PatcherComponent *c = canvas(v);
    // Reads fonttarget as a list of objects. An error leaves the list empty, and any atoms that
    // came back are freed.
    auto fonttarget = [&] {
        long ac = 0;
        t_atom *av = nullptr;
        std::vector<void *> out;
        if (object_attr_getvalueof(v, S("fonttarget"), &ac, &av) == NOX_ERR_NONE)
            for (long i = 0; i < ac; i++)
                out.push_back(atom_getobj(av + i));
        if (av)
            sysmem_freeptr(av);
        return out;
    };
    settle();
    // Nothing selected, nothing edited: the patcher.
    EXPECT_EQ(fonttarget(), std::vector<void *>{p});

    // Editing a's view tells the listeners of editbox, which now answers a.
    c->setEditedBox(boxview(v, &a->box.b_ob));
    EXPECT_EQ(messages(), std::vector<std::string>{"attr_modified:editbox"});
    EXPECT_EQ(object_attr_getobj(v, S("editbox")), static_cast<void *>(a));
    heard.clear();
    t_atom atoms[2];
    atom_setobj(atoms, a);
    atom_setobj(atoms + 1, b);
    // Only a is passed. Since a is being edited, it is selected and deselected at once, and the
    // listeners hear a single selection change.
    c->setSelectedBoxes(1, atoms);
    // Added and at once removed: the deselecting steps ran once for it.
    EXPECT_EQ(c->boxselectcount(), 0);
    EXPECT_FALSE(boxview(v, &a->box.b_ob)->isSelected());
    EXPECT_EQ(messages(), std::vector<std::string>{"attr_modified:selectedboxes"});
    // With a being edited and nothing selected, the font target is the edited box.
    EXPECT_EQ(fonttarget(), std::vector<void *>{a});

    // With both a and b passed, b alone stays selected, yet the edited a is still the font target.
    object_attr_setvalueof(v, S("selectedboxes"), 2, atoms);
    EXPECT_EQ(c->boxselectcount(), 1);
    EXPECT_EQ(fonttarget(), std::vector<void *>{a});
    // Once editing ends, the selected b becomes the target.
    c->setEditedBox(nullptr);
    EXPECT_EQ(fonttarget(), std::vector<void *>{b});
}

TEST_F(PatcherViewNotifyTest, PresentationSkipsBoxesOutsideItAndSwitchingEmptiesTheSelection)
{
    // Only in is part of the presentation.
    PaintBox *in = paintbox("@patching_rect 10 10 40 20 @presentation 1 @presentation_rect 10 10 40 20");
    PaintBox *out = paintbox("@patching_rect 100 10 40 20");
    ASSERT_TRUE(in && out);
    PatcherComponent *c = canvas(v);
    t_atom atoms[2];
    atom_setobj(atoms, in);
    atom_setobj(atoms + 1, out);
    object_attr_setvalueof(v, S("selectedboxes"), 2, atoms);
    EXPECT_EQ(c->boxselectcount(), 2);
    // Switching to presentation empties the selection.
    object_attr_setlong(v, S("presentation"), 1);
    EXPECT_EQ(c->boxselectcount(), 0);
    // The same two boxes again: out is skipped and in alone is selected.
    object_attr_setvalueof(v, S("selectedboxes"), 2, atoms);
    EXPECT_EQ(c->boxselectcount(), 1);
    EXPECT_TRUE(boxview(v, &in->box.b_ob)->isSelected());
}

TEST_F(PatcherViewNotifyTest, ReadingASelectionAsAtoms)
{
    PaintBox *a = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(a, nullptr);
    // The canvas's box selection, used directly rather than through the view's attribute.
    SelectedComponentSet &set = canvas(v)->getBoxSelection();

    // Empty, nothing around it: 0, count 0, nothing allocated.
    long count = 0;
    t_atom *atoms = nullptr;
    // The arguments are a pointer to the count, a pointer to the atom array, then how many atoms
    // to leave before and after the objects.
    EXPECT_EQ(set.getSelectedObjects(&count, &atoms, 0, 0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(atoms, nullptr);
    // A null count pointer or a null array pointer fails with -1.
    EXPECT_EQ(set.getSelectedObjects(nullptr, &atoms, 0, 0), -1);
    EXPECT_EQ(set.getSelectedObjects(&count, nullptr, 0, 0), -1);

    // a's view is added straight to the set.
    set.addToSelection(boxview(v, &a->box.b_ob));
    // Two leading atoms and one box: three atoms, allocated for the caller.
    count = 0;
    // Count 0 with a null array: the set allocates 2 + 1 = 3 atoms and leaves the two leading ones
    // of type none.
    ASSERT_EQ(set.getSelectedObjects(&count, &atoms, 2, 0), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(atom_gettype(atoms), atomtype_none);
    EXPECT_EQ(atom_gettype(atoms + 1), atomtype_none);
    EXPECT_EQ(atom_getobj(atoms + 2), static_cast<void *>(a));
    sysmem_freeptr(atoms);

    // The caller's array: too small fails and stays as it was; large enough keeps its count and
    // the atoms past the selection.
    t_atom mine[4];
    // Every atom is set to 7 so that untouched atoms can be told from written ones.
    for (t_atom &m : mine)
        atom_setlong(&m, 7);
    t_atom *into = mine;
    // A count of 2 against the 1 + 1 + 1 = 3 atoms needed is refused, and neither the count nor
    // the array changes.
    count = 2;
    EXPECT_EQ(set.getSelectedObjects(&count, &into, 1, 1), -1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(atom_getlong(mine), 7);
    // A count of 4 leaves room. The count stays 4, the leading and trailing atoms become none, and
    // the fourth atom keeps its 7.
    count = 4;
    EXPECT_EQ(set.getSelectedObjects(&count, &into, 1, 1), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(atom_gettype(mine), atomtype_none);
    EXPECT_EQ(atom_getobj(mine + 1), static_cast<void *>(a));
    EXPECT_EQ(atom_gettype(mine + 2), atomtype_none);
    EXPECT_EQ(atom_getlong(mine + 3), 7);
}

// ---- what watches a view's selection ----

struct Window {
    t_object ob;
    // The view the window shows; getassoc answers it, and the assoc attribute stores it.
    t_object *assoc;
};
t_noxclass *s_window = nullptr;
void *window_getassoc(Window *x) { return x->assoc; }

TEST_F(PatcherViewNotifyTest, TheFontPanelFollowsARealViewsSelection)
{
    // Registered at the first run of this test, since classes outlive tests.
    if (!s_window) {
        s_window = class_new("pvnotifytestwindow", nullptr, nullptr, sizeof(Window), nullptr, 0);
        class_addmethod(s_window, M(window_getassoc), "getassoc", atomtype_private, 0);
        class_addattr(s_window, attr_offset_new("assoc", _sym_object, 0, nullptr, nullptr, offsetof(Window, assoc)));
        class_register(_sym_nobox, s_window);
    }
    PaintBox *a = paintbox("@patching_rect 10 10 40 20");
    PaintBox *b = paintbox("@patching_rect 100 10 40 20");
    ASSERT_TRUE(a && b);
    t_fontpanel *x = fontpanel_getinstance();
    ASSERT_NE(x, nullptr);
    // Copies the panel's current targets into a vector.
    auto current = [x] { return std::vector<t_object *>(x->targets, x->targets + x->count); };
    auto *w = static_cast<Window *>(object_alloc(s_window));
    w->assoc = v;
    // Making w the active window lets the font panel take w's view v.
    object_attr_setobj(nox_get(), S("activewindow"), &w->ob);
    EXPECT_EQ(x->view, v);
    EXPECT_EQ(current(), std::vector<t_object *>{&p->p_ob}); // nothing selected: the patcher

    t_atom atoms[2];
    atom_setobj(atoms, a);
    atom_setobj(atoms + 1, b);
    // With both boxes selected, the targets are the two boxes in selection order.
    object_attr_setvalueof(v, S("selectedboxes"), 2, atoms);
    EXPECT_EQ(current(), (std::vector<t_object *>{&a->box.b_ob, &b->box.b_ob}));
    object_attr_setvalueof(v, S("selectedboxes"), 1, atoms + 1);
    EXPECT_EQ(current(), std::vector<t_object *>{&b->box.b_ob});

    // The view going empties the targets.
    object_detach_byptr(listener, v);
    object_free(v);
    forget(v);
    EXPECT_EQ(x->view, nullptr);
    EXPECT_TRUE(current().empty());
    // The active window is cleared before w is freed.
    object_attr_setobj(nox_get(), S("activewindow"), nullptr);
    object_free(w);
}

TEST_F(PatcherViewNotifyTest, AColourPopupOverARealViewClosesWhenTheSelectionChanges)
{
    // Registers the colorpopup class used below.
    colorpanel_initclass();
    PaintBox *a = paintbox("@patching_rect 10 10 40 20");
    ASSERT_NE(a, nullptr);
    t_atom one;
    atom_setobj(&one, a);
    // Opened over v for one box. The arguments are the view, the count 1 as a pointer-sized
    // integer, and the atom holding a.
    auto *popup = static_cast<t_object *>(
        object_new(_sym_nobox, S("colorpopup"), v, reinterpret_cast<void *>(static_cast<t_ptr_int>(1)), &one));
    ASSERT_NE(popup, nullptr);
    // The listener on the popup hears the "free" the popup raises as it closes.
    object_attach_byptr(listener, popup);
    heard.clear();
    // Selecting a is a selection change, and that closes the popup.
    object_attr_setvalueof(v, S("selectedboxes"), 1, &one);
    bool freed = false;
    for (const Heard &h : heard)
        freed = freed || h.msg == "free";
    EXPECT_TRUE(freed);
}

} // namespace
