// The sizing handles of selected boxes, moving and sizing boxes by them, snapping and guides, and
// the end handles of selected cords, without a display: events are made on the main mouse source
// and handed to the handles; keys come from a key hook of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/translation.h"
#include "core/formats/jsonreader.h"
#include "core/kernel/attr.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jclue.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/ui/AlignmentGuideComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatchlineHandleComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/SizingPatcherComponentListener.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "system/event_state.h"
#include "tests/support/model/patcher_test_classes.h"

namespace box_handles_test {

using namespace pvtest;

// ---- keys ----
bool g_shift = false, g_command = false, g_option = false;
// Replaces the event state's key query, so a test presses shift, command or option by setting the
// g_ flags; any other key reads as up. SetUp installs the hook and TearDown removes it.
long key_hook(t_eventstate_key key)
{
    switch (key) {
    case EVENTSTATE_KEY_SHIFT: return g_shift;
    case EVENTSTATE_KEY_COMMAND: return g_command;
    case EVENTSTATE_KEY_OPTION: return g_option;
    default: return 0;
    }
}

// The left button held, used by default for synthesized presses and drags.
const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);

// Flags: 16 nogrow, 32 growy, 64 growboth. "a" and "b" are plain boxes; "far" is far away below.
const char *kPatch = R"({"patcher":{"rect":[0,0,600,400],"boxanimatetime":0,"boxes":[
  {"box":{"noxclass":"pvpaintbox","id":"a","patching_rect":[10,10,50,20],"presentation":1,"presentation_rect":[100,100,60,30]}},
  {"box":{"noxclass":"pvpaintbox","id":"b","patching_rect":[10,50,50,20],"presentation":1,"presentation_rect":[200,200,80,40]}},
  {"box":{"noxclass":"pvpaintbox","id":"gy","patching_rect":[10,90,50,20],"presentation":1,"presentation_rect":[400,20,40,20],"testflags":32}},
  {"box":{"noxclass":"pvpaintbox","id":"gb","patching_rect":[10,130,50,20],"presentation":1,"presentation_rect":[400,320,60,30],"testflags":64}},
  {"box":{"noxclass":"pvpaintbox","id":"ng","patching_rect":[10,170,50,20],"presentation":1,"presentation_rect":[520,320,30,30],"testflags":16}},
  {"box":{"noxclass":"pvpaintbox","id":"patchonly","patching_rect":[10,210,50,20]}}]}})";

// A patcher from kPatch with a view and its canvas, in patching mode and with no snapping, until a
// test turns on presentation or snapping.
class BoxHandlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cordview_boot();
        paintbox_initclass();
        eventstate_setkeyhook(key_hook);
        // The flags are file-scope, so one failed test could leave a key held for the next.
        g_shift = g_command = g_option = false;
        savedBubbles = g_nox_options.layoutbubbles;
        g_nox_options.layoutbubbles = 0;
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_NE(p, nullptr);
        v = make_view(p);
        ASSERT_NE(v, nullptr);
        c = canvas(v);
        c->setBounds(0, 0, 600, 400);
        // As the first paint of each box view would: the boxes are laid out, so their classes
        // take part in sizing (jbox_checksize).
        for (t_jbox *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b))
            jbox_firstlayout(b);
        // A scroll animate time of 0 makes scrolling into view immediate, which
        // BoxesLeftOutsideTheVisibleAreaAreScrolledIntoView checks right after a move.
        savedScroll = preferences_getlong("patcher_scrollanimatetime");
        preferences_setlong("patcher_scrollanimatetime", 0);
        auto *view = reinterpret_cast<t_patcherview *>(v);
        // Grid and object snapping start off; the snapping tests turn snapToObjects on themselves.
        view->gridsnap = 0;
        view->snaptoobjects = 0;
    }
    void TearDown() override
    {
        eventstate_setkeyhook(nullptr);
        g_nox_options.layoutbubbles = savedBubbles;
        // Empties the clue window, which the readout and clue tests write to.
        jclue_clear();
        if (v) {
            // savedScroll is read only after v exists, so it is restored only then.
            preferences_setlong("patcher_scrollanimatetime", savedScroll);
            object_free(v);
        }
        if (p)
            object_free(p);
    }
    void present(bool on)
    {
        object_attr_setlong(v, gensym("presentation"), on ? 1 : 0);
        // Switching modes this way also empties the box selection, as
        // HandlesFollowTheSelectionInPresentationOnly checks.
        c->updateVisibilityOfContent(false, true);
    }
    t_object *box(const char *id) { return &jpatcher_getboxfromid(p, gensym(id))->b_ob; }
    BoxComponent *bv(const char *id) { return c->boxComponentFromBox(box(id)); }
    // Replaces the whole selection with the named boxes, passed as symbols.
    void select(std::vector<const char *> ids)
    {
        std::vector<t_atom> atoms(ids.size());
        for (size_t i = 0; i < ids.size(); i++)
            atom_setsym(&atoms[i], gensym(ids[i]));
        c->setSelectedBoxes(static_cast<long>(atoms.size()), atoms.data());
    }
    t_rect rect(const char *id)
    {
        t_rect r = {0., 0., 0., 0.};
        // Reads the rectangle of the canvas's current mode, so the same helper serves both modes.
        jbox_get_rect_for_sym(box(id), gensym(c->getPresentation() ? "presentation_rect" : "patching_rect"), &r);
        return r;
    }
    std::vector<BoxSizingComponent *> handles(BoxComponent *of = nullptr)
    {
        std::vector<BoxSizingComponent *> out;
        PatcherLayerComponent *overlay = c->getLayer(PatcherComponent::Overlay);
        for (int i = 0; i < overlay->getNumChildComponents(); i++)
            if (auto *h = dynamic_cast<BoxSizingComponent *>(overlay->getChildComponent(i)))
                if (!of || h->getBoxComponent() == of)
                    out.push_back(h);
        return out;
    }
    BoxSizingComponent *handle(const char *id, SizingMode mode)
    {
        for (BoxSizingComponent *h : handles(bv(id)))
            if (h->getMode() == mode)
                return h;
        return nullptr;
    }
    // An event at a canvas point, relative to the component as it stands now.
    juce::MouseEvent at(juce::Component *comp, double cx, double cy, juce::ModifierKeys mods = kLeft)
    {
        int wx = 0, wy = 0;
        c->canvasToWorld(cx, cy, wx, wy);
        const auto local = comp->getLocalPoint(c->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, mods, 0.f, 0.f, 0.f, 0.f,
                                0.f, comp, comp, now, local, now, 1, false);
    }
    // A drag of a handle from its centre through the given offsets (canvas units), released at
    // the last one.
    void drag(BoxSizingComponent *h, std::vector<juce::Point<double>> steps, bool release = true)
    {
        // The press is at the handle's centre in canvas units. pressX and pressY are kept so tests
        // can continue a gesture left open.
        double x = 0., y = 0., w = 0., hh = 0.;
        h->getBoundsCanvasRelative(x, y, w, hh);
        pressX = x + w / 2.;
        pressY = y + hh / 2.;
        // A step can replace the handles and delete this one; the SafePointer then stops further
        // events from reaching freed memory.
        juce::Component::SafePointer<BoxSizingComponent> safe(h);
        h->mouseDown(at(h, pressX, pressY));
        for (auto s : steps)
            if (safe)
                h->mouseDrag(at(h, pressX + s.x, pressY + s.y));
        // The release goes to the last step's point, so steps must not be empty when release is
        // true.
        if (release && safe)
            h->mouseUp(at(h, pressX + steps.back().x, pressY + steps.back().y));
    }
    t_jpatchercontroller *controller() { return c->getController(); }
    std::string undoName() { return jpatchercontroller_topundoname(controller()); }
    SizingPatcherComponentListener *sizingListener()
    {
        for (PatcherComponentListener *l : c->getPatcherComponentListeners())
            if (auto *s = dynamic_cast<SizingPatcherComponentListener *>(l))
                return s;
        return nullptr;
    }

    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    PatcherComponent *c = nullptr;
    double pressX = 0., pressY = 0.;
    char savedBubbles = 0;
    t_atom_long savedScroll = 0;
};

void expect_rect(const t_rect &r, double x, double y, double w, double h, const char *what = "")
{
    EXPECT_DOUBLE_EQ(r.x, x) << what;
    EXPECT_DOUBLE_EQ(r.y, y) << what;
    EXPECT_DOUBLE_EQ(r.width, w) << what;
    EXPECT_DOUBLE_EQ(r.height, h) << what;
}

// ---- the handles ----

TEST_F(BoxHandlesTest, HandlesFollowTheSelectionInPresentationOnly)
{
    select({"a"});
    EXPECT_EQ(c->boxselectcount(), 1);
    // Boxes can be selected in patching mode, but handles are made only in presentation mode.
    EXPECT_TRUE(handles().empty()) << "patching mode shows no handles";
    present(true);
    EXPECT_EQ(c->boxselectcount(), 0) << "a switch empties the selection";
    select({"a", "b"});
    // Eight handles per selected box.
    ASSERT_EQ(handles().size(), 16u);
    std::vector<int> order;
    for (BoxSizingComponent *h : handles(bv("a")))
        order.push_back(h->getMode());
    EXPECT_EQ(order, (std::vector<int>{3, 7, 1, 5, 0, 2, 4, 6}));
    // Selecting the same box again gives it one set of handles, not two.
    select({"a", "b"});
    EXPECT_EQ(handles().size(), 16u);
    select({"b"});
    EXPECT_EQ(handles().size(), 8u);
    // Leaving presentation removes every handle and also empties the selection.
    present(false);
    EXPECT_TRUE(handles().empty());
    EXPECT_EQ(c->boxselectcount(), 0);
}

TEST_F(BoxHandlesTest, TheGrowthFlagsEnableTheHandles)
{
    // Modes 0..7 enabled, by box: default (left and right only), growy (corners), growboth (all),
    // nogrow (none).
    struct Case {
        const char *id;
        std::string enabled;
    } cases[] = {{"a", "00010001"}, {"gy", "10101010"}, {"gb", "11111111"}, {"ng", "00000000"}};
    present(true);
    for (const Case &k : cases) {
        select({k.id});
        // '?' marks a mode with no handle, so a missing handle fails the comparison.
        std::string got(8, '?');
        for (BoxSizingComponent *h : handles(bv(k.id)))
            got[static_cast<size_t>(h->getMode())] = h->isEnabledHandle() ? '1' : '0';
        EXPECT_EQ(got, k.enabled) << k.id;
    }
}

TEST_F(BoxHandlesTest, HandleGeometryByZoomAndBorder)
{
    present(true);
    struct Case {
        double zoom, side, square;
    } cases[] = {{0.2, 10., 9.}, {1., 8., 7.}, {4., 8., 7.}};
    for (const Case &k : cases) {
        EXPECT_DOUBLE_EQ(BoxSizingComponent::handleSize(k.zoom), k.side) << k.zoom;
        EXPECT_NEAR(BoxSizingComponent::squareSize(k.zoom), k.square, 1e-12) << k.zoom;
    }
    // Border 1: the top-left handle's centre is half the border inside the box's corner; the
    // right handle sits on the middle of the right border.
    reinterpret_cast<PaintBox *>(box("a"))->bordersize = 1.;
    select({"a"});
    double x = 0., y = 0., w = 0., h = 0.;
    handle("a", SizingTopLeft)->getBoundsCanvasRelative(x, y, w, h);
    // Corner 100 plus half the border (0.5) gives 100.5.
    EXPECT_DOUBLE_EQ(x + w / 2., 100.5);
    EXPECT_DOUBLE_EQ(y + h / 2., 100.5);
    EXPECT_DOUBLE_EQ(w, 8.);
    handle("a", SizingRight)->getBoundsCanvasRelative(x, y, w, h);
    // The right edge at 160 less 0.5 gives 159.5; the vertical middle is 100 + 30 / 2 = 115.
    EXPECT_DOUBLE_EQ(x + w / 2., 159.5);
    EXPECT_DOUBLE_EQ(y + h / 2., 115.);
    // Zoomed out the handle stays on the box's corner and grows to 2 pixels.
    c->ZoomTo(0.2);
    handle("a", SizingBottomRight)->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(w, 10.);
    // 5 canvas units is one pixel at zoom 0.2.
    EXPECT_NEAR(x + w / 2., 159.5, 5.) << "within a pixel of the corner";
    EXPECT_NEAR(y + h / 2., 129.5, 5.);
}

// ---- sizing ----

TEST_F(BoxHandlesTest, DraggingTheRightHandleWidensEverySelectedBoxInOneUndoStep)
{
    present(true);
    select({"a", "b"});
    // A right handle ignores the vertical part of the drag. Both selected boxes widen by the final
    // 30: a from 60 to 90, b from 80 to 110.
    drag(handle("a", SizingRight), {{10., 3.}, {30., 7.}});
    expect_rect(rect("a"), 100., 100., 90., 30.);
    expect_rect(rect("b"), 200., 200., 110., 40.);
    // More than one sized box gives the plural undo name.
    EXPECT_EQ(undoName(), "sizeboxes");
    EXPECT_FALSE(c->isSizingBoxes());
    EXPECT_TRUE(c->getBoxesInMotion().empty());
    EXPECT_FALSE(bv("a")->getProperties().contains("start_x")) << "the start marks go at the end";
    EXPECT_FALSE(c->areBoundsUpdatesSuspended());
    // A single undo restores both boxes, so the whole gesture is one step.
    ASSERT_EQ(jpatchercontroller_undo(controller()), NOX_ERR_NONE);
    expect_rect(rect("a"), 100., 100., 60., 30.);
    expect_rect(rect("b"), 200., 200., 80., 40.);
    // One box: "sizebox"; dragging back to the start changes nothing.
    select({"b"});
    drag(handle("b", SizingLeft), {{-20., 0.}, {0., 0.}});
    expect_rect(rect("b"), 200., 200., 80., 40.);
    EXPECT_EQ(undoName(), "sizebox");
}

TEST_F(BoxHandlesTest, ASwitchOfModeEndsARunningGestureAndClosesItsTransaction)
{
    present(true);
    select({"a"});
    // Left unreleased, the gesture keeps one transaction open and bounds updates suspended.
    drag(handle("a", SizingRight), {{20., 0.}}, false);
    EXPECT_TRUE(c->isSizingBoxes());
    EXPECT_TRUE(c->areBoundsUpdatesSuspended());
    EXPECT_EQ(jpatchercontroller_toptransactioncount(controller()), 1);
    present(false);
    EXPECT_FALSE(c->isSizingBoxes());
    EXPECT_FALSE(c->areBoundsUpdatesSuspended());
    EXPECT_EQ(jpatchercontroller_toptransactioncount(controller()), 0);
    EXPECT_TRUE(handles().empty());
    // The switch of mode commits the open transaction as a single-box size step.
    EXPECT_EQ(undoName(), "sizebox");
    present(true);
    // The width reached by the open gesture stays: 60 + 20 = 80.
    expect_rect(rect("a"), 100., 100., 80., 30.);
}

TEST_F(BoxHandlesTest, ASizeTheBoxRefusesGoesToTheDraggedEdge)
{
    present(true);
    select({"a"});
    // The smallest width is 10: dragging the left edge 55 units in keeps the right edge at 160.
    drag(handle("a", SizingLeft), {{55., 0.}});
    // A left edge at 155 would leave a width of 5; the minimum of 10 is kept with the right edge
    // fixed at 160, so x becomes 150.
    expect_rect(rect("a"), 150., 100., 10., 30.);
    drag(handle("a", SizingRight), {{-30., 0.}});
    // The right edge dragged back would leave a width below 10, so the box stays 10 wide at x 150
    // and its left edge does not move.
    expect_rect(rect("a"), 150., 100., 10., 30.);
}

TEST_F(BoxHandlesTest, ShiftKeepsTheStartProportionsAtACorner)
{
    present(true);
    select({"gb"}); // growboth, 60 x 30 at (400, 320)
    g_shift = true;
    // Width changes more (30/60 against 6/30): the height follows.
    drag(handle("gb", SizingBottomRight), {{30., 6.}});
    // Width changes by 30 / 60 = 0.5 against height 6 / 30 = 0.2, so the width drives: 90 wide and
    // 30 × 1.5 = 45 high.
    expect_rect(rect("gb"), 400., 320., 90., 45.);
    // Undo returns gb to 60 × 30 before the second drag.
    jpatchercontroller_undo(controller());
    // Height changes more: the width follows.
    drag(handle("gb", SizingBottomRight), {{3., 15.}});
    // Height changes by 15 / 30 = 0.5 against width 3 / 60 = 0.05, so the height drives: 45 high
    // and 60 × 1.5 = 90 wide.
    expect_rect(rect("gb"), 400., 320., 90., 45.);
    g_shift = false;
}

TEST_F(BoxHandlesTest, AspectRatioRules)
{
    // Start (0, 0, 60, 30); the edges after the raw drag; the edges expected.
    struct Case {
        SizingMode mode;
        double l, t, r, b;
        double el, et, er, eb;
        const char *what;
    } cases[] = {
        {SizingRight, 0, 0, 90, 30, 0, -7.5, 90, 37.5, "an edge centres the other dimension"},
        {SizingBottom, 0, 0, 60, 60, -30, 0, 90, 60, "top/bottom: the width follows"},
        {SizingBottomRight, 0, 0, 90, 33, 0, 0, 90, 45, "width changed more"},
        {SizingBottomRight, 0, 0, 66, 45, 0, 0, 90, 45, "height changed more"},
        {SizingBottomRight, 0, 0, 90, 45, 0, 0, 90, 45, "equal changes: the height follows the width"},
        {SizingTopLeft, -30, 0, 60, 30, -30, -15, 60, 30, "top-left keeps the bottom-right corner"},
        {SizingTopRight, 0, -15, 60, 30, 0, -15, 90, 30, "top-right, height driving"},
        {SizingBottomLeft, -30, 0, 60, 30, -30, 0, 60, 45, "bottom-left, width driving"},
        {SizingNone, 1, 2, 3, 4, 1, 2, 3, 4, "no handle: unchanged"},
    };
    // The start rectangle is 60 × 30, a 2 : 1 ratio. For SizingRight, width 90 gives height 45,
    // centred on the old middle y of 15: 15 - 22.5 = -7.5 and 15 + 22.5 = 37.5. For SizingBottom,
    // height 60 gives width 120 about x 30: from -30 to 90.
    const t_rect start = {0., 0., 60., 30.};
    for (const Case &k : cases) {
        double l = k.l, t = k.t, r = k.r, b = k.b;
        PatcherComponent::constrainAspectRatio(k.mode, l, t, r, b, start);
        EXPECT_DOUBLE_EQ(l, k.el) << k.what;
        EXPECT_DOUBLE_EQ(t, k.et) << k.what;
        EXPECT_DOUBLE_EQ(r, k.er) << k.what;
        EXPECT_DOUBLE_EQ(b, k.eb) << k.what;
    }
    // A start of zero width or height has no proportions: nothing changes (no division by 0).
    for (const t_rect &flat : {t_rect{0., 0., 0., 30.}, t_rect{0., 0., 60., 0.}})
        for (int mode = 0; mode < 8; mode++) {
            double l = 0., t = 0., r = 10., b = 10.;
            PatcherComponent::constrainAspectRatio(static_cast<SizingMode>(mode), l, t, r, b, flat);
            EXPECT_TRUE(l == 0. && t == 0. && r == 10. && b == 10.) << "mode " << mode;
        }
}

TEST_F(BoxHandlesTest, ShiftScalesTheFontOfABoxThatCannotGrowVerticallyAndLettingGoRestoresIt)
{
    nox_test_box_classes_init();
    nox_test_textfield_init();
    // A text box 80 × 20 with font size 12, used because the shift-scales-the-font rule applies to
    // it.
    t_jbox *tb = nox_test_box_new(p, "testtextbox", "@presentation 1 @presentation_rect 50 300 80 20 @fontsize 12");
    ASSERT_NE(tb, nullptr);
    present(true);
    t_atom a;
    atom_setobj(&a, &tb->b_ob);
    c->setSelectedBoxes(1, &a);
    BoxSizingComponent *h = nullptr;
    for (BoxSizingComponent *k : handles(c->boxComponentFromBox(&tb->b_ob)))
        if (k->getMode() == SizingRight)
            h = k;
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->isEnabledHandle());
    g_shift = true;
    drag(h, {{40., 0.}}, false);
    EXPECT_GT(jbox_get_fontsize(&tb->b_ob), 12.) << "the font scales with the box";
    g_shift = false;
    // With shift up, the next step restores font size 12 while the width still follows the drag.
    h->mouseDrag(at(h, pressX + 41., pressY));
    EXPECT_DOUBLE_EQ(jbox_get_fontsize(&tb->b_ob), 12.) << "letting go of shift restores the font";
    g_shift = true;
    h->mouseDrag(at(h, pressX + 42., pressY));
    h->mouseUp(at(h, pressX + 42., pressY));
    g_shift = false;
    // With shift down again at the release, the scaled font is what stays.
    EXPECT_GT(jbox_get_fontsize(&tb->b_ob), 12.);
    // One undo restores both the font size and the width of 80, so the gesture is a single step.
    jpatchercontroller_undo(controller());
    EXPECT_DOUBLE_EQ(jbox_get_fontsize(&tb->b_ob), 12.) << "undo restores the font";
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_sym(&tb->b_ob, gensym("presentation_rect"), &r);
    EXPECT_DOUBLE_EQ(r.width, 80.);
}

// ---- moving ----

TEST_F(BoxHandlesTest, ADisabledHandleMovesTheBoxesUnlessTheBoxClaimsThePress)
{
    present(true);
    select({"a", "b"});
    // The top-left corner handle of a plain box is disabled. Pressed outside the box, it moves.
    BoxSizingComponent *h = handle("a", SizingTopLeft);
    ASSERT_FALSE(h->isEnabledHandle());
    const double px = 97., py = 97.; // inside the handle, outside the box
    h->mouseDown(at(h, px, py));
    h->mouseDrag(at(h, px + 12., py + 5.));
    h->mouseDrag(at(h, px + 20., py + 10.));
    h->mouseUp(at(h, px + 20., py + 10.));
    // Both selected boxes move by the drag's final offset of (20, 10).
    expect_rect(rect("a"), 120., 110., 60., 30.);
    expect_rect(rect("b"), 220., 210., 80., 40.);
    // Two boxes give "Move boxes"; one box gives "Move box", as in ShiftLocksAMoveToOneAxis.
    EXPECT_EQ(undoName(), "Move boxes");
    EXPECT_FALSE(c->isMovingBoxes());
    jpatchercontroller_undo(controller());
    expect_rect(rect("a"), 100., 100., 60., 30.);
    expect_rect(rect("b"), 200., 200., 80., 40.);
    // Pressed inside the box, the box takes the press and nothing moves.
    h = handle("a", SizingTopLeft);
    h->mouseDown(at(h, 102., 102.));
    // The view's unlockedinteraction is 1 while the box holds the press and goes back to 0 after
    // the release.
    EXPECT_EQ(object_attr_getlong(v, gensym("unlockedinteraction")), 1);
    h->mouseDrag(at(h, 130., 130.));
    h->mouseUp(at(h, 130., 130.));
    expect_rect(rect("a"), 100., 100., 60., 30.);
    EXPECT_EQ(object_attr_getlong(v, gensym("unlockedinteraction")), 0);
}

TEST_F(BoxHandlesTest, ShiftLocksAMoveToOneAxis)
{
    present(true);
    select({"a"});
    struct Case {
        double dx, dy, ex, ey;
    } cases[] = {{30., 4., 30., 0.}, {5., 4., 5., 0.}, {4., 30., 0., 30.}, {20., 25., 20., 25.}};
    g_shift = true;
    for (const Case &k : cases) {
        // The begin, move and end calls go in that order and each round makes one undo step; undo
        // returns a to (100, 100) before the next case.
        c->beginMoveSelectedBoxes(true);
        c->moveBoxes(k.dx, k.dy);
        c->endMoveBoxes();
        EXPECT_EQ(undoName(), "Move box");
        expect_rect(rect("a"), 100. + k.ex, 100. + k.ey, 60., 30.);
        jpatchercontroller_undo(controller());
    }
    g_shift = false;
}

TEST_F(BoxHandlesTest, AnOptionDragMovesOnlyTheRectangleShown)
{
    present(true);
    select({"a"});
    g_option = true;
    BoxSizingComponent *h = handle("a", SizingTopLeft);
    // Option is set both in the key hook and as the alt flag on each juce event.
    h->mouseDown(at(h, 97., 97., kLeft.withFlags(juce::ModifierKeys::altModifier)));
    h->mouseDrag(at(h, 107., 117., kLeft.withFlags(juce::ModifierKeys::altModifier)));
    h->mouseUp(at(h, 107., 117., kLeft.withFlags(juce::ModifierKeys::altModifier)));
    g_option = false;
    // Only the presentation rectangle moves, by (10, 20) from the press at (97, 97); the patching
    // rectangle keeps its kPatch values.
    expect_rect(rect("a"), 110., 120., 60., 30.);
    t_rect patching = {0., 0., 0., 0.};
    jbox_get_rect_for_sym(box("a"), gensym("patching_rect"), &patching);
    expect_rect(patching, 10., 10., 50., 20.);
    EXPECT_EQ(undoName(), "Move box");
}

TEST_F(BoxHandlesTest, BoxesLeftOutsideTheVisibleAreaAreScrolledIntoView)
{
    present(true);
    select({"a"});
    c->beginMoveSelectedBoxes(true);
    c->moveBoxes(1900., 1500.);
    c->endMoveBoxes();
    // The four checks together mean the visible rectangle and the box overlap.
    const t_rect vis = c->getVisibleCanvasRect();
    const t_rect r = rect("a");
    EXPECT_LT(vis.x, r.x + r.width);
    EXPECT_GT(vis.x + vis.width, r.x);
    EXPECT_LT(vis.y, r.y + r.height);
    EXPECT_GT(vis.y + vis.height, r.y);
}

// ---- snapping, guides and readouts ----

TEST_F(BoxHandlesTest, ARightEdgeNearAnotherBoxsRightEdgeJumpsToItWithAGuide)
{
    present(true);
    reinterpret_cast<t_patcherview *>(v)->snaptoobjects = 1;
    select({"a"});
    BoxSizingComponent *h = handle("a", SizingRight);
    drag(h, {{117., 0.}}, false); // right edge at 277, 3 units from b's 280
    // The raw width 177 snaps to 180, which puts the right edge on b's edge at 280.
    expect_rect(rect("a"), 100., 100., 180., 30.);
    SizingPatcherComponentListener *s = sizingListener();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->getGuideX(), nullptr);
    EXPECT_EQ(s->getGuideY(), nullptr);
    double x = 0., y = 0., w = 0., hh = 0.;
    s->getGuideX()->getBoundsCanvasRelative(x, y, w, hh);
    // The guide is 1 unit wide at x 280 and runs from a's top (100) to b's bottom (200 + 40 =
    // 240).
    EXPECT_DOUBLE_EQ(x, 280.);
    EXPECT_DOUBLE_EQ(y, 100.) << "from the top of the sized box";
    EXPECT_DOUBLE_EQ(y + hh, 240.) << "to the bottom of the other";
    EXPECT_DOUBLE_EQ(w, 1.);
    h->mouseUp(at(h, pressX + 117., pressY));
    EXPECT_EQ(s->getGuideX(), nullptr) << "no guide after the end";
    // Command turns snapping off while a switch is on.
    jpatchercontroller_undo(controller());
    g_command = true;
    drag(handle("a", SizingRight), {{117., 0.}});
    expect_rect(rect("a"), 100., 100., 177., 30.);
    // ... and turns snapping to objects on when both are off.
    jpatchercontroller_undo(controller());
    reinterpret_cast<t_patcherview *>(v)->snaptoobjects = 0;
    drag(handle("a", SizingRight), {{117., 0.}});
    expect_rect(rect("a"), 100., 100., 180., 30.);
    g_command = false;
    jpatchercontroller_undo(controller());
    drag(handle("a", SizingRight), {{117., 0.}});
    expect_rect(rect("a"), 100., 100., 177., 30., "both off: the raw size stands");
}

// A drag keeps what it read of the boxes standing still from step to step: a box moved or removed
// by program in the middle of the drag is snapped to as it is now (a box added clears the
// selection, and with it the handles). The sized box's view
// follows its rectangle at every step (the views of boxes in motion are updated once, at the end
// of each step).
TEST_F(BoxHandlesTest, SnappingInTheMiddleOfADragSeesTheOtherBoxesAsTheyAreNow)
{
    present(true);
    reinterpret_cast<t_patcherview *>(v)->snaptoobjects = 1;
    select({"a"});
    const struct {
        const char *what;
        std::function<void()> change;
        double step; // the second step's offset
        // "b moved": b's right edge moves to 290 and the raw edge is 160 + 127 = 287, so it snaps
        // to 290. "b removed": the raw edge 279, 1 short of b's old 280, stays 279, since no box
        // is left there to snap to.
        double right; // of "a" after it
    } rows[] = {
        {"b moved",
         [&] {
             const t_rect r = {210., 200., 80., 40.};
             jbox_set_rect_for_sym(box("b"), gensym("presentation_rect"), &r);
         },
         127., 290.},
        {"b removed", [&] { object_free(box("b")); }, 119., 279.},
    };
    // If the view already matches its rectangle, updateComponentBounds leaves its bounds
    // unchanged.
    auto viewFollows = [&](const char *what) {
        BoxComponent *view = bv("a");
        const juce::Rectangle<int> shown = view->getBounds();
        view->updateComponentBounds();
        EXPECT_EQ(view->getBounds(), shown) << what << ": the view of the sized box lags";
    };
    for (const auto &row : rows) {
        const t_rect home = {200., 200., 80., 40.};
        // b is put back at its kPatch rectangle before each row, unless an earlier row has freed
        // it.
        if (jpatcher_getboxfromid(p, gensym("b")))
            jbox_set_rect_for_sym(box("b"), gensym("presentation_rect"), &home);
        BoxSizingComponent *h = handle("a", SizingRight);
        ASSERT_NE(h, nullptr) << row.what;
        drag(h, {{117., 0.}}, false); // right edge at 277
        viewFollows(row.what);
        juce::Component::SafePointer<BoxSizingComponent> kept(h);
        row.change();
        if (!kept) // the change laid the handles out anew: the gesture goes on on the new one
            h = handle("a", SizingRight);
        ASSERT_NE(h, nullptr) << row.what;
        h->mouseDrag(at(h, pressX + row.step, pressY));
        EXPECT_DOUBLE_EQ(rect("a").x + rect("a").width, row.right) << row.what;
        viewFollows(row.what);
        h->mouseUp(at(h, pressX + row.step, pressY));
        // Undo returns a to 60 wide for the next row.
        jpatchercontroller_undo(controller());
    }
}

TEST_F(BoxHandlesTest, SnappingKeepsAGrowyBoxsRatioAndANogrowBoxsSize)
{
    present(true);
    reinterpret_cast<t_patcherview *>(v)->snaptoobjects = 1;
    SizingPatcherComponentListener *s = sizingListener();
    ASSERT_NE(s, nullptr);
    // The primary box "a" (right edge 160) is 3 units left of a box at 163: every box in motion
    // gets the same correction, each by its flags.
    t_jbox *wall = nox_test_box_new(p, "testuibox", "@presentation 1 @presentation_rect 163 100 20 20");
    ASSERT_NE(wall, nullptr);
    t_object *zero = &nox_test_box_new(p, "testuiboxflags", "@testflags 32 @presentation 1")->b_ob;
    // A growy box with a width of zero, to check that the ratio rule does not divide by it.
    const t_rect flat = {0., 380., 0., 10.};
    jbox_set_rect_for_sym(zero, gensym("presentation_rect"), &flat);
    t_atom boxes[4];
    atom_setobj(boxes + 0, box("a"));
    atom_setobj(boxes + 1, box("gy"));
    atom_setobj(boxes + 2, box("ng"));
    atom_setobj(boxes + 3, zero);
    s->snapBoxes(c, 4, boxes, box("a"), SizingPatcherComponentListener::RightEdge);
    // a's right edge moves from 160 to the wall at 163, a width correction of 3.
    expect_rect(rect("a"), 100., 100., 63., 30.);
    // gy gets the same +3: 43 wide, and its height follows the ratio, 20 × 43 / 40 = 21.5.
    expect_rect(rect("gy"), 400., 20., 43., 21.5, "growy: the height follows the width");
    expect_rect(rect("ng"), 520., 320., 30., 30., "nogrow: no change of size");
    t_rect z = {0., 0., 0., 0.};
    jbox_get_rect_for_sym(zero, gensym("presentation_rect"), &z);
    EXPECT_TRUE(z.width == 3. && z.height == 10.) << "a growy box of no width grows as a plain one: " << z.width
                                                   << " x " << z.height;
    // snapBoxes was called outside a gesture, so no drag end frees its guides; they are freed
    // here.
    s->freeAlignmentGuides(false);
}

TEST_F(BoxHandlesTest, Readouts)
{
    using L = SizingPatcherComponentListener;
    struct Case {
        juce::String got;
        const char *want;
    } cases[] = {
        {L::sizeReadout(2, false, "x", 3, -4, 10, 20), "\xce\x94w: 3 \xce\x94h: -4"},
        {L::sizeReadout(1, true, "dial", 3, -4, 10, 20), "dial: \xce\x94w: 3 \xce\x94h: -4, w: 10 h: 20"},
        {L::sizeReadout(1, false, "dial", 3, -4, 10, 20), "dial: \xce\x94w: 3, w: 10 h: 20"},
        {L::moveReadout(1, true, "dial", 5, 6, 7, 8), "\xce\x94x: 5 \xce\x94y: 6"},
        {L::moveReadout(2, false, "dial", 5, 6, 7, 8), "dx: 5 dy: 6"},
        {L::moveReadout(1, false, "dial", 5, 6, 7, 8), "dial: dx: 5 dy: 6, x: 7 y: 8"},
    };
    // Both sides are compared as juce strings, with the expected bytes decoded as UTF-8.
    for (const Case &k : cases)
        EXPECT_EQ(k.got, juce::String::fromUTF8(k.want));
}

TEST_F(BoxHandlesTest, WithoutBubblesTheReadoutGoesToTheClueWindowAndIsClearedAtTheEnd)
{
    present(true);
    select({"a"});
    BoxSizingComponent *h = handle("a", SizingRight);
    drag(h, {{12., 0.}}, false);
    EXPECT_STREQ(jclue_getheadline(), "Size Object");
    // The readout holds the class name, the change of 12 and the current size: 60 + 12 = 72 wide,
    // 30 high.
    EXPECT_EQ(juce::String::fromUTF8(jclue_gettext()), juce::String::fromUTF8("pvpaintbox: \xce\x94w: 12, w: 72 h: 30"));
    h->mouseUp(at(h, pressX + 12., pressY));
    EXPECT_STREQ(jclue_getheadline(), "");
}

TEST_F(BoxHandlesTest, EnteringAHandleWritesItsClue)
{
    // A clue table with one jpatcher element, "growbox", is parsed from JSON and read into the
    // clue store.
    t_jsonreader *reader = jsonreader_new();
    t_atom out;
    atom_setobj(&out, nullptr);
    ASSERT_EQ(jsonreader_parse(reader,
                               R"({"clues":[{"class":"jpatcher","elements":[{"id":"growbox","head":"Size or Move","text":"t"}]}]})",
                               &out),
              NOX_ERR_NONE);
    object_free(reader);
    auto *d = static_cast<t_dictionary *>(atom_getobj(&out));
    ASSERT_NE(d, nullptr);
    jclue_readdictionary(d);
    object_free(d);
    present(true);
    select({"a"});
    // Bubbles are turned on for this test only; TearDown restores the saved value.
    g_nox_options.layoutbubbles = 1;
    BoxSizingComponent *h = handle("a", SizingRight);
    // No buttons are held on entering or leaving.
    h->mouseEnter(at(h, 160., 115., {}));
    EXPECT_STREQ(jclue_getheadline(), "Size or Move");
    h->mouseExit(at(h, 200., 115., {}));
    EXPECT_STREQ(jclue_getheadline(), "");
}

// ---- cord handles ----

TEST_F(BoxHandlesTest, CordHandlesSitAtBothEndsOfASelectedCord)
{
    using H = PatchlineHandleComponent;
    struct Offset {
        double length, offset;
    } offsets[] = {{10., -5.}, {0., -5.}, {22., 1.}, {23., 1.5}, {24., 2.}, {300., 2.}};
    // A length of 0 or 10 gives -5, which the next test treats as handles set upright on the end
    // points. From 22 to 24 the offset rises by 0.5 per unit to 2, the same as at 300.
    for (const Offset &k : offsets)
        EXPECT_DOUBLE_EQ(H::offsetForLength(k.length), k.offset) << k.length;
}

TEST_F(BoxHandlesTest, ASelectedCordGetsAStartAndAnEndHandle)
{
    // The default patcher and view are freed and replaced by ones with cords; TearDown frees the
    // new ones.
    object_free(v);
    object_free(p);
    // A long cord and a short one (the boxes 12 units apart vertically).
    p = nox_test_patcher_fromjson(R"({"patcher":{"rect":[0,0,600,400],"boxes":[
      {"box":{"noxclass":"testcordbox","id":"s","patching_rect":[100,100,60,20]}},
      {"box":{"noxclass":"testcordbox","id":"d","patching_rect":[100,200,60,20]}},
      {"box":{"noxclass":"testcordbox","id":"e","patching_rect":[100,232,60,20]}}],
     "lines":[{"patchline":{"source":["s",0],"destination":["d",0]}},
              {"patchline":{"source":["d",0],"destination":["e",0]}}]}})");
    ASSERT_NE(p, nullptr);
    v = make_view(p);
    c = canvas(v);
    c->setBounds(0, 0, 600, 400);
    ASSERT_EQ(c->getPatchlineComponents().size(), 2u);
    for (PatchlineComponent *lc : c->getPatchlineComponents()) {
        t_atom a;
        atom_setobj(&a, lc->getObject());
        c->setSelectedLines(1, &a);
        // Handles are made only when doUpdatePatchlineHandleComponents runs, so it is called after
        // each change of selection.
        c->doUpdatePatchlineHandleComponents();
        std::vector<PatchlineHandleComponent *> hs;
        PatcherLayerComponent *overlay = c->getLayer(PatcherComponent::Overlay);
        for (int i = 0; i < overlay->getNumChildComponents(); i++)
            if (auto *h = dynamic_cast<PatchlineHandleComponent *>(overlay->getChildComponent(i)))
                hs.push_back(h);
        ASSERT_EQ(hs.size(), 2u) << "the handles of the one selected cord";
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(lc->getObject(), gensym("allpoints"), &ac, &av);
        sysmem_freeptr(av);
        EXPECT_EQ(hs[0]->getPointIndex(), 0);
        // allpoints holds x, y pairs, so ac / 2 points; the end handle takes the last index.
        EXPECT_EQ(hs[1]->getPointIndex(), ac / 2 - 1);
        EXPECT_EQ(hs[0]->getBox(), jpatchline_get_box1(lc->getObject()));
        EXPECT_EQ(hs[1]->getIndex(), jpatchline_get_inletnum(lc->getObject()));
        double x = 0., y = 0., w = 0., h = 0.;
        for (PatchlineHandleComponent *hc : hs)
            hc->getBoundsCanvasRelative(x, y, w, h);
        EXPECT_EQ(hs[0]->getFillColour(), juce::Colour(144, 238, 144).withAlpha(0.3f));
        EXPECT_EQ(hs[0]->getStrokeColour(), juce::Colour(0, 100, 0));
        EXPECT_EQ(hs[1]->getFillColour(), juce::Colour(255, 0, 0).withAlpha(0.3f));
        EXPECT_EQ(hs[1]->getStrokeColour(), juce::Colour(139, 0, 0));
        auto *path = static_cast<t_jpath *>(jpatchline_getpath(reinterpret_cast<t_jpatchline *>(lc->getObject())));
        ASSERT_NE(path, nullptr);
        const double L = jgraphics_path_getlength(path), o = PatchlineHandleComponent::offsetForLength(L);
        double sx = 0., sy = 0., ex = 0., ey = 0.;
        if (o >= 0.) {
            // Along the cord: the start handle from o to o + 10, the end handle ending o before the end.
            jgraphics_path_getpointalongpath(path, o, &sx, &sy);
            jgraphics_path_getpointalongpath(path, L - o, &ex, &ey);
            EXPECT_NEAR(hs[0]->getTail().x, sx, 1e-3);
            EXPECT_NEAR(hs[0]->getTail().y, sy, 1e-3);
            EXPECT_NEAR(hs[1]->getTip().x, ex, 1e-3);
            EXPECT_NEAR(hs[1]->getTip().y, ey, 1e-3);
        } else {
            // Upright on the end points.
            jgraphics_path_getpointalongpath(path, 0., &sx, &sy);
            jgraphics_path_getpointalongpath(path, L, &ex, &ey);
            EXPECT_NEAR(hs[0]->getTail().y, sy + o, 1e-3);
            EXPECT_NEAR(hs[0]->getTip().y, sy + o + 10., 1e-3);
            EXPECT_NEAR(hs[0]->getTail().x, sx, 1e-3);
            EXPECT_NEAR(hs[1]->getTip().y, ey - o, 1e-3);
            EXPECT_NEAR(hs[1]->getTail().y, ey - o - 10., 1e-3);
        }
        // Each handle is 10 long, with its centre halfway, 5 from the tail.
        EXPECT_NEAR(hs[0]->getTail().getDistanceFrom(hs[0]->getTip()), 10.f, 1e-3);
        EXPECT_NEAR(hs[0]->getCentre().getDistanceFrom(hs[0]->getTail()), 5.f, 1e-3);
        // The mouse on a handle makes it current; the cord search answers its cord meanwhile.
        c->setPatchlineHandleComponent(hs[1]);
        EXPECT_EQ(c->getPatchLineAt({0, 0}, nullptr), lc);
        c->setPatchlineHandleComponent(nullptr);
        EXPECT_EQ(c->getCurrentPatchlineHandle(), nullptr);
    }
    // Deselected: the handles go at the next update; a cord view that goes first leaves its
    // handle detached.
    c->setSelectedLines(0, nullptr);
    // Removing the handles also waits for this update, hence the second explicit call.
    c->doUpdatePatchlineHandleComponents();
    int left = 0;
    PatcherLayerComponent *overlay = c->getLayer(PatcherComponent::Overlay);
    for (int i = 0; i < overlay->getNumChildComponents(); i++)
        left += dynamic_cast<PatchlineHandleComponent *>(overlay->getChildComponent(i)) != nullptr;
    EXPECT_EQ(left, 0);
}

} // namespace box_handles_test
