// The patcher view object without a display: creation and its holder, the attributes set up from
// the patcher, the coordinate conversions, the layers and the content's bounds, the box views'
// bounds, paint and layers, the component messages, and the canvas painted into a picture.
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>

#include "core/kernel/linklist.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/model/jbox_layer.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/inout_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace {

class PatcherViewTest : public ::testing::Test {
protected:
    // Boots the kernel and registers the view, box, holder, inlet/outlet, layer-image and painter
    // classes before the patcher is made; each test makes its own views.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_inout_classes_init();
        patcherview_initclass();
        paintbox_initclass();
        holder_initclass();
        jbox_layer_images_init();
        jbox_painters_init();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    // Views are freed before their patcher, and the instance count shows that every view went.
    void TearDown() override
    {
        for (t_object *v : views)
            object_free(v);
        object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
    }
    // With the default null holder class, make_view gives the form with an owned jwind holder; ""
    // gives a view without a holder.
    t_object *view(const char *holderclass = nullptr)
    {
        t_object *v = make_view(p, holderclass);
        if (v)
            views.push_back(v);
        return v;
    }
    // Fails the test without stopping it if the object is not a pvpaintbox, and then returns null.
    PaintBox *paintbox(const char *attrs)
    {
        t_object *o = newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox %s", attrs);
        EXPECT_TRUE(o && object_classname(o) == S("pvpaintbox")) << attrs;
        return o && object_classname(o) == S("pvpaintbox") ? reinterpret_cast<PaintBox *>(o) : nullptr;
    }
    t_jpatcher *p = nullptr;
    std::vector<t_object *> views;
};

// Box views sit in a world component whose point 32768 is the model's 0. Subtracting that gives
// model coordinates, so a view at x 32775 is at 7.
t_rect bounds_in_world(BoxComponent *bc)
{
    const auto b = bc->getBounds();
    return {static_cast<double>(b.getX() - 32768), static_cast<double>(b.getY() - 32768),
            static_cast<double>(b.getWidth()), static_cast<double>(b.getHeight())};
}

// ---- creation ----

TEST_F(PatcherViewTest, CreationFormsGiveTheirHolders)
{
    // holders_alive counts live holders; the checks below are relative to this starting count.
    const long before = holders_alive();
    // The default form: an owned jwind holder that points back to its view, and a frame.
    t_object *plain = view();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(object_classname(pv(plain)->holder), S("jwind"));
    EXPECT_EQ(pv(plain)->holderowned, 1);
    EXPECT_EQ(reinterpret_cast<Holder *>(pv(plain)->holder)->view, plain) << "the holder is made with the view";
    EXPECT_EQ(object_attr_getlong(plain, S("viewownswindow")), 1);
    ASSERT_NE(pv(plain)->frame, nullptr) << "a view in a window of its own shows a frame";
    juce::Component *answered = nullptr;
    object_method(plain, S("getframecomponent"), &answered);
    EXPECT_EQ(answered, pv(plain)->frame);
    object_method(plain, S("getcomponent"), &answered);
    EXPECT_EQ(answered, pv(plain)->frame) << "the window's content is the frame";

    // Two arguments, the patcher and an owner object. The owner attribute answers that object and
    // the view owns a new holder, so there are two holders more than at the start.
    t_atom a[3];
    atom_setobj(a, p);
    atom_setobj(a + 1, &p->p_ob);
    auto *owned = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, a));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(object_attr_getobj(owned, S("owner")), &p->p_ob);
    EXPECT_EQ(pv(owned)->holderowned, 1);
    EXPECT_EQ(holders_alive(), before + 2);
    // Freeing the owned view frees its holder as well.
    object_free(owned);
    EXPECT_EQ(holders_alive(), before + 1) << "an owned holder goes with its view";

    // A window handed in: used, not owned, no frame.
    t_object *window = pv(plain)->holder;
    // Three arguments: the patcher, the holder class and an existing window of that class.
    atom_setsym(a + 1, S("jwind"));
    atom_setobj(a + 2, window);
    auto *inwindow = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 3, a));
    ASSERT_NE(inwindow, nullptr);
    EXPECT_EQ(pv(inwindow)->holder, window);
    EXPECT_EQ(pv(inwindow)->holderowned, 0);
    EXPECT_EQ(object_attr_getlong(inwindow, S("viewownswindow")), 0);
    EXPECT_EQ(pv(inwindow)->frame, nullptr);
    // The window it was handed outlives it, so the holder count is unchanged.
    object_free(inwindow);
    EXPECT_EQ(holders_alive(), before + 1);

    // An empty holder class gives neither a holder nor a frame.
    t_object *bare = view("");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(pv(bare)->holder, nullptr);
    EXPECT_EQ(pv(bare)->frame, nullptr);
    // plain and bare are alive; owned and inwindow are gone.
    EXPECT_EQ(patcherview_instancecount(), 2);
}

// The views' toolkit start-up installs the application's look-and-feel: a view paints with it
// also where no application did (tests, plug-in hosts).
TEST_F(PatcherViewTest, ViewsPaintWithTheApplicationLookAndFeel)
{
    ASSERT_NE(view(), nullptr);
    EXPECT_NE(dynamic_cast<NoxLookAndFeel *>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F(PatcherViewTest, ABadFirstArgumentMakesNoView)
{
    t_atom a;
    // Each of these first arguments is refused: no arguments, a symbol, a null object and a
    // number.
    EXPECT_EQ(object_new_typed(_sym_nobox, S("patcherview"), 0, nullptr), nullptr);
    atom_setsym(&a, S("patcher"));
    EXPECT_EQ(object_new_typed(_sym_nobox, S("patcherview"), 1, &a), nullptr);
    atom_setobj(&a, nullptr);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("patcherview"), 1, &a), nullptr);
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(_sym_nobox, S("patcherview"), 1, &a), nullptr);
    EXPECT_EQ(patcherview_instancecount(), 0);
}

TEST_F(PatcherViewTest, AViewLinksItselfToItsPatcherAndGoesWithIt)
{
    // Made with make_view rather than view(), so TearDown does not free it again.
    t_object *v = make_view(p, "");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(linklist_getsize(p->p_views), 1);
    EXPECT_EQ(object_attr_getobj(v, S("patcher")), &p->p_ob);
    EXPECT_EQ(jpatcher_get_firstview(p), v);
    object_free(p); // the patcher's "free" notification frees its views
    // A fresh patcher for TearDown to free.
    p = nox_test_patcher_new();
    EXPECT_EQ(patcherview_instancecount(), 0);
}

// ---- attributes set up from the patcher ----

TEST_F(PatcherViewTest, LockedStaysOnAndSettersCheckTheirValues)
{
    t_object *v = view("");
    // Setting locked to 0 reports no error, yet locked reads 1, through the accessor as well.
    EXPECT_EQ(object_attr_setlong(v, S("locked"), 0), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(v, S("locked")), 1);
    EXPECT_EQ(patcherview_get_locked(v), 1);
    // Scroll bars take exactly one integer.
    t_atom two[2];
    atom_setlong(two, 0);
    atom_setlong(two + 1, 0);
    // Two atoms are refused, and the value stays the one taken from the patcher.
    EXPECT_NE(object_attr_setvalueof(v, S("enablehscroll"), 2, two), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(v, S("enablehscroll")), p->p_enablehscroll ? 1 : 0);
    // One atom 0, given through the other name, turns the vertical scroll bar off.
    EXPECT_EQ(object_attr_setvalueof(v, S("hasvertscroll"), 1, two), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(v, S("enablevscroll")), 0) << "the two names share one storage";
    EXPECT_FALSE(canvas(v)->getViewport()->isVerticalScrollBarShown());
    // "subpatcher": the patcher for index 0, null for any other.
    EXPECT_EQ(object_method(v, S("subpatcher"), nullptr, nullptr), &p->p_ob);
    EXPECT_EQ(object_method(v, S("subpatcher"), reinterpret_cast<void *>(1), nullptr), nullptr);
    // The title is read from the owner: setting it is refused (it has no storage; it once wrote a
    // symbol over the view's object header).
    EXPECT_NE(object_attr_setsym(v, S("title"), S("other")), NOX_ERR_NONE);
    // After the refused title the view is unchanged: locked is still 1 and the class name is
    // intact.
    EXPECT_EQ(object_attr_getlong(v, S("locked")), 1);
    EXPECT_EQ(object_classname(v), S("patcherview"));
}

TEST_F(PatcherViewTest, HelpPatcherGridAndBarsComeFromThePatcher)
{
    // The patcher's default rectangle becomes the canvas's bounds.
    t_rect def = {30., 40., 320., 240.};
    jpatcher_set_defrect(p, &def);
    t_object *v = view("");
    EXPECT_EQ(canvas(v)->getBounds(), juce::Rectangle<int>(30, 40, 320, 240));
    // A help file is placed at 100, 100 and keeps the same size.
    object_attr_setlong(p, S("ishelpfile"), 1);
    t_object *help = view("");
    EXPECT_EQ(canvas(help)->getBounds(), juce::Rectangle<int>(100, 100, 320, 240));

    // The preference is global, so it is restored after the loop.
    const char savedshow = g_nox_options.gridshowdefault;
    struct Case {
        long gridonopen;
        char preference;
        long grid;
    };
    // gridonopen 1 turns the grid off and 2 turns it on, whatever the preference; 0 follows the
    // preference.
    for (const Case &k : {Case{1, 1, 0}, Case{2, 0, 1}, Case{0, 1, 1}, Case{0, 0, 0}}) {
        g_nox_options.gridshowdefault = k.preference;
        object_attr_setlong(p, S("gridonopen"), k.gridonopen);
        t_object *g = view("");
        EXPECT_EQ(object_attr_getlong(g, S("grid")), k.grid) << "gridonopen " << k.gridonopen;
    }
    g_nox_options.gridshowdefault = savedshow;

    // A status bar shown "with the toolbar" without a toolbar id is off.
    p->p_toolbarid = _sym_nothing;
    p->p_statusbarvisible = 2;
    EXPECT_EQ(object_attr_getlong(view(""), S("statusbarvisible")), 0);
    // With a toolbar id and the toolbar visible, "with the toolbar" shows the status bar.
    p->p_toolbarid = S("standard");
    p->p_toolbarvisible = 1;
    EXPECT_EQ(object_attr_getlong(view(""), S("statusbarvisible")), 1);
}

// ---- coordinates ----

TEST_F(PatcherViewTest, WorldAndCanvasCoordinates)
{
    t_object *v = view("");
    PatcherComponent *c = canvas(v);
    // World point 32768 is canvas 0 at every zoom tried.
    for (double z : {1., 1.5, 4.}) {
        c->getZoomController()->ZoomTo(z);
        double cx = 1., cy = 1.;
        c->worldToCanvas(32768, 32768, cx, cy);
        EXPECT_EQ(cx, 0.) << "zoom " << z;
        EXPECT_EQ(cy, 0.) << "zoom " << z;
    }
    c->getZoomController()->ZoomTo(1.);
    // At zoom 1 halves round up: canvas 0.5 becomes world 32769, and -0.5 becomes 32768.
    int wx = 0, wy = 0;
    c->canvasToWorld(0.5, 0.5, wx, wy);
    EXPECT_EQ(wx, 32769);
    EXPECT_EQ(wy, 32769);
    c->canvasToWorld(-0.5, -0.5, wx, wy);
    EXPECT_EQ(wx, 32768);
    EXPECT_EQ(wy, 32768);
    // A content position and back.
    int px = 0, py = 0;
    // Converting into the content component's coordinates and back gives 10, 20 exactly.
    c->canvasToComponentPosition(c->getContentComponent(), 10., 20., px, py);
    double bx = 0., by = 0.;
    c->componentPositionToCanvas(c->getContentComponent(), px, py, bx, by);
    EXPECT_EQ(bx, 10.);
    EXPECT_EQ(by, 20.);
}

TEST_F(PatcherViewTest, ZoomSnapsNearOneAndKeepsToleranceSteps)
{
    t_object *v = view("");
    // 0.995 is close enough to 1 to be snapped to it.
    object_attr_setfloat(v, S("zoomfactor"), 0.995);
    EXPECT_EQ(object_attr_getfloat(v, S("zoomfactor")), 1.);
    object_attr_setfloat(v, S("zoomfactor"), 2.);
    EXPECT_EQ(patcherview_get_zoomfactor(v), 2.);
    // Zero is refused, and the zoom stays 2.
    EXPECT_NE(object_attr_setfloat(v, S("zoomfactor"), 0.), NOX_ERR_NONE) << "a zoom must be positive";
    EXPECT_EQ(patcherview_get_zoomfactor(v), 2.);
}

TEST_F(PatcherViewTest, ScreenAndCanvasMessagesUseTheirOwnForms)
{
    t_object *v = view("");
    PatcherComponent *c = canvas(v);
    // A 400 x 300 canvas at the origin.
    c->setBounds(0, 0, 400, 300);
    long sx = -1, sy = -1;
    // Looked up with zgetfn and called through a cast, because this method takes doubles and
    // answers through long pointers.
    method m = zgetfn(v, S("canvastoscreen"));
    ASSERT_NE(m, nullptr);
    reinterpret_cast<void (*)(t_object *, double, double, long *, long *)>(reinterpret_cast<void (*)(void)>(m))(
        v, 12.4, 7.6, &sx, &sy);
    // The canvas's own conversion gives the screen point expected from the message.
    int ex = 0, ey = 0;
    c->canvasToScreen(12.4, 7.6, ex, ey);
    EXPECT_EQ(sx, ex);
    EXPECT_EQ(sy, ey);
    double cx = 0., cy = 0.;
    // The integers travel as pointer-sized values. The round trip yields whole numbers, so 12.4,
    // 7.6 comes back as 12, 8.
    object_method(v, S("screentocanvas"), reinterpret_cast<void *>(static_cast<t_ptr_int>(ex)),
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(ey)), &cx, &cy);
    EXPECT_EQ(cx, 12.);
    EXPECT_EQ(cy, 8.);
    // The accessor and the null pointers.
    double dx = NAN, dy = NAN;
    // The accessor answers the same point as doubles.
    patcherview_canvas_to_screen(v, 12.4, 7.6, &dx, &dy);
    EXPECT_EQ(dx, static_cast<double>(ex));
    EXPECT_EQ(dy, static_cast<double>(ey));
    // Null output pointers are accepted.
    patcherview_canvas_to_screen(v, 1., 1., nullptr, nullptr);
    // The visible rectangle of a 400 x 300 canvas at zoom 1 starts at the origin.
    t_rect r = {-1., -1., -1., -1.};
    object_method(v, S("getvisiblecanvasrect"), &r);
    EXPECT_EQ(r.x, 0.);
    EXPECT_EQ(r.y, 0.);
    // Width and height are only bounded from below here.
    EXPECT_GT(r.width, 300.);
    EXPECT_GT(r.height, 200.);
}

// ---- layers and bounds ----

TEST_F(PatcherViewTest, LayersStackBackgroundBoxesByTheirNextBox)
{
    // Patcher order (back to front): A (background), B (background), C (foreground), D (background).
    // A new box is linked at the start of the patcher's list, so they are made from D to A.
    t_object *d = &paintbox("@background 1 @patching_rect 100 10 20 20")->box.b_ob;
    t_object *cbox = &paintbox("@patching_rect 70 10 20 20")->box.b_ob;
    t_object *b = &paintbox("@background 1 @patching_rect 40 10 20 20")->box.b_ob;
    t_object *a = &paintbox("@background 1 @patching_rect 10 10 20 20")->box.b_ob;
    // The patcher's list is checked first, so the test relies on the order the model actually
    // holds.
    std::vector<t_object *> listed;
    for (t_jbox *x = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p)); x; x = jbox_get_nextobject(x))
        listed.push_back(&x->b_ob);
    ASSERT_EQ(listed, (std::vector<t_object *>{a, b, cbox, d}));
    t_object *v = view("");
    PatcherComponent *c = canvas(v);
    // The layers, bottom to top: a locked view puts the cords between the two box layers.
    juce::Component *world = c->getWorldComponent();
    // Six children in the world component, compared one by one with the expected stack.
    ASSERT_EQ(world->getNumChildComponents(), 6);
    using PC = PatcherComponent;
    const PC::Layer stack[] = {PC::BackgroundBoxes, PC::Cords, PC::ForegroundBoxes, PC::Overlay, PC::CordDecoration,
                               PC::Presentation};
    for (int i = 0; i < PatcherComponent::LayerCount; i++)
        EXPECT_EQ(world->getChildComponent(i), c->getLayer(stack[i])) << i;
    // Only background box views are in this layer; order lists them from back to front.
    PatcherLayerComponent *bg = c->getLayer(PatcherComponent::BackgroundBoxes);
    auto order = [&]() {
        std::vector<t_object *> o;
        for (int i = 0; i < bg->getNumChildComponents(); i++)
            o.push_back(dynamic_cast<BoxComponent *>(bg->getChildComponent(i))->getObject());
        return o;
    };
    // C, a foreground box, is in the other layer, and the background layer starts as A, B, D.
    EXPECT_EQ(boxview(v, cbox)->getParentComponent(), c->getLayer(PatcherComponent::ForegroundBoxes));
    EXPECT_EQ(order(), (std::vector<t_object *>{a, b, d}));
    // B's next box is a foreground box: B goes in front of every background view, D included.
    c->boxnotify_zorder(b);
    EXPECT_EQ(order(), (std::vector<t_object *>{a, d, b}));
    // A's next box is a background box: A goes directly behind B.
    c->boxnotify_zorder(a);
    EXPECT_EQ(order(), (std::vector<t_object *>{d, a, b}));
    // D has no next box: in front of all.
    c->boxnotify_zorder(d);
    EXPECT_EQ(order(), (std::vector<t_object *>{a, b, d}));
    // A box that becomes a foreground box moves to the other layer.
    object_attr_setlong(a, S("background"), 0);
    c->boxnotify_zorder(a);
    EXPECT_EQ(boxview(v, a)->getParentComponent(), c->getLayer(PatcherComponent::ForegroundBoxes));
    EXPECT_EQ(order(), (std::vector<t_object *>{b, d}));
}

TEST_F(PatcherViewTest, ContentCoversTheCanvasTheMinimumSpanAndBoxesAtNegativeCoordinates)
{
    t_object *v = view("");
    PatcherComponent *c = canvas(v);
    c->setBounds(0, 0, 400, 300);
    juce::Component *content = c->getContentComponent();
    // The content covers at least the 400 x 300 canvas.
    EXPECT_GE(content->getWidth(), 400);
    EXPECT_GE(content->getHeight(), 300);
    t_atom span[4];
    atom_setfloat(span, -50.);
    atom_setfloat(span + 1, -20.);
    atom_setfloat(span + 2, 900.);
    atom_setfloat(span + 3, 700.);
    // A minimum span of (-50, -20, 900, 700), which takes effect with the bounds update.
    object_attr_setvalueof(v, S("minimumviewspan"), 4, span);
    c->doUpdateBounds();
    EXPECT_GE(content->getWidth(), 900);
    EXPECT_GE(content->getHeight(), 700 - c->getViewport()->getScrollBarThickness())
        << "a horizontal scroll bar takes its room below the content";
    t_rect vs = {0., 0., 0., 0.};
    // viewspan starts where the minimum span does.
    object_attr_get_rect(v, S("viewspan"), &vs);
    EXPECT_EQ(vs.x, -50.);
    EXPECT_EQ(vs.y, -20.);
    // A box up and to the left: the world moves right and down.
    atom_setfloat(span, 0.);
    atom_setfloat(span + 1, 0.);
    atom_setfloat(span + 2, 0.);
    atom_setfloat(span + 3, 0.);
    object_attr_setvalueof(v, S("minimumviewspan"), 4, span);
    t_object *box = &paintbox("@patching_rect -120 -80 30 30")->box.b_ob;
    // The box view is made and the bounds are updated by hand.
    c->boxnotify_newobject(box);
    c->doUpdateBounds();
    object_attr_get_rect(v, S("viewspan"), &vs);
    EXPECT_EQ(vs.x, -120.);
    EXPECT_EQ(vs.y, -80.);
    // The world moves right by 120 and down by 80, so that -120, -80 is the content's corner; the
    // content widens to at least 400 + 120 = 520.
    EXPECT_EQ(c->getWorldComponent()->getX(), -32768 + 120);
    EXPECT_EQ(c->getWorldComponent()->getY(), -32768 + 80);
    EXPECT_GE(content->getWidth(), 520);
    // Freeing the box through the model removes its view.
    object_free(box);
    EXPECT_EQ(c->getBoxComponents().size(), 0u);
}

// ---- box views made with the view ----

// A painting box that moves itself to (-200, -150) when it learns of a view.
void *movebox_newpatcherview(PaintBox *x, t_object *)
{
    const t_rect to = {-200., -150., 20., 20.};
    object_attr_set_rect(&x->box.b_ob, S("patching_rect"), &to);
    return nullptr;
}

void movebox_initclass()
{
    // pvmovebox is registered only once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = paintbox_class_new("pvmovebox");
    class_addmethod(c, M(movebox_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_register(_sym_box, c);
}

TEST_F(PatcherViewTest, BoxViewsMadeWithTheViewFollowEachBox)
{
    struct Case {
        const char *attrs;
        bool canhilite;
        PatcherComponent::Layer layer;
        bool visible, clicks, focus;
        t_rect world; // bounds: the rectangle grown by 3
    };
    // A plain box at (10, 20, 30, 40) grows by 3 to (7, 17, 36, 46). Background boxes go to their
    // own layer, hidden boxes are not visible, ignoreclick takes no clicks, and canhilite, set
    // after creation, wants keyboard focus.
    const Case cases[] = {
        {"@patching_rect 10 20 30 40", false, PatcherComponent::ForegroundBoxes, true, true, false, {7, 17, 36, 46}},
        {"@background 1 @patching_rect 50 20 30 40", false, PatcherComponent::BackgroundBoxes, true, true, false,
         {47, 17, 36, 46}},
        {"@hidden 1 @patching_rect 90 20 30 40", false, PatcherComponent::ForegroundBoxes, false, true, false,
         {87, 17, 36, 46}},
        {"@ignoreclick 1 @patching_rect 10 80 30 40", false, PatcherComponent::ForegroundBoxes, true, false, false,
         {7, 77, 36, 46}},
        {"@patching_rect -60 -30 30 40", true, PatcherComponent::ForegroundBoxes, true, true, true, {-63, -33, 36, 46}},
    };
    std::vector<t_object *> boxes;
    for (const Case &k : cases) {
        PaintBox *b = paintbox(k.attrs);
        ASSERT_NE(b, nullptr);
        if (k.canhilite)
            object_attr_setlong(&b->box.b_ob, S("canhilite"), 1);
        boxes.push_back(&b->box.b_ob);
    }
    // The view is made after all the boxes, so their views come from the view's own creation.
    t_object *v = view("");
    PatcherComponent *c = canvas(v);
    for (size_t i = 0; i < boxes.size(); i++) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.attrs);
        BoxComponent *bc = boxview(v, boxes[i]);
        ASSERT_NE(bc, nullptr);
        EXPECT_EQ(bc->getParentComponent(), c->getLayer(k.layer));
        EXPECT_EQ(bc->isVisible(), k.visible);
        bool clicks = false, children = false;
        bc->getInterceptsMouseClicks(clicks, children);
        EXPECT_EQ(clicks, k.clicks);
        EXPECT_EQ(bc->getWantsKeyboardFocus(), k.focus);
        const t_rect w = bounds_in_world(bc);
        EXPECT_EQ(w.x, k.world.x);
        EXPECT_EQ(w.y, k.world.y);
        EXPECT_EQ(w.width, k.world.width);
        EXPECT_EQ(w.height, k.world.height);
    }
    // The span takes the box up and to the left, the hidden one not at all.
    t_rect vs = {0., 0., 0., 0.};
    object_attr_get_rect(v, S("viewspan"), &vs);
    EXPECT_EQ(vs.x, -60.);
    EXPECT_EQ(vs.y, -30.);
}

TEST_F(PatcherViewTest, ABoxThatMovesWhenToldOfTheViewIsLaidOutAndSpannedWhereItWent)
{
    // What the view reads of the boxes while it is made is read again after a box changes.
    movebox_initclass();
    // Boxes before and after the mover, which the view reads around it.
    paintbox("@patching_rect 10 10 20 20");
    t_object *mover = newobject_sprintf(&p->p_ob, "@noxclass pvmovebox @patching_rect 30 30 20 20");
    ASSERT_TRUE(mover && object_classname(mover) == S("pvmovebox"));
    paintbox("@patching_rect 50 50 20 20");
    t_object *v = view("");
    // Moved to (-200, -150) while the view was being made, its view sits at that point less 3.
    const t_rect w = bounds_in_world(boxview(v, mover));
    EXPECT_EQ(w.x, -203.);
    EXPECT_EQ(w.y, -153.);
    t_rect vs = {0., 0., 0., 0.};
    object_attr_get_rect(v, S("viewspan"), &vs);
    EXPECT_EQ(vs.x, -200.);
    EXPECT_EQ(vs.y, -150.);
    // The world is shifted right by 200 to take in the span.
    EXPECT_EQ(canvas(v)->getWorldComponent()->getX(), -32768 + 200);
}

// Painting boxes that move themselves to (-200, -150) when told the view is locked, or of its
// presentation: both are said while the box view is made, before it is laid out.
void *movebox_move(PaintBox *x, t_object *view) { return movebox_newpatcherview(x, view); }

t_symbol *movebox_class_for(const char *selector)
{
    // One class per selector, named "pvmove_" plus the selector. It is made at first use and found
    // by name afterwards, and its method for that selector moves the box.
    const std::string name = std::string("pvmove_") + selector;
    if (!class_findbyname(_sym_box, S(name.c_str()))) {
        t_noxclass *c = paintbox_class_new(name.c_str());
        class_addmethod(c, M(movebox_move), selector, atomtype_private, 0);
        class_register(_sym_box, c);
    }
    return S(name.c_str());
}

TEST_F(PatcherViewTest, ABoxThatMovesWhenToldOfTheViewsStateIsLaidOutWhereItWent)
{
    for (const char *selector : {"patcherview_notify_locked", "patcherview_notify_presentation"}) {
        SCOPED_TRACE(selector);
        t_symbol *cls = movebox_class_for(selector);
        t_object *before = &paintbox("@patching_rect 10 10 20 20")->box.b_ob;
        t_object *mover = newobject_sprintf(&p->p_ob, "@noxclass %s @patching_rect 30 30 20 20", cls->name);
        ASSERT_TRUE(mover && object_classname(mover) == cls);
        t_object *after = &paintbox("@patching_rect 50 50 20 20")->box.b_ob;
        t_object *v = view("");
        const t_rect w = bounds_in_world(boxview(v, mover));
        EXPECT_EQ(w.x, -203.);
        EXPECT_EQ(w.y, -153.);
        // The boxes after it are read again too, where they are.
        EXPECT_EQ(bounds_in_world(boxview(v, after)).x, 47.);
        EXPECT_EQ(bounds_in_world(boxview(v, before)).x, 7.);
        t_rect vs = {0., 0., 0., 0.};
        object_attr_get_rect(v, S("viewspan"), &vs);
        EXPECT_EQ(vs.x, -200.);
        EXPECT_EQ(vs.y, -150.);
        // The boxes are freed so that the next selector's round starts with an empty patcher; the
        // view stays until TearDown.
        for (t_object *b : {before, mover, after})
            object_free(b);
    }
}

// A rectangle attribute that answers the box's rectangle moved 100 to the left.
t_noxerr shiftedrect_get(void *target, void *, long *ac, t_atom **av)
{
    // atom_alloc_array makes room for four atoms; a failure or a null array answers out of memory.
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    // Read from the box's field, with x then moved 100 to the left, so 10 becomes -90.
    const t_rect r = static_cast<t_jbox *>(target)->b_patching_rect;
    const double v[4] = {r.x - 100., r.y, r.width, r.height};
    for (int i = 0; i < 4; i++)
        atom_setfloat(*av + i, v[i]);
    *ac = 4;
    return NOX_ERR_NONE;
}

t_object *shiftedrect_attr()
{
    // patching_rect over the box's field, with the shifted getter and no setter.
    return attr_offset_array_new("patching_rect", S("float64"), 4, 0, M(shiftedrect_get), nullptr, 0,
                                 offsetof(t_jbox, b_patching_rect));
}

TEST_F(PatcherViewTest, ABoxWhoseRectangleAttributeIsItsOwnIsLaidOutAndSpannedByIt)
{
    // The view reads a box's rectangle from its field only where the attribute would answer the
    // field: a class or an object that answers otherwise is asked. The boxes are mixed so that
    // each kind follows another.
    static bool classMade = false;
    if (!classMade) {
        classMade = true;
        t_noxclass *c = paintbox_class_new("pvshiftedrect");
        class_addattr(c, shiftedrect_attr());
        class_register(_sym_box, c);
    }
    struct Case {
        const char *what;
        double y;     // the box's field: 20 10 * y 20 20
        double viewx; // its box view's left edge in the world
    };
    // Plain boxes at x 10 show at 10 - 3 = 7; the shifted ones answer -90 and show at -93.
    const Case cases[] = {
        {"plain", 0., 7.},  {"class", 1., -93.}, {"plain", 2., 7.},
        {"object", 3., -93.}, {"plain", 4., 7.}, {"class", 5., -93.},
    };
    std::vector<t_object *> boxes;
    for (const Case &k : cases) {
        const std::string rect = "@patching_rect 10 " + std::to_string(10. * k.y) + " 20 20";
        t_object *b = nullptr;
        if (std::string(k.what) == "class")
            b = newobject_sprintf(&p->p_ob, "@noxclass pvshiftedrect %s", rect.c_str());
        else
            b = &paintbox(rect.c_str())->box.b_ob;
        ASSERT_NE(b, nullptr);
        if (std::string(k.what) == "object") {
            // Added to this one object only; its class answers the plain field.
            ASSERT_EQ(object_addattr(b, shiftedrect_attr()), NOX_ERR_NONE);
        }
        boxes.push_back(b);
    }
    t_object *v = view("");
    for (size_t i = 0; i < boxes.size(); i++) {
        SCOPED_TRACE(std::string(cases[i].what) + " box " + std::to_string(i));
        const t_rect w = bounds_in_world(boxview(v, boxes[i]));
        EXPECT_EQ(w.x, cases[i].viewx);
        // y follows the field as 10 * y - 3, and the width is 20 + 6 = 26.
        EXPECT_EQ(w.y, 10. * cases[i].y - 3.);
        EXPECT_EQ(w.width, 26.);
    }
    // The span takes the rectangles the attributes answer.
    t_rect vs = {0., 0., 0., 0.};
    object_attr_get_rect(v, S("viewspan"), &vs);
    // -90 is the shifted rectangles' left edge.
    EXPECT_EQ(vs.x, -90.);
}

// ---- box views ----

TEST_F(PatcherViewTest, BoxViewBoundsAndInsetFollowTheZoom)
{
    PaintBox *b = paintbox("@patching_rect 20 30 50 40");
    t_object *v = view("");
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    ASSERT_NE(bc, nullptr);
    // (20, 30, 50, 40) grown by 3 gives (17, 27, 56, 46).
    const t_rect r = bounds_in_world(bc);
    EXPECT_EQ(r.x, 17.);
    EXPECT_EQ(r.y, 27.);
    EXPECT_EQ(r.width, 56.);
    EXPECT_EQ(r.height, 46.);
    struct Case {
        double zoom;
        double inset;
    };
    // Painting sets the box's drawing origin: 3 at zoom 1, and 5 at zoom 1.5.
    for (const Case &k : {Case{1., 3.}, Case{1.5, 5.}}) {
        canvas(v)->ZoomTo(k.zoom);
        juce::Image img(juce::Image::ARGB, bc->getWidth(), bc->getHeight(), true);
        juce::Graphics g(img);
        bc->paintEntireComponent(g, true);
        EXPECT_NEAR(b->originx, k.inset, 1e-4) << "zoom " << k.zoom;
        EXPECT_NEAR(b->originy, k.inset, 1e-4) << "zoom " << k.zoom;
    }
    EXPECT_EQ(bounds_in_world(bc).width, 84.) << "56 units at zoom 1.5";
}

juce::Image paint_box(BoxComponent *bc)
{
    // Paints the view and its children into a cleared image of the view's size.
    juce::Image img(juce::Image::ARGB, bc->getWidth(), bc->getHeight(), true);
    juce::Graphics g(img);
    bc->paintEntireComponent(g, true);
    return img;
}

// Thresholds rather than exact colours.
bool reddish(juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 80 && c.getBlue() < 80; }
bool bluish(juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 80; }

TEST_F(PatcherViewTest, FrameIsDrawnBeforeTheObjectUnlessItDrawsInLast)
{
    // A red border 2 wide; the object fills the whole box blue.
    PaintBox *first = paintbox("@patching_rect 10 10 40 30");
    PaintBox *last = paintbox("@patching_rect 80 10 40 30 @testflags 4");
    // Both objects fill blue; only when the frame is drawn differs.
    for (PaintBox *b : {first, last})
        b->paintcolor = {0., 0., 1., 1.};
    t_object *v = view("");
    // The border's pixel (inset 3, then one pixel inside the box's edge).
    EXPECT_TRUE(bluish(paint_box(boxview(v, &first->box.b_ob)).getPixelAt(4, 15))) << "covered by the object";
    EXPECT_TRUE(reddish(paint_box(boxview(v, &last->box.b_ob)).getPixelAt(4, 15))) << "drawn over the object";
}

TEST_F(PatcherViewTest, InletsShowInALockedViewOnlyForBoxesThatAskAndNeverInPresentation)
{
    t_jpatcher *sub = nullptr;
    // A box of another class, used for comparison.
    t_jbox *holder = nox_test_counterbox_new(p, 10, 10);
    (void)sub;
    ASSERT_NE(holder, nullptr);
    PaintBox *io = paintbox("@patching_rect 100 10 60 20 @presentation_rect 100 10 60 20 @presentation 1 @testflags 32768");
    io->bordersize = 0.;
    io->box.b_firstin = nullptr;
    // The colour a locked view's inlets and outlets are expected to show.
    p->p_locked_iocolor = {0.3, 0.5, 0.9, 1.};
    t_object *v = view("");
    const juce::Colour want = juce::Colour::fromFloatRGBA(static_cast<float>(p->p_locked_iocolor.red),
                                                         static_cast<float>(p->p_locked_iocolor.green),
                                                         static_cast<float>(p->p_locked_iocolor.blue), 1.f);
    t_rect where = {0., 0., 0., 0.};
    // Finds where outlet 0 sits; an answer of 0 means it was found.
    ASSERT_EQ(jbox_ioplacement(&io->box, v, 0, &where, nullptr, 1), 0) << "the test box has an outlet";
    auto at_outlet = [&](BoxComponent *bc) {
        const juce::Image img = paint_box(bc);
        // Samples the middle of that outlet in the painted image, shifted by the inset of 3.
        return img.getPixelAt(3 + static_cast<int>(where.x + where.width / 2), 3 + static_cast<int>(where.y + where.height / 2));
    };
    // Within 8 per channel, and almost opaque.
    auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) < 8 && std::abs(a.getGreen() - b.getGreen()) < 8
               && std::abs(a.getBlue() - b.getBlue()) < 8 && a.getAlpha() > 200;
    };
    EXPECT_TRUE(near(at_outlet(boxview(v, &io->box.b_ob)), want)) << "io-when-locked: the outlet in locked_iocolor";
    const juce::Colour plain = at_outlet(boxview(v, &holder->b_ob));
    EXPECT_FALSE(near(plain, want)) << "other boxes show no outlets in a locked view";
    // In presentation the same box shows no outlet.
    object_attr_setlong(v, S("presentation"), 1);
    EXPECT_FALSE(near(at_outlet(boxview(v, &io->box.b_ob)), want)) << "never in presentation";
}

TEST_F(PatcherViewTest, FillChangesRedrawTheBackgroundLayerAndBorderChangesBoth)
{
    // Fill background and draw the frame last: both cached layers are in use.
    PaintBox *b = paintbox("@patching_rect 10 10 40 30 @testflags 65540");
    t_object *v = view("");
    BoxComponent *bc = boxview(v, &b->box.b_ob);
    // The first paint draws each layer once.
    paint_box(bc);
    const long bg = bc->getBackgroundLayerDraws(), frame = bc->getFrameLayerDraws();
    EXPECT_EQ(bg, 1);
    EXPECT_EQ(frame, 1);
    paint_box(bc);
    EXPECT_EQ(bc->getBackgroundLayerDraws(), bg) << "unchanged parameters reuse both layers";
    EXPECT_EQ(bc->getFrameLayerDraws(), frame);
    // A new fill redraws only the background layer.
    b->fill = {0.1, 0.1, 0.9, 1.};
    paint_box(bc);
    EXPECT_EQ(bc->getBackgroundLayerDraws(), bg + 1);
    EXPECT_EQ(bc->getFrameLayerDraws(), frame);
    // A new border colour redraws both layers, and so does a new corner radius.
    b->border = {0., 0.5, 0., 1.};
    paint_box(bc);
    EXPECT_EQ(bc->getBackgroundLayerDraws(), bg + 2);
    EXPECT_EQ(bc->getFrameLayerDraws(), frame + 1);
    b->corner = 4.;
    paint_box(bc);
    EXPECT_EQ(bc->getBackgroundLayerDraws(), bg + 3);
    EXPECT_EQ(bc->getFrameLayerDraws(), frame + 2);
}

TEST_F(PatcherViewTest, BoxLayerMessagesReachTheBoxView)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 30");
    t_object *other = &paintbox("@patching_rect 60 10 40 30")->box.b_ob;
    t_object *v = view("");
    t_object *box = &b->box.b_ob;
    t_symbol *name = S("mylayer");
    // Turns a pointer answer into the long it carries.
    auto answer = [](void *r) { return static_cast<long>(reinterpret_cast<t_ptr_int>(r)); };
    // -1 where the box has no such layer, 0 where the message took effect.
    EXPECT_EQ(answer(object_method(v, S("invalidateboxlayer"), box, name)), -1) << "no such layer yet";
    EXPECT_EQ(answer(object_method(v, S("removeboxlayer"), box, name)), -1);
    // jbox_get_layer makes the layer, and getboxlayer answers the same one.
    t_object *layer = jbox_get_layer(box, v, name);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(object_method(v, S("getboxlayer"), box, name), layer) << "made once";
    EXPECT_EQ(answer(object_method(v, S("invalidateboxlayer"), box, name)), 0);
    EXPECT_EQ(answer(object_method(v, S("invalidateallboxlayers"), box)), 0);
    EXPECT_EQ(answer(object_method(v, S("removeboxlayer"), box, name)), 0);
    EXPECT_EQ(answer(object_method(v, S("invalidateboxlayer"), box, name)), -1);
    // A box without a view in this canvas.
    canvas(v)->boxnotify_free(other);
    EXPECT_EQ(object_method(v, S("getboxlayer"), other, name), nullptr);
    EXPECT_EQ(answer(object_method(v, S("invalidateallboxlayers"), other)), -1);
    double scale = 0.;
    object_method(v, S("getdevicescalefactor"), &scale);
    EXPECT_EQ(scale, 1.) << "no window peer";
}

TEST_F(PatcherViewTest, ComponentMessagesAnswerThroughTheirPointer)
{
    PaintBox *b = paintbox("@patching_rect 10 10 40 30");
    t_object *box = &b->box.b_ob;
    t_object *v = view("");
    // Preset to a non-null value so that an answer of null can be seen.
    juce::Component *out = reinterpret_cast<juce::Component *>(1);
    object_method(v, S("patchercomponent"), &out);
    EXPECT_EQ(out, canvas(v));
    object_method(v, S("patchercontentcomponent"), &out);
    EXPECT_EQ(out, canvas(v)->getContentComponent());
    object_method(v, S("boxcomponent"), box, &out);
    EXPECT_EQ(out, boxview(v, box));
    // No contained component yet.
    object_method(v, S("getcontainedcomponent"), box, &out);
    EXPECT_EQ(out, nullptr);
    // The view owns a contained component: replaced ones and the last one are deleted.
    juce::Component::SafePointer<juce::Component> first = new juce::Component();
    juce::Component::SafePointer<juce::Component> second = new juce::Component();
    object_method(v, S("setcontainedcomponent"), box, first.getComponent());
    object_method(v, S("getcontainedcomponent"), box, &out);
    EXPECT_EQ(out, first.getComponent());
    EXPECT_EQ(first->getParentComponent(), boxview(v, box));
    // The contained component fills the box view less 3 on each side.
    EXPECT_EQ(first->getBounds(), boxview(v, box)->getLocalBounds().reduced(3));
    object_method(v, S("setcontainedcomponent"), box, second.getComponent());
    EXPECT_EQ(first.getComponent(), nullptr);
    // Freeing the box view deletes the last contained component.
    canvas(v)->boxnotify_free(box);
    EXPECT_EQ(second.getComponent(), nullptr);
    object_method(v, S("boxcomponent"), box, &out);
    EXPECT_EQ(out, nullptr);
}

// ---- the picture ----

TEST_F(PatcherViewTest, CanvasPictureWithoutADisplay)
{
    newobject_sprintf(&p->p_ob, "@noxclass nosuchui @patching_rect 20 20 160 40");
    t_jpatcher *sub = nullptr;
    // A subpatcher box at 300, 200, whose inner patcher gets an inlet box.
    ASSERT_NE(nox_test_subpatcherbox_new(p, 300, 200, &sub), nullptr);
    ASSERT_NE(newobject_sprintf(&sub->p_ob, "@noxclass inlet @patching_rect 10 10 25 25"), nullptr);
    t_atom a[2];
    atom_setobj(a, sub);
    // The inner patcher with the nothing symbol gives it a view of its own, which TearDown frees.
    atom_setsym(a + 1, _sym_nothing);
    auto *subview = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, a));
    ASSERT_NE(subview, nullptr);
    views.push_back(subview);
    const t_jrgba paper = {0.93, 0.93, 0.9, 1.}, inner = {0.8, 0.85, 0.95, 1.};
    jpatcher_set_bgcolor(p, &paper);
    jpatcher_set_bgcolor(sub, &inner);
    // A background box with rounded corners and a thick border.
    PaintBox *bg = paintbox("@background 1 @patching_rect 60 120 200 100 @testflags 65536");
    bg->corner = 8.;
    bg->bordersize = 3.;
    t_object *v = view("");
    canvas(v)->setBounds(0, 0, 400, 300);
    // The inner patcher's inlet box is shown on a canvas of its own.
    canvas(subview)->setBounds(0, 0, 120, 80);
    juce::Image picture(juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g(picture);
        canvas(v)->paintEntireComponent(g, true);
        // The inner canvas is painted into the same picture at 260, 200, clipped to its 120 x 80
        // bounds.
        g.setOrigin(260, 200);
        g.reduceClipRegion(canvas(subview)->getLocalBounds());
        canvas(subview)->paintEntireComponent(g, true);
    }
    // The picture is compared with the stored image.
    expect_picture(picture, "patcherview_canvas.png");
}

} // namespace
