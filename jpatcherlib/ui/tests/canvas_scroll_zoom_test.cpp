// The canvas's scrolling and zoom without a display: zoom snapping, refusal and range, the centre
// a zoom keeps, animated scrolls on a clock the test drives, keeping the view inside the content,
// scrolling a rectangle or the selection into view, the wheel's multiplier, scrolling while a
// handle is dragged outside the view, snapshots (one against its reference picture), tinges, and
// showing a canvas rectangle through the view's `visiblecanvasrect`.
#include <cmath>
#include <limits>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/ui/tests/scroll_zoom_scene.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace scrollzoomtest {

// ---- a box that records whether its view was selected while it painted ("pvselpaintbox") ----
long s_paintedSelected = 0;
// Counters for the two kinds of paint, reset by the test that reads them.
long s_paintedPlain = 0;

// Counts the paint as selected when the view's canvas has a box view for this box and that box
// view has PROP_SELECTED set; no canvas or no box view counts as plain. Either way it then paints
// as the plain paint box does.
void *selpaintbox_paint(PaintBox *x, t_object *view)
{
    PatcherComponent *c = pv(view)->canvas;
    BoxComponent *bc = c ? c->boxComponentFromBox(&x->box.b_ob) : nullptr;
    if (bc && static_cast<bool>(bc->getProperties()[PatcherComponent::PROP_SELECTED]))
        s_paintedSelected++;
    else
        s_paintedPlain++;
    return paintbox_paint(x, view);
}

// The static flag registers the class once per process, although SetUp calls this for every test.
void selpaintbox_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = paintbox_class_new("pvselpaintbox");
    class_addmethod(c, M(selpaintbox_paint), "paint", atomtype_private, 0);
    class_register(_sym_box, c);
}

// ---- a holder whose window paints the background itself ("pvpaintingholder") ----
struct PaintingHolder {
    // The object header comes first so the allocator's object can be read as a PaintingHolder.
    t_object ob;
};
// Allocates an instance of the class found by name in the nobox namespace.
void *paintingholder_new(t_symbol *, long, t_atom *) { return object_alloc(class_findbyname(_sym_nobox, S("pvpaintingholder"))); }
// Answers the "paintsbackground" query with a non-null value, so views held by this class count as
// having a window that paints the background.
void *paintingholder_paintsbackground(PaintingHolder *) { return reinterpret_cast<void *>(1); }
void paintingholder_initclass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = class_new("pvpaintingholder", M(paintingholder_new), nullptr, sizeof(PaintingHolder), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(c, M(paintingholder_paintsbackground), "paintsbackground", atomtype_private, 0);
    class_register(_sym_nobox, c);
}

// The clock animated scrolls read.
juce::uint32 s_now = 1000;
juce::uint32 test_clock() { return s_now; }

class CanvasScrollZoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        patcherview_initclass();
        paintbox_initclass();
        selpaintbox_initclass();
        paintingholder_initclass();
        holder_initclass();
        jbox_layer_images_init();
        jbox_painters_init();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        // The clock is installed and s_now reset to 1000 in each test, so animations start from
        // the same time.
        PatcherViewport::setClock(test_clock);
        s_now = 1000;
    }
    void TearDown() override
    {
        // The clock and the wheel's multiplier go back to their defaults, and every view is freed
        // before the patcher.
        PatcherViewport::setClock(nullptr);
        jgraphics_setscrollmultiplier(1.f);
        for (t_object *v : views)
            object_free(v);
        object_free(p);
        EXPECT_EQ(patcherview_instancecount(), 0);
    }
    // A view whose canvas is w x h.
    t_object *view(int w = 400, int h = 300, const char *holderclass = "")
    {
        t_object *v = make_view(p, holderclass);
        views.push_back(v);
        canvas(v)->setBounds(0, 0, w, h);
        return v;
    }
    // A view with one box far out, so that there is room to scroll, its bounds worked out.
    t_object *scrolling_view(const char *farBox, int w, int h)
    {
        t_object *v = view(w, h);
        box(farBox);
        canvas(v)->doUpdateBounds();
        return v;
    }
    // rect is "x y width height" in canvas units; the box goes straight into the test patcher.
    t_object *box(const char *rect, const char *cls = "pvpaintbox")
    {
        return newobject_sprintf(&p->p_ob, "@noxclass %s @patching_rect %s", cls, rect);
    }
    // Sets the view's selection to the one box through the attribute, as any client would.
    static void select(t_object *v, t_object *b)
    {
        t_atom a;
        atom_setobj(&a, b);
        object_attr_setvalueof(v, S("selectedboxes"), 1, &a);
    }
    // Reads through PatcherViewport, which during an animation reports the target;
    // juce::Viewport's own reading gives the position actually shown.
    static juce::Point<int> position(PatcherComponent *c)
    {
        return {c->getViewport()->getViewPositionX(), c->getViewport()->getViewPositionY()};
    }
    // The canvas point at the view's top-left.
    static juce::Point<double> topLeft(PatcherComponent *c)
    {
        double x = 0., y = 0.;
        c->componentPositionToCanvas(c->getContentComponent(), c->getViewport()->getViewPositionX(),
                                     c->getViewport()->getViewPositionY(), x, y);
        return {x, y};
    }
    t_jpatcher *p = nullptr;
    std::vector<t_object *> views;
};

// ---- zoom ----

TEST_F(CanvasScrollZoomTest, ZoomSnapsNearOneRefusesWhatCannotScaleAndKeepsToItsRange)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // from is set on the controller directly, so each case starts from a known zoom whatever
        // the one before left.
        double from;  // set on the zoom controller first
        double asked; // through the view's attribute
        double want;
        bool accepted;
    } cases[] = {
        {1.5, 0.995, 1., true},
        {1.5, 1.009, 1., true},
        {1.5, 0.989, 0.989, true},
        {1.0005, 1., 1.0005, true}, // already within a thousandth: nothing happens
        {1.5, 2., 2., true},
        {1.5, 0., 1.5, false},
        {1.5, -1., 1.5, false},
        {1.5, std::nan(""), 1.5, false},
        {1.5, inf, 1.5, false},
        {1.5, -inf, 1.5, false},
        {1.5, 1e9, ZoomController::kMaxZoom, true},
        {1.5, 1e-9, ZoomController::kMinZoom, true},
    };
    t_object *v = view();
    PatcherComponent *c = canvas(v);
    for (const Case &k : cases) {
        c->getZoomController()->ZoomTo(k.from);
        ASSERT_EQ(c->getZoomFactor(), k.from);
        // The view's attribute path, which reports refusal through its error code.
        const t_noxerr err = object_attr_setfloat(v, S("zoomfactor"), k.asked);
        EXPECT_EQ(err == NOX_ERR_NONE, k.accepted) << k.asked;
        EXPECT_EQ(patcherview_get_zoomfactor(v), k.want) << "asked " << k.asked << " at " << k.from;
        // The canvas's own entry point refuses the same factors.
        c->getZoomController()->ZoomTo(k.from);
        // The same factors again through the canvas's own entry point, which returns no error;
        // only the resulting zoom is checked.
        c->ZoomTo(k.asked);
        EXPECT_EQ(c->getZoomFactor(), k.want) << "ZoomTo " << k.asked;
    }
    // The controller alone keeps a usable transform too.
    c->getZoomController()->ZoomTo(1.5);
    // Even the controller alone ignores bad factors, so its transform and the inverse below stay
    // finite.
    for (double bad : {0., -2., std::nan(""), inf}) {
        c->getZoomController()->ZoomTo(bad);
        EXPECT_EQ(c->getZoomFactor(), 1.5) << bad;
    }
    const juce::AffineTransform &inv = c->getZoomController()->getInverseTransform();
    EXPECT_TRUE(std::isfinite(inv.mat00) && std::isfinite(inv.mat11));
}

TEST_F(CanvasScrollZoomTest, ZoomKeepsTheSelectedBoxOrTheViewsCentreInTheMiddle)
{
    t_object *v = view(400, 300);
    PatcherComponent *c = canvas(v);
    // This box's centre is canvas (620, 520).
    t_object *b = box("600 500 40 40");
    // This box's far corner at (1420, 1120) makes the content at zoom 2 large enough to centre the
    // selected box in both directions.
    box("1400 1100 20 20"); // room to scroll in both directions at zoom 2
    c->doUpdateBounds();
    PatcherViewport *vp = c->getViewport();
    // Where a canvas point shows in the viewport: its content position less the scroll position.
    const auto middleOf = [&](double cx, double cy) {
        int x = 0, y = 0;
        c->canvasToComponentPosition(c->getContentComponent(), cx, cy, x, y);
        return juce::Point<int>(x - vp->getViewPositionX(), y - vp->getViewPositionY());
    };
    const juce::Point<int> middle(vp->getMaximumVisibleWidth() / 2, vp->getMaximumVisibleHeight() / 2);

    select(v, b);
    c->ZoomTo(2.);
    EXPECT_EQ(c->getZoomFactor(), 2.);
    EXPECT_LE(middleOf(620., 520.).getDistanceFrom(middle), 1) << "the selected box's centre";
    EXPECT_EQ(c->boxselectcount(), 1) << "the selection stays";

    // Without a selection the canvas point in the middle of the view stays there.
    object_attr_setvalueof(v, S("selectedboxes"), 0, nullptr);
    vp->setViewPosition(300, 200);
    double cx = 0., cy = 0.;
    // The canvas point in the middle of the view before the zoom, read at the scroll (300, 200)
    // set just above.
    c->componentPositionToCanvas(c->getContentComponent(), 300 + middle.x, 200 + middle.y, cx, cy);
    c->ZoomTo(3.);
    // A tolerance of 2 pixels allows for rounding at zoom 3.
    EXPECT_LE(middleOf(cx, cy).getDistanceFrom(middle), 2);

    // A selection near the origin cannot be centred: the view stays inside the content.
    t_object *corner = box("5 5 10 10");
    select(v, corner);
    // Centring (10, 10) would need a negative scroll, so the view stays at (0, 0).
    c->ZoomTo(1.5);
    EXPECT_EQ(position(c), juce::Point<int>(0, 0));
}

TEST_F(CanvasScrollZoomTest, ZoomDropsEveryBoxViewsLayersAndRepaintsTheCanvas)
{
    t_object *v = view(300, 200);
    PatcherComponent *c = canvas(v);
    box("10 10 50 30 @testflags 65536");
    box("80 40 50 30 @testflags 65536");
    juce::Image picture(juce::Image::ARGB, 300, 200, true);
    auto paint = [&] {
        juce::Graphics g(picture);
        c->paintEntireComponent(g, true);
    };
    // The first paint makes each box view's layers; the second must reuse them, which the
    // assertion just after checks.
    paint();
    std::vector<long> before;
    for (BoxComponent *bc : c->getBoxComponents())
        before.push_back(bc->getBackgroundLayerDraws());
    paint();
    for (size_t i = 0; i < before.size(); i++)
        ASSERT_EQ(c->getBoxComponents()[i]->getBackgroundLayerDraws(), before[i]) << "warm layers are reused";
    const long repaints = c->getCanvasRepaints();
    c->ZoomTo(2.);
    EXPECT_GT(c->getCanvasRepaints(), repaints);
    // The zoom kept the view's middle, so the scroll is reset with no animation to bring the boxes
    // into the picture.
    c->getViewport()->setViewPosition(0, 0, 0); // the zoom kept the view's middle: back to the boxes
    picture.clear(picture.getBounds());
    paint();
    // Each box view draws its background layer exactly once again at the new zoom.
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(c->getBoxComponents()[i]->getBackgroundLayerDraws(), before[i] + 1) << "box " << i;
    // The layers made again at zoom 2 cover the box's pixels at zoom 2, no more: the right border
    // (canvas x 58 to 60) is drawn there and nothing right of the box.
    auto at = [&](double cx, double cy) {
        int x = 0, y = 0;
        c->canvasToComponentPosition(c, cx, cy, x, y);
        return picture.getPixelAt(x, y);
    };
    EXPECT_GT(at(59., 25.).getRed(), 150) << "the right border";
    EXPECT_LT(at(59., 25.).getGreen(), 60);
    // 62 and 70 both lie right of the box, which ends at 60, so they must show the same background
    // pixel.
    EXPECT_EQ(at(62., 25.), at(70., 25.)) << "right of the box: the background";
    EXPECT_GT(at(35., 25.).getGreen(), 100) << "the fill";
}

// A zoom there and back (a picture at zoom 2 of a view shown at zoom 1) draws no layer again at
// either zoom, and the pictures are the ones fresh layers give; a change of the box while the
// other zoom's layers are aside redraws them when that zoom comes back. Box views with and without
// a picture of their own painting ("useimagebuffer") keep their layers the same way.
TEST_F(CanvasScrollZoomTest, ZoomKeepsTheLayersOfTheZoomItLeftUntilTheBoxChanges)
{
    t_object *v = view(300, 200);
    PatcherComponent *c = canvas(v);
    // An exact, pixel-by-pixel comparison: any change in a layer would show here.
    auto same = [](const juce::Image &a, const juce::Image &b) {
        for (int y = 0; y < a.getHeight(); y++)
            for (int x = 0; x < a.getWidth(); x++)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "a picture of its own" : "no picture of its own");
        // Each pass starts at zoom 1 with fresh boxes, the previous pass's boxes having been freed
        // at its end.
        c->ZoomTo(1.);
        t_object *b0 = box("10 10 50 30 @testflags 65536");
        t_object *b1 = box("80 40 50 30 @testflags 65536");
        for (t_object *b : {b0, b1}) {
            // Both the box's own flag and its view are set, and the assertion checks that the
            // view's cached image matches the setting.
            reinterpret_cast<t_jbox *>(b)->b_useimagebuffer = static_cast<char>(buffered);
            c->boxComponentFromBox(b)->setUseImageBuffer(buffered);
            ASSERT_EQ(c->boxComponentFromBox(b)->getCachedComponentImage() != nullptr, buffered);
        }
        auto draws = [&] {
            return std::vector<long>{c->boxComponentFromBox(b0)->getBackgroundLayerDraws(),
                                     c->boxComponentFromBox(b1)->getBackgroundLayerDraws()};
        };
        auto picture = [&] {
            // Each picture is taken with the scroll at (0, 0), since a zoom keeps the view's
            // middle and would move the boxes away.
            c->getViewport()->setViewPosition(0, 0, 0);
            juce::Image image(juce::Image::ARGB, 300, 200, true);
            juce::Graphics g(image);
            c->paintEntireComponent(g, true);
            return image;
        };
        auto fillAt = [&](const juce::Image &image) {
            int x = 0, y = 0;
            // Canvas (35, 25) lies inside box b0, which spans 10 to 60 across and 10 to 40 down.
            c->canvasToComponentPosition(c, 35., 25., x, y);
            return image.getPixelAt(x, y);
        };
        const juce::Image at1 = picture();
        c->ZoomTo(2.);
        const juce::Image at2 = picture();
        const std::vector<long> drawn = draws();
        // The return to zoom 1 after zoom 2 must reuse zoom 1's layers, and the check just below
        // requires no extra draws.
        c->ZoomTo(1.);
        EXPECT_TRUE(same(picture(), at1)) << "zoom 1's layers came back";
        c->ZoomTo(2.);
        EXPECT_TRUE(same(picture(), at2)) << "zoom 2's layers came back";
        EXPECT_EQ(draws(), drawn) << "no layer drawn again";

        // A third zoom takes the place of the one kept: zoom 1's layers are drawn again after it.
        c->ZoomTo(1.5);
        picture();
        c->ZoomTo(1.);
        picture();
        EXPECT_EQ(draws(), (std::vector<long>{drawn[0] + 2, drawn[1] + 2}));

        // The box's fill changes at zoom 1 and its view is asked to paint again (what the patcher's
        // redraw queue does for a box that redraws): its zoom-1.5 layers and picture aside go.
        reinterpret_cast<PaintBox *>(b0)->fill = {1., 0., 0., 1.};
        c->boxComponentFromBox(b0)->repaint();
        const juce::Colour red1 = fillAt(picture());
        EXPECT_GT(red1.getRed(), 200);
        // Back at zoom 1.5, whose layers were set aside before the change, the picture must show
        // the new red fill and not the old layer.
        c->ZoomTo(1.5);
        const juce::Colour red15 = fillAt(picture());
        EXPECT_GT(red15.getRed(), 200);
        EXPECT_LT(red15.getGreen(), 60) << "the zoom-1.5 layer shows the new fill";
        // The boxes are freed so the next pass starts without them.
        object_free(b0);
        object_free(b1);
    }
}

TEST_F(CanvasScrollZoomTest, ZoomRoundingSendsHalvesUpAndHoldsToAnInt)
{
    // The rounding every layout makes: nearest, halves up (a bias of 1.5e-8), then held to an int.
    auto reference = [](double v) {
        // std::nearbyint in the default rounding mode rounds halves to even; the 1.5e-8 bias
        // pushes exact halves up first: 2.5 becomes 3, -0.5 becomes 0 and -2.5 becomes -2, while
        // 0.49999998 + 1.5e-8 is still under a half and gives 0.
        const double r = std::nearbyint(v + 1.5e-8);
        // NaN fails both comparisons and gives 0; anything at or beyond the int range is held to
        // INT_MAX or INT_MIN, written as -2147483647 - 1 so that no literal overflows.
        if (!(r > -2147483648.0 && r < 2147483647.0))
            return r > 0 ? 2147483647 : (r < 0 ? -2147483647 - 1 : 0);
        return static_cast<int>(r);
    };
    // At 2^52 and above a double has no fraction bits, so the bias is lost there; those values
    // test that the rounding still gives the reference answer.
    constexpr double two52 = 4503599627370496.0;
    const double values[] = {0.,    0.5,         1.5,         2.5,          -0.5,         -1.5,
                             -2.5,  0.49999998,  0.4999999,   -0.50000002,  3.7,          -3.7,
                             1e6 + 0.5, -1e6 - 0.5, 2147483646.5, 2147483647.5, -2147483648.5, 3e9,
                             -3e9,  two52 - 0.5, two52,       two52 * 4.,   -two52 + 0.5, -two52 * 4.,
                             1e300, -1e300,      std::nan(""), std::numeric_limits<double>::infinity()};
    for (double v : values)
        EXPECT_EQ(zoom_round(v), reference(v)) << v;
    EXPECT_EQ(zoom_round(0.5), 1);
    EXPECT_EQ(zoom_round(-0.5), 0);
    EXPECT_EQ(zoom_round(2.5), 3);
}

TEST_F(CanvasScrollZoomTest, TheBoundsRuleSpansTheBoxesShownAsTheModelDoes)
{
    // The canvas reads the span through its box views when they stand for every box: after each
    // change below, the world's corner and the content's far edges follow the model's own span.
    t_object *v = view(300, 200);
    PatcherComponent *c = canvas(v);
    t_object *left = box("-120 -80 30 30");
    box("500 400 40 40");
    t_object *mid = box("100 -10 20 20");
    auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        // The canvas is told the model changed before its bounds are worked out, so each check
        // reads the new span.
        c->modelChanged();
        c->doUpdateBounds();
        t_rect s = {0., 0., 0., 0.};
        jpatcher_boxspan(p, v, 0, nullptr, &s);
        juce::Component *w = c->getWorldComponent();
        // The world's corner moves left by how far the span reaches below zero: a leftmost box at
        // x -120 puts the world at -kWorldOrigin + 120; a span starting at or right of 0 leaves it
        // at -kWorldOrigin.
        EXPECT_EQ(w->getX(), -ZoomController::kWorldOrigin - static_cast<int>(std::min(0., s.x)));
        EXPECT_EQ(w->getY(), -ZoomController::kWorldOrigin - static_cast<int>(std::min(0., s.y)));
        int rx = 0, by = 0;
        c->canvasToComponentPosition(c->getContentComponent(), s.x + s.width, s.y + s.height, rx, by);
        // The content must reach the span's right and bottom edges in content pixels.
        EXPECT_GE(c->getContentComponent()->getWidth(), rx);
        EXPECT_GE(c->getContentComponent()->getHeight(), by);
    };
    check("three boxes");
    // A hidden box is expected to leave the span, just as the model's own span leaves it out.
    object_attr_setlong(left, S("hidden"), 1);
    check("the leftmost hidden");
    object_attr_setlong(left, S("hidden"), 0);
    check("shown again");
    object_free(left);
    check("the leftmost gone");
    box("-300 20 10 10");
    check("a new leftmost");
    // In presentation only the one box in presentation counts, so the span shrinks to that box.
    object_attr_setlong(mid, S("presentation"), 1);
    object_attr_setlong(v, S("presentation"), 1);
    check("in presentation, one box in it");
    object_attr_setlong(v, S("presentation"), 0);
    check("back in patching");
}

// ---- scrolling ----

TEST_F(CanvasScrollZoomTest, AnAnimatedScrollStepsEvery33msAndEndsOnItsTarget)
{
    t_object *v = scrolling_view("2000 1500 20 20", 400, 300);
    PatcherComponent *c = canvas(v);
    PatcherViewport *vp = c->getViewport();
    ASSERT_EQ(position(c), juce::Point<int>(0, 0));

    // The third argument is the animation's time in milliseconds; stepping 33 ms at a time
    // (kTimerInterval), 200 ms takes about six ticks.
    vp->setViewPosition(600, 450, 200);
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(position(c), juce::Point<int>(600, 450)) << "readings see the target";
    int steps = 0;
    std::vector<int> xs;
    // At most 50 ticks, so an animation that never ends fails the checks below instead of hanging.
    while (vp->isAnimating() && steps < 50) {
        // The clock is moved on before each tick, because the animation reads the time from
        // test_clock and no message loop runs.
        s_now += PatcherViewport::kTimerInterval;
        vp->timerCallback();
        // The toolkit's own position, the one shown, not the target that PatcherViewport reports.
        xs.push_back(vp->juce::Viewport::getViewPositionX());
        steps++;
    }
    EXPECT_GE(steps, 5);
    EXPECT_LE(steps, 7);
    EXPECT_FALSE(vp->isTimerRunning());
    EXPECT_EQ(vp->juce::Viewport::getViewPosition(), juce::Point<int>(600, 450)) << "exactly on the target";
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_GT(xs.front(), 0);
    EXPECT_LT(xs.front(), 600) << "the first step is part of the way";

    // A plain scroll during an animation only moves its target, and everything reads the target.
    vp->setViewPosition(0, 0, 200);
    s_now += 33;
    vp->timerCallback();
    // A scroll without a time changes only the running animation's target, so the animation goes
    // on towards (300, 200).
    vp->setViewPosition(300, 200);
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(position(c), juce::Point<int>(300, 200));
    EXPECT_EQ(topLeft(c), juce::Point<double>(300., 200.)) << "the bounds rule keeps the target";
    // Working out the bounds again during the animation must keep the target.
    c->doUpdateBounds();
    EXPECT_EQ(position(c), juce::Point<int>(300, 200));
    while (vp->isAnimating()) {
        s_now += 33;
        vp->timerCallback();
    }
    EXPECT_EQ(vp->juce::Viewport::getViewPosition(), juce::Point<int>(300, 200));

    // An animated "scrollto" runs over the preference's time; a jump stops it.
    const t_pt to = {100., 80.};
    c->scrollViewportTo(&to, true);
    EXPECT_TRUE(vp->isAnimating());
    // A time of 0 jumps to the point and ends the animation.
    vp->setViewPosition(10, 20, 0);
    EXPECT_FALSE(vp->isAnimating());
    EXPECT_EQ(vp->juce::Viewport::getViewPosition(), juce::Point<int>(10, 20));
}

TEST_F(CanvasScrollZoomTest, KeepInsideClampsThePositionAndOffLeavesAnyPosition)
{
    t_object *v = scrolling_view("900 700 20 20", 400, 300);
    PatcherComponent *c = canvas(v);
    PatcherViewport *vp = c->getViewport();
    const int maxX = c->getContentComponent()->getWidth() - vp->getMaximumVisibleWidth();
    // The toolkit viewport keeps its own position inside the content; an animation's target is
    // where a position outside can be asked for.
    vp->setViewPosition(-40, 5000, 1000);
    vp->constrainVisibleArea();
    EXPECT_EQ(vp->getViewPositionX(), 0);
    EXPECT_EQ(vp->getViewPositionY(), c->getContentComponent()->getHeight() - vp->getMaximumVisibleHeight());
    // With the constraint off, positions on either side of the content are kept as asked.
    vp->setConstrainViewPosition(false);
    vp->setViewPosition(-40, -30, 1000);
    vp->constrainVisibleArea();
    EXPECT_EQ(position(c), juce::Point<int>(-40, -30));
    vp->setViewPosition(maxX + 500, 10, 1000);
    vp->constrainVisibleArea();
    EXPECT_EQ(position(c), juce::Point<int>(maxX + 500, 10));
    // A jump with no time ends the last running animation before the test ends.
    vp->setViewPosition(0, 0, 0);
}

TEST_F(CanvasScrollZoomTest, ScrollingToShowARectangleMovesTheLeastThatShowsIt)
{
    t_object *v = scrolling_view("1800 1400 20 20", 400, 300);
    PatcherComponent *c = canvas(v);
    PatcherViewport *vp = c->getViewport();
    // The visible area, which the expected corners below depend on.
    const int w = vp->getMaximumVisibleWidth(), h = vp->getMaximumVisibleHeight();
    struct Case {
        const char *what;
        juce::Point<int> from;
        t_rect r;
        juce::Point<double> want; // the canvas point at the top-left afterwards
    } cases[] = {
        {"already in view", {500, 400}, {550., 450., 50., 40.}, {500., 400.}},
        {"before the view", {500, 400}, {300., 250., 50., 40.}, {300., 250.}},
        {"after the view", {500, 400}, {1000., 900., 50., 40.}, {1050. - w, 940. - h}},
        {"left and below", {500, 400}, {450., 800., 20., 30.}, {450., 830. - h}},
        {"larger than the view shows its start", {500, 400}, {100., 100., 2000., 2000.}, {100., 100.}},
    };
    for (const Case &k : cases) {
        vp->setViewPosition(k.from.x, k.from.y, 0);
        c->scrollViewportToShow(&k.r, false);
        EXPECT_EQ(topLeft(c), k.want) << k.what;
    }
    // Animated: the same target, reached over the animation.
    vp->setViewPosition(500, 400, 0);
    const t_rect far = {1000., 900., 50., 40.};
    c->scrollViewportToShow(&far, true);
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(topLeft(c), juce::Point<double>(1050. - w, 940. - h));
    vp->setViewPosition(0, 0, 0);
    // With no rectangle, nothing moves.
    c->scrollViewportToShow(nullptr, false);
    EXPECT_EQ(position(c), juce::Point<int>(0, 0));
}

TEST_F(CanvasScrollZoomTest, TheSelectionIsScrolledIntoViewAndNothingMovesWithoutOne)
{
    t_object *v = view(400, 300);
    PatcherComponent *c = canvas(v);
    t_object *a = box("900 700 40 30");
    t_object *b = box("1000 760 40 30");
    c->doUpdateBounds();
    PatcherViewport *vp = c->getViewport();
    // With no selection, nothing moves.
    c->scrollSelectedObjectsIntoView(false);
    EXPECT_EQ(position(c), juce::Point<int>(0, 0));
    t_atom sel[2];
    atom_setobj(sel, a);
    atom_setobj(sel + 1, b);
    object_attr_setvalueof(v, S("selectedboxes"), 2, sel);
    c->scrollSelectedObjectsIntoView(false);
    const auto tl = topLeft(c);
    // The span of both boxes ends at 1000 + 40 = 1040 across and 760 + 30 = 790 down, and that
    // corner goes to the view's bottom-right.
    EXPECT_EQ(tl.x, 1040. - vp->getMaximumVisibleWidth()) << "the span's right edge at the view's right";
    EXPECT_EQ(tl.y, 790. - vp->getMaximumVisibleHeight());
}

TEST_F(CanvasScrollZoomTest, TheWheelScrollsTimesTheScrollMultiplier)
{
    t_object *v = scrolling_view("2000 3000 20 20", 400, 300);
    PatcherComponent *c = canvas(v);
    PatcherViewport *vp = c->getViewport();
    auto wheelStep = [&](float multiplier) {
        jgraphics_setscrollmultiplier(multiplier);
        // Each wheel step starts at scroll (0, 1000) with no animation, so the steps can be
        // compared.
        vp->setViewPosition(0, 1000, 0);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        juce::MouseEvent e(source, {100.f, 100.f}, juce::ModifierKeys(), 0, 0, 0, 0, 0, vp, vp, now, {100.f, 100.f}, now,
                           0, false);
        juce::MouseWheelDetails wheel = {};
        wheel.deltaY = -0.25f; // 56 pixels down at the toolkit's 16-pixel single step
        vp->mouseWheelMove(e, wheel);
        return vp->getViewPositionY() - 1000;
    };
    const int one = wheelStep(1.f);
    EXPECT_GT(one, 0);
    // 2.5 times the step, in whole pixels.
    EXPECT_EQ(wheelStep(2.5f), one * 5 / 2);
    EXPECT_EQ(wheelStep(-1.f), -one) << "a negative multiplier turns the direction";
    // An infinite multiplier gives the same step as a multiplier of 1.
    EXPECT_EQ(wheelStep(std::numeric_limits<float>::infinity()), one) << "left as the toolkit makes it";
    // A huge finite multiplier is held, so the step stays bounded.
    EXPECT_LE(wheelStep(1e30f), 2000) << "held to 100 times";
}

TEST_F(CanvasScrollZoomTest, DraggingOutsideTheViewScrollsAFifthOfTheOvershootUpTo100EitherWay)
{
    t_object *v = scrolling_view("3000 2500 20 20", 400, 300);
    PatcherComponent *c = canvas(v);
    PatcherViewport *vp = c->getViewport();
    const int w = vp->getMaximumVisibleWidth(), h = vp->getMaximumVisibleHeight();
    const int maxX = c->getContentComponent()->getWidth() - w;
    const int maxY = c->getContentComponent()->getHeight() - h;
    struct Case {
        const char *what;
        juce::Point<int> from;
        // Mouse points are in viewport pixels, so negative values and values beyond w or h are
        // outside the view.
        juce::Point<int> mouse; // relative to the viewport
        juce::Point<int> want;
    } cases[] = {
        {"inside", {500, 400}, {200, 150}, {500, 400}},
        {"1000 left", {500, 400}, {-1000, 150}, {400, 400}},
        {"1000 left near the start", {50, 400}, {-1000, 150}, {0, 400}},
        {"1000 right", {500, 400}, {w + 1000, 150}, {600, 400}},
        {"1000 right near the end", {maxX - 30, 400}, {w + 1000, 150}, {maxX, 400}},
        {"20 right", {500, 400}, {w + 20, 150}, {504, 400}},
        {"20 left", {500, 400}, {-20, 150}, {496, 400}},
        {"1000 up and 20 down", {500, 400}, {200, -1000}, {500, 300}},
        {"below", {500, maxY - 2}, {200, h + 600}, {500, maxY}},
        {"on the edge", {500, 400}, {0, 150}, {500, 400}},
    };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    for (const Case &k : cases) {
        vp->setViewPosition(k.from.x, k.from.y, 0);
        ASSERT_EQ(position(c), k.from) << k.what;
        const juce::Point<float> at = k.mouse.toFloat();
        // A left-button event with the dragging flag set, as a drag outside the view would send
        // it.
        juce::MouseEvent e(source, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0, 0, vp, vp,
                           now, at, now, 1, true);
        c->handleDragAutoScroll(e);
        EXPECT_EQ(position(c), k.want) << k.what;
    }
    // An interval of 0 stops the toolkit's drag auto-repeat, should any drag above have started
    // it.
    juce::Component::beginDragAutoRepeat(0);
}

// ---- snapshots ----

TEST_F(CanvasScrollZoomTest, ASnapshotDrawsNoSelectionAndKeepsIt)
{
    t_object *v = view(300, 200);
    PatcherComponent *c = canvas(v);
    t_object *a = box("20 20 60 40", "pvselpaintbox");
    t_object *b = box("120 60 60 40", "pvselpaintbox");
    t_atom sel[2];
    // The selection is set in the order b, a, so that the check below can tell whether the
    // snapshot kept its order.
    atom_setobj(sel, b);
    atom_setobj(sel + 1, a);
    object_attr_setvalueof(v, S("selectedboxes"), 2, sel);
    s_paintedSelected = s_paintedPlain = 0;
    // A null rectangle gives the whole content.
    const juce::Image whole = c->createPatcherSnapshot(nullptr);
    EXPECT_EQ(s_paintedSelected, 0) << "no box painted as selected";
    EXPECT_EQ(s_paintedPlain, 2);
    EXPECT_FALSE(c->isTakingSnapshot());
    long n = 0;
    t_atom *got = nullptr;
    // The call returns 0 on success and hands back an array that the caller frees with
    // sysmem_freeptr.
    ASSERT_EQ(c->getSelectedBoxes(&n, &got, 0, 0), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getobj(got), b) << "the same selection in the same order";
    EXPECT_EQ(atom_getobj(got + 1), a);
    sysmem_freeptr(got);

    // A rectangle without positive size gives the whole content; one with a size gives its pixels.
    EXPECT_EQ(whole.getWidth(), c->getContentComponent()->getWidth());
    EXPECT_EQ(whole.getHeight(), c->getContentComponent()->getHeight());
    // A zero width or a negative height counts as no size, and the whole content is given.
    for (t_rect r : {t_rect{10., 10., 0., 50.}, t_rect{10., 10., 50., -1.}}) {
        const juce::Image img = c->createPatcherSnapshot(&r);
        EXPECT_EQ(img.getBounds(), whole.getBounds()) << r.width << " x " << r.height;
    }
    const t_rect part = {20., 20., 60., 40.};
    const juce::Image boxOnly = c->createPatcherSnapshot(&part);
    EXPECT_EQ(boxOnly.getWidth(), 60);
    EXPECT_EQ(boxOnly.getHeight(), 40);
    // The part starts at canvas (20, 20), so its pixel (30, 20) is canvas (50, 40), and the whole
    // snapshot has that same pixel there.
    EXPECT_EQ(boxOnly.getPixelAt(30, 20), whole.getPixelAt(50, 40));
    c->ZoomTo(2.);
    // At zoom 2 the 60 canvas units of the part become 120 pixels.
    EXPECT_EQ(c->createPatcherSnapshot(&part).getWidth(), 120) << "content pixels at zoom 2";
}

TEST_F(CanvasScrollZoomTest, ASnapshotPaintsTheBackgroundThatTheWindowWouldPaint)
{
    // The view's holder answers "paintsbackground", so the content leaves the background to the
    // window.
    t_object *v = view(200, 150, "pvpaintingholder");
    PatcherComponent *c = canvas(v);
    const t_jrgba paper = {0.2, 0.4, 0.6, 1.};
    jpatcher_set_bgcolor(p, &paper);
    juce::Image plain(juce::Image::ARGB, 200, 150, true);
    {
        juce::Graphics g(plain);
        c->getContentComponent()->paintEntireComponent(g, true);
    }
    // Painted on its own, the content leaves the pixel transparent.
    EXPECT_EQ(plain.getPixelAt(50, 50).getAlpha(), 0) << "the window paints it: the content does not";
    const juce::Image snap = c->createPatcherSnapshot(nullptr);
    // The snapshot paints the background colour that the window would have painted.
    EXPECT_EQ(snap.getPixelAt(50, 50), juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.6f, 1.f));
}

TEST_F(CanvasScrollZoomTest, TheZoomedTingedSceneSnapshotWithoutADisplayMatchesItsPicture)
{
    t_object *target = scroll_zoom_scene_boxes(p);
    ASSERT_NE(target, nullptr);
    t_object *v = view(400, 300);
    ASSERT_NE(scroll_zoom_scene_show(v, target), nullptr);
    // The snapshot covers exactly the canvas rectangle the view shows, to compare with the
    // window's picture.
    const t_rect shown = canvas(v)->getVisibleCanvasRect();
    expect_picture(canvas(v)->createPatcherSnapshot(&shown).convertedToFormat(juce::Image::ARGB),
                   "canvas_zoom_tinge_snapshot.png");
}

// ---- tinges ----

TEST_F(CanvasScrollZoomTest, ATingeCoversTheRectangleGrownBy4AndFadesAfterASecond)
{
    t_object *v = view(300, 200);
    PatcherComponent *c = canvas(v);
    const t_rect r = {40., 30., 100., 60.};
    // The second argument asks for a scroll into view; the fourth keeps the tinge from being the
    // current one. Both are false here.
    TingeComponent *t = c->tinge(&r, false, false, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(c->getCurrentTinge(), t);
    EXPECT_EQ(t->getParentComponent(), c->getLayer(PatcherComponent::Overlay));
    EXPECT_TRUE(t->isVisible());
    bool clicks = true, childClicks = true;
    t->getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks) << "a tinge takes no clicks";
    int x0 = 0, y0 = 0;
    // Grown by 4 on every side: (40 - 4, 30 - 4), and 100 + 8 by 60 + 8 gives 108 x 68.
    c->canvasToComponentPosition(t->getParentComponent(), 36., 26., x0, y0);
    EXPECT_EQ(t->getBounds(), juce::Rectangle<int>(x0, y0, 108, 68));
    EXPECT_EQ(t->getAlpha(), 0.5);

    // Painted: (183, 255, 83) at alpha 0.5 inside, the corner left clear by its 9-pixel rounding.
    juce::Image img(juce::Image::ARGB, 108, 68, true);
    {
        juce::Graphics g(img);
        t->paint(g);
    }
    const juce::Colour mid = img.getPixelAt(54, 34);
    EXPECT_NEAR(mid.getFloatAlpha(), 0.5f, 0.01f);
    // (stored premultiplied: a level or two is lost to rounding)
    EXPECT_NEAR(mid.getRed(), 183, 3);
    EXPECT_NEAR(mid.getGreen(), 255, 3);
    EXPECT_NEAR(mid.getBlue(), 83, 3);
    // The corner pixels lie outside the rounded corners and stay clear.
    EXPECT_EQ(img.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(1, 1).getAlpha(), 0);
    EXPECT_GT(img.getPixelAt(0, 34).getAlpha(), 100) << "the straight edge is filled";

    // The fade: 1000 ms, then 0.05 every 100 ms, then the tinge deletes itself.
    juce::Component::SafePointer<juce::Component> watch(t);
    EXPECT_TRUE(t->isTimerRunning());
    EXPECT_EQ(t->getTimerInterval(), 1000);
    EXPECT_FALSE(t->isFading());
    int ticks = 0;
    while (watch && ticks < 40) {
        const double before = t->getAlpha();
        // Ticks are called by hand; the first one after the 1000 ms wait starts the fade, and each
        // tick the tinge survives lowers alpha by 0.05.
        t->timerCallback();
        ticks++;
        if (watch) {
            EXPECT_TRUE(t->isFading());
            EXPECT_EQ(t->getTimerInterval(), 100);
            EXPECT_NEAR(before - t->getAlpha(), 0.05, 1e-9) << "tick " << ticks;
        }
    }
    // 0.5 / 0.05 = 10 ticks bring alpha to 0, and the eleventh deletes the tinge.
    EXPECT_EQ(ticks, 11) << "ten steps down from 0.5, then gone";
    EXPECT_EQ(c->getCurrentTinge(), nullptr);
}

TEST_F(CanvasScrollZoomTest, KeptTingesStayUntilFadedAndANewTingeReplacesTheCurrentOne)
{
    t_object *v = view(300, 200);
    PatcherComponent *c = canvas(v);
    const t_rect r = {10., 10., 20., 20.};
    TingeComponent *first = c->tinge(&r, false, false, false);
    juce::Component::SafePointer<juce::Component> firstWatch(first);
    // A kept tinge runs no timer and is not remembered as current, so the next plain tinge
    // replaces only first.
    TingeComponent *kept = c->tinge(&r, false, false, true);
    juce::Component::SafePointer<juce::Component> keptWatch(kept);
    EXPECT_TRUE(firstWatch) << "a kept tinge leaves the current one";
    EXPECT_EQ(c->getCurrentTinge(), first) << "and is not remembered";
    EXPECT_FALSE(kept->isTimerRunning());
    TingeComponent *second = c->tinge(&r, false, false, false);
    EXPECT_FALSE(firstWatch) << "the new tinge replaced the current one";
    EXPECT_EQ(c->getCurrentTinge(), second);
    EXPECT_TRUE(keptWatch);
    // Asked to fade, the kept tinge goes like any other; the current one stays current.
    kept->fade();
    EXPECT_EQ(kept->getTimerInterval(), 100);
    // Up to 11 ticks: ten steps down from 0.5 and one more to delete.
    for (int i = 0; i < 11 && keptWatch; i++)
        kept->timerCallback();
    EXPECT_FALSE(keptWatch);
    EXPECT_EQ(c->getCurrentTinge(), second);
    // The zoom lays tinges out again and rounds their corners by 9 x zoom.
    c->ZoomTo(2.);
    // The 20-unit rectangle grown by 4 on each side is 28 units wide, 56 pixels at zoom 2.
    EXPECT_EQ(second->getWidth(), 56);
}

TEST_F(CanvasScrollZoomTest, ATingeScrollsIntoViewOnlyWithBothScrollBarsEnabled)
{
    t_object *v = scrolling_view("1500 1200 20 20", 300, 200);
    PatcherComponent *c = canvas(v);
    const t_rect far = {900., 700., 50., 40.};
    // With the scroll argument false, the view does not move.
    c->tinge(&far, false, false, false);
    EXPECT_EQ(position(c), juce::Point<int>(0, 0)) << "not asked to scroll";
    object_attr_setlong(v, S("enablevscroll"), 0);
    // The scroll needs both scroll bars enabled: with the vertical one off, nothing moves.
    c->tinge(&far, true, false, false);
    EXPECT_EQ(position(c), juce::Point<int>(0, 0)) << "one scroll bar disabled";
    object_attr_setlong(v, S("enablevscroll"), 1);
    c->tinge(&far, true, false, false);
    const auto tl = topLeft(c);
    // It scrolls to show the rectangle as asked, not the rectangle grown by 4: the right edge 900
    // + 50 = 950 and the bottom 700 + 40 = 740 meet the view's corner.
    EXPECT_EQ(tl.x, 950. - c->getViewport()->getMaximumVisibleWidth());
    EXPECT_EQ(tl.y, 740. - c->getViewport()->getMaximumVisibleHeight());
}

// ---- showing a canvas rectangle ----

TEST_F(CanvasScrollZoomTest, ShowingACanvasRectangleZoomsToFitAndPutsItsCornerTopLeft)
{
    t_object *v = view(400, 300);
    PatcherComponent *c = canvas(v);
    // A far box gives the content room to scroll so that each rectangle's corner can go to the
    // top-left.
    box("1500 1200 20 20");
    const double thickness = c->getViewport()->getScrollBarThickness();
    struct Case {
        const char *what;
        bool bars;
        t_rect r;
        double zoom;
    } cases[] = {
        {"half the viewport, no scroll bars", false, {100., 80., 200., 150.}, 2.},
        {"a fit above 1 without bars, under 1 with them", true, {300., 250., 400. / 1.2, 300. - thickness / 2.}, 1.},
        {"the whole viewport", false, {0., 0., 400., 300.}, 1.},
        {"twice the viewport", false, {50., 40., 800., 600.}, 0.5},
    };
    for (const Case &k : cases) {
        object_attr_setlong(v, S("enablehscroll"), k.bars);
        object_attr_setlong(v, S("enablevscroll"), k.bars);
        // Each case starts from zoom 1.5, so every expected zoom is a change.
        canvas(v)->ZoomTo(1.5);
        t_atom a[4];
        atom_setfloat(a, k.r.x);
        atom_setfloat(a + 1, k.r.y);
        atom_setfloat(a + 2, k.r.width);
        atom_setfloat(a + 3, k.r.height);
        ASSERT_EQ(object_attr_setvalueof(v, S("visiblecanvasrect"), 4, a), NOX_ERR_NONE) << k.what;
        EXPECT_NEAR(c->getZoomFactor(), k.zoom, 1e-9) << k.what;
        const auto tl = topLeft(c);
        // A tolerance of one pixel, measured in canvas units at the new zoom.
        EXPECT_NEAR(tl.x, k.r.x, 1. / k.zoom) << k.what;
        EXPECT_NEAR(tl.y, k.r.y, 1. / k.zoom) << k.what;
    }
    // Too few numbers or a rectangle without size change nothing.
    t_atom bad[4];
    atom_setfloat(bad, 0.);
    atom_setfloat(bad + 1, 0.);
    atom_setfloat(bad + 2, 0.);
    atom_setfloat(bad + 3, 10.);
    const double z = c->getZoomFactor();
    // Three numbers are refused.
    EXPECT_NE(object_attr_setvalueof(v, S("visiblecanvasrect"), 3, bad), NOX_ERR_NONE);
    // Four numbers with a zero width are refused too, and the zoom stays as it was.
    EXPECT_NE(object_attr_setvalueof(v, S("visiblecanvasrect"), 4, bad), NOX_ERR_NONE);
    EXPECT_EQ(c->getZoomFactor(), z);
}

} // namespace scrollzoomtest
