// Cord views without a display: one per cord in every canvas, following the model; painting with
// the view's drawing context at the world origin; the zoom-dependent hit test; the badge; the
// message animation on a clock the test drives. A recording cord class shows what the view asks.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/ui/PatchlineBadgeComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatchlineMessageAnimation.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace cordviewtest {

// ---- the recording cord "pvreccord" ----
// A cord record whose drawing messages are the test's: "getbounds" answers `rect`, "hittest"
// records its four atoms and answers `answer` (or refuses, with `refuse`), "paint" records its
// arguments and fills a unit square at the canvas point (10, 20), "allpoints" answers `points`.
struct RecCord {
    // The cord record starts with a t_jpatchline, so the attribute offsets registered below land
    // inside it, and tests can cast the object to t_jpatchline to set disabled or hidden directly.
    t_jpatchline line;
};
// What the recording cord answers and what it saw; SetUp and the table-driven cases replace it
// with a fresh Record so no answer or record leaks between them.
struct Record {
    // The bounds "getbounds" hands back; left all zero it gives the view no area, as the last case
    // of HitTestAnswersAndShortCuts uses.
    t_rect rect = {0., 0., 0., 0.};
    // The segment index "hittest" writes into its result atom; -1 is what the view reads as no
    // hit.
    long answer = -1;
    // When set, "hittest" returns a non-null value, which the view treats as a failed call: no
    // hit, and the caller's segment stays as it was.
    bool refuse = false;
    // One entry per "hittest" call, holding its atoms as doubles: the probe square's x, y, width
    // and height in canvas units.
    std::vector<std::vector<double>> hittests;
    std::vector<double> points;
    // One entry per "paint" call: the view pointer, selected and hover, all as intptr_t so a whole
    // call compares against one vector.
    std::vector<std::vector<intptr_t>> paints;
    // Whether the view had a drawing context during the last paint; each paint overwrites it.
    bool hadContext = false;
};
// Global because the class methods receive only the RecCord pointer; every RecCord instance shares
// it.
Record rec;

void *reccord_getbounds(RecCord *, t_rect *r)
{
    *r = rec.rect;
    return nullptr;
}

// Records the probe whatever the outcome, so the tests can count how often the view asked.
void *reccord_hittest(RecCord *, long argc, t_atom *argv, t_atom *result)
{
    // atom_getfloat reads long and float atoms alike, so the record does not depend on the atom
    // types the view sends.
    std::vector<double> v;
    for (long i = 0; i < argc; i++)
        v.push_back(atom_getfloat(argv + i));
    rec.hittests.push_back(v);
    // Checked after recording, so a refused call still counts as asked.
    if (rec.refuse)
        return reinterpret_cast<void *>(static_cast<intptr_t>(-1));
    atom_setlong(result, rec.answer);
    return nullptr;
}

// Records the arguments and draws through the view's current context, so the tests can see where
// canvas coordinates land in the component's pixels.
void *reccord_paint(RecCord *, t_object *view, long selected, long hover)
{
    rec.paints.push_back({reinterpret_cast<intptr_t>(view), selected, hover});
    // The context is reached through the patcher view only while it paints; the paint test checks
    // that it is null again afterwards.
    t_jgraphics *g = patcherview_get_jgraphics(view);
    rec.hadContext = g != nullptr;
    // A unit square at the canvas point (10, 20).
    if (g) {
        jgraphics_set_source_rgba(g, 1., 0., 0., 1.);
        // A unit square at canvas (10, 20); at zoom 2 it covers 2 x 2 pixels.
        jgraphics_rectangle(g, 10., 20., 1., 1.);
        jgraphics_fill(g);
    }
    return nullptr;
}

// Getter of the "allpoints" attribute: the flattened x, y coordinates from rec.points. An empty
// vector answers a count of 0 without allocating and leaves *av untouched.
t_noxerr reccord_allpoints(RecCord *, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    const long n = static_cast<long>(rec.points.size());
    if (n == 0) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    // A failed allocation or a null array is reported as out of memory, and *ac is left as
    // atom_alloc_array set it.
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    // n counts coordinates, not points: {0, 0, 10, 0} is two points and four atoms.
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, rec.points[static_cast<size_t>(i)]);
    *ac = n;
    return NOX_ERR_NONE;
}

// The class is built and registered on the first call only, in the nobox namespace because this
// cord has no box; each call allocates a new object that the test must free.
t_object *reccord_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        // Instance size is sizeof(RecCord), so the t_jpatchline fields the offsets name are inside
        // the allocation.
        c = class_new("pvreccord", nullptr, nullptr, sizeof(RecCord), nullptr, 0);
        // Each message takes the C arguments its function lists, not an atom list.
        const char P = atomtype_private;
        class_addmethod(c, M(reccord_getbounds), "getbounds", P, 0);
        class_addmethod(c, M(reccord_hittest), "hittest", P, 0);
        class_addmethod(c, M(reccord_paint), "paint", P, 0);
        // Offset 0 with a getter: reading "allpoints" calls reccord_allpoints instead of reading
        // memory.
        class_addattr(c, attr_offset_new("allpoints", S("float64"), 0, M(reccord_allpoints), nullptr, 0));
        // disabled, hidden and wiretap read straight from the embedded t_jpatchline, so a direct
        // write to those fields is what the view sees.
        class_addattr(c, attr_offset_new("disabled", S("char"), 0, nullptr, nullptr, offsetof(t_jpatchline, disabled)));
        class_addattr(c, attr_offset_new("hidden", S("char"), 0, nullptr, nullptr, offsetof(t_jpatchline, hidden)));
        class_addattr(c, attr_offset_new("wiretap", S("object"), 0, nullptr, nullptr, offsetof(t_jpatchline, wiretap)));
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// ---- the driven clock ----
uint32_t s_now = 1000;
// SetUp installs this as the animation clock; tests set s_now before each timerCallback, so
// elapsed times are exact milliseconds.
uint32_t test_clock() { return s_now; }

// Three boxes; cord 1 from obj-1 to obj-2 bends through (300, 110); cord 2 runs straight down
// from obj-1 to obj-3 and is disabled; cord 3 is hidden.
const char *kPatch = R"({"patcher":{"boxes":[
  {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[100,100,60,20],"numoutlets":3}},
  {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[300,300,60,20]}},
  {"box":{"noxclass":"testcordbox","id":"obj-3","patching_rect":[100,300,60,20]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0],"midpoints":[300.0,110.0]}},
  {"patchline":{"source":["obj-1",1],"destination":["obj-3",0],"disabled":1}},
  {"patchline":{"source":["obj-1",2],"destination":["obj-3",0],"hidden":1}}]}})";

// Each test gets a fresh patcher from kPatch and a view on it; TearDown frees the view before the
// patcher.
class PatchlineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cordview_boot();
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
        v = make_view(p);
        ASSERT_TRUE(v);
        // The animation clock is set through a static call, so TearDown sets it back to nullptr.
        PatchlineMessageAnimation::setClock(test_clock);
        // The global record is reset so a previous test's answers and records do not carry over.
        rec = Record();
    }
    void TearDown() override
    {
        PatchlineMessageAnimation::setClock(nullptr);
        if (v)
            object_free(v);
        object_free(p);
    }
    // The cords in the patcher's list order.
    std::vector<t_jpatchline *> cords()
    {
        std::vector<t_jpatchline *> out;
        // Walks the patcher's line list through jpatchline_nextline, which gives the order the
        // cords were made in.
        for (t_jpatchline *c = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p)); c; c = jpatchline_nextline(c))
            out.push_back(c);
        return out;
    }
    // The cord from outlet n of obj-1.
    t_jpatchline *cord(long outlet)
    {
        // Matches on the outlet number alone; every cord in kPatch starts at obj-1 and uses a
        // different outlet, so the number picks one cord.
        for (t_jpatchline *c : cords())
            if (c->outletnum == outlet)
                return c;
        return nullptr;
    }
    // Null when the canvas holds no view for that cord.
    PatchlineComponent *lineview(t_jpatchline *c) { return canvas(v)->patchlineComponentFromLine(&c->ob); }
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

// ---- views follow the cords ----

TEST_F(PatchlineViewTest, EveryCordHasAViewOnTheCordLayerInTheOrderMade)
{
    const auto all = cords();
    ASSERT_EQ(all.size(), 3u);
    PatcherLayerComponent *layer = canvas(v)->getLayer(PatcherComponent::Cords);
    ASSERT_EQ(canvas(v)->getPatchlineComponents().size(), 3u);
    for (size_t i = 0; i < all.size(); i++) {
        PatchlineComponent *lc = lineview(all[i]);
        ASSERT_TRUE(lc);
        EXPECT_EQ(lc->getParentComponent(), layer);
        // A view's child index on the cord layer equals its cord's place in the patcher's list.
        EXPECT_EQ(layer->getIndexOfChildComponent(lc), static_cast<int>(i)) << "stacked in the order made";
        EXPECT_EQ(lc->getObject(), &all[i]->ob);
        EXPECT_EQ(lc->getType(), S("patchline"));
        EXPECT_TRUE(lc->getProperties()[PatchlineComponent::PROP_PATCHLINECOMPONENT]);
        EXPECT_FALSE(lc->isSelected());
        bool self = true, children = true;
        // The view takes no mouse clicks itself; clicks are resolved through hitTest, tested
        // below.
        lc->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children);
        // Its pixels are the cord's bounds in world pixels.
        t_rect b = {0., 0., 0., 0.};
        jpatchline_getbounds(all[i], &b);
        int x0 = 0, y0 = 0;
        // The view's top-left corner is the cord's bounds corner converted to whole world pixels.
        canvas(v)->canvasToWorld(b.x, b.y, x0, y0);
        EXPECT_EQ(lc->getX(), x0);
        EXPECT_EQ(lc->getY(), y0);
    }
    EXPECT_TRUE(lineview(cord(0))->isVisible());
    // A hidden cord still has a view (there are three), but the view is invisible.
    EXPECT_FALSE(lineview(cord(2))->isVisible()) << "a hidden cord";
    // The layer lies between the two box layers.
    auto *world = layer->getParentComponent();
    // The cord layer sits directly below the foreground box layer, so cords paint over background
    // boxes and under foreground ones.
    EXPECT_EQ(world->getIndexOfChildComponent(layer),
              world->getIndexOfChildComponent(canvas(v)->getLayer(PatcherComponent::ForegroundBoxes)) - 1);
}

TEST_F(PatchlineViewTest, CordViewsComeAndGoWithTheirCordsAndFollowTheirChanges)
{
    t_jpatchline *c = cord(0);
    PatchlineComponent *lc = lineview(c);
    const auto before = lc->getBounds();
    // A moved box moves its cords.
    t_object *box2 = &c->box2->b_ob;
    object_attr_setvalueof(box2, S("patching_rect"), 0, nullptr);
    t_atom r[4];
    atom_setfloat(r, 300.);
    atom_setfloat(r + 1, 400.);
    atom_setfloat(r + 2, 60.);
    atom_setfloat(r + 3, 20.);
    // obj-2 moves down from y 300 to 400, taking the cord's end with it, so the view's bottom edge
    // moves down.
    object_attr_setvalueof(box2, S("patching_rect"), 4, r);
    EXPECT_NE(lineview(c)->getBounds(), before);
    EXPECT_GT(lineview(c)->getBottom(), before.getBottom());
    // Hiding and showing.
    jpatchline_sethidden(c, 1);
    EXPECT_FALSE(lc->isVisible());
    jpatchline_sethidden(c, 0);
    EXPECT_TRUE(lc->isVisible());
    // Freeing the cord removes its view.
    object_free(c);
    EXPECT_EQ(canvas(v)->getPatchlineComponents().size(), 2u);
    EXPECT_EQ(lineview(cord(1))->getParentComponent(), canvas(v)->getLayer(PatcherComponent::Cords));
    // A cord selected by its object, and none in presentation.
    t_atom a;
    atom_setobj(&a, &cord(1)->ob);
    // Selecting a cord through the view's "selectedlines" attribute, given the cord object as an
    // atom.
    object_attr_setvalueof(v, S("selectedlines"), 1, &a);
    EXPECT_EQ(canvas(v)->lineselectcount(), 1);
    EXPECT_TRUE(lineview(cord(1))->isSelected());
}

// ---- painting ----

TEST_F(PatchlineViewTest, PaintGivesTheCordTheViewsContextAtTheWorldOrigin)
{
    t_object *rc = reccord_new();
    rec.rect = {10., 20., 50., 40.};
    // Zoom 1 and 2 show that the cord always paints in canvas units while the view's pixels scale.
    for (double zoom : {1., 2.}) {
        SCOPED_TRACE(zoom);
        canvas(v)->ZoomTo(zoom);
        // A view made directly for the recording cord rather than through the patcher; the
        // unique_ptr deletes it at the end of each pass.
        auto lc = std::make_unique<PatchlineComponent>(canvas(v), rc);
        canvas(v)->getLayer(PatcherComponent::Cords)->addAndMakeVisible(lc.get());
        // Bounds come from "getbounds": 50 canvas units wide gives 50 x zoom pixels.
        lc->updateComponentBounds();
        EXPECT_EQ(lc->getWidth(), static_cast<int>(50 * zoom));
        rec.paints.clear();
        // A transparent image exactly the size of the view, so pixel (0, 0) is the view's corner.
        juce::Image image(juce::Image::ARGB, lc->getWidth(), lc->getHeight(), true);
        {
            juce::Graphics g(image);
            // The Graphics is scoped so it is finished before the pixels are read.
            lc->paintEntireComponent(g, true);
        }
        ASSERT_EQ(rec.paints.size(), 1u);
        // The cord receives the patcher view v, not the component, and is neither selected nor
        // hovered.
        EXPECT_EQ(rec.paints[0], (std::vector<intptr_t>{reinterpret_cast<intptr_t>(v), 0, 0}));
        EXPECT_TRUE(rec.hadContext);
        // Canvas point (10, 20) is the view's corner: the square fills zoom x zoom pixels there.
        const int z = static_cast<int>(zoom);
        // Canvas (10, 20) is the bounds' corner, so the square starts at pixel (0, 0); at zoom 2
        // pixels up to (1, 1) are red and (2, 2) stays transparent.
        EXPECT_EQ(image.getPixelAt(0, 0), juce::Colours::red);
        EXPECT_EQ(image.getPixelAt(z - 1, z - 1), juce::Colours::red);
        EXPECT_EQ(image.getPixelAt(z, z).getAlpha(), 0);
        EXPECT_EQ(patcherview_get_jgraphics(v), nullptr) << "cleared after the paint";
        // Selected: the second argument is 1.
        lc->getProperties().set("selected", true);
        juce::Graphics g(image);
        lc->paintEntireComponent(g, true);
        ASSERT_EQ(rec.paints.size(), 2u);
        EXPECT_EQ(rec.paints[1][1], 1);
    }
    object_free(rc);
}

// ---- hit testing ----

TEST_F(PatchlineViewTest, TheProbeSquareIsAboutThreeCanvasUnitsAtEveryZoom)
{
    t_object *rc = reccord_new();
    rec.rect = {0., 0., 100., 100.};
    struct Case {
        double zoom;
        int pixels;
    };
    // Probe side in pixels for each zoom: at zoom 2, half is 3, so a probe at (10, 12) asks about
    // canvas (3.5, 4.5) with side 3; at zoom 0.2 the side is a single pixel.
    for (const Case &k : {Case{1., 3}, Case{0.5, 2}, Case{0.2, 1}, Case{2., 6}}) {
        SCOPED_TRACE(k.zoom);
        canvas(v)->ZoomTo(k.zoom);
        PatchlineComponent lc(canvas(v), rc);
        canvas(v)->getLayer(PatcherComponent::Cords)->addAndMakeVisible(lc);
        lc.updateComponentBounds();
        rec.hittests.clear();
        rec.answer = 2;
        // Preset to -5 to show that the hit writes the answered segment.
        int segment = -5;
        EXPECT_TRUE(lc.hitTest(10, 12, &segment));
        EXPECT_EQ(segment, 2);
        ASSERT_EQ(rec.hittests.size(), 1u);
        // Integer half: a 1-pixel probe has half 0 and starts at the point itself.
        const int half = k.pixels / 2;
        const double z = canvas(v)->getZoomFactor();
        const std::vector<double> want = {(10 - half) / z, (12 - half) / z, k.pixels / z, k.pixels / z};
        for (size_t i = 0; i < 4; i++)
            EXPECT_NEAR(rec.hittests[0][i], want[i], 1e-9) << i;
    }
    object_free(rc);
}

TEST_F(PatchlineViewTest, HitTestAnswersAndShortCuts)
{
    t_object *rc = reccord_new();
    PatchlineComponent lc(canvas(v), rc);
    canvas(v)->getLayer(PatcherComponent::Cords)->addAndMakeVisible(lc);
    struct Case {
        const char *what;
        t_rect rect;
        long answer;
        bool refuse;
        int x, y;
        bool hit;
        int segment;   // after the call, starting from 7
        size_t asked;  // "hittest" calls
    };
    // segment starts at 7, so 7 after the call means it was left untouched. A 1 x 1 view lies
    // wholly inside the probe and is a hit without asking; (60, 60) is outside the 50 x 50 view
    // and is not asked.
    const Case cases[] = {
        {"a hit gives its segment", {0., 0., 50., 50.}, 0, false, 5, 5, true, 0, 1},
        {"-1 is no hit", {0., 0., 50., 50.}, -1, false, 5, 5, false, -1, 1},
        {"a refused call is no hit", {0., 0., 50., 50.}, 3, true, 5, 5, false, 7, 1},
        {"a view inside the square is hit unasked", {0., 0., 1., 1.}, -1, false, 0, 0, true, 7, 0},
        {"a square beside the view is no hit, unasked", {0., 0., 50., 50.}, 0, false, 60, 60, false, 7, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        rec = Record();
        rec.rect = k.rect;
        rec.answer = k.answer;
        rec.refuse = k.refuse;
        lc.updateComponentBounds();
        int segment = 7;
        EXPECT_EQ(lc.hitTest(k.x, k.y, &segment), k.hit);
        EXPECT_EQ(segment, k.segment);
        EXPECT_EQ(rec.hittests.size(), k.asked);
    }
    // An empty view overlaps nothing.
    rec = Record();
    // rec was reset, so the view has zero bounds; a null segment pointer is accepted.
    lc.updateComponentBounds();
    EXPECT_FALSE(lc.hitTest(0, 0, nullptr));
    EXPECT_TRUE(rec.hittests.empty());
    object_free(rc);
}

TEST_F(PatchlineViewTest, RealCordsAreHitNearTheirPathOnly)
{
    // Cord 2 runs straight from obj-1's second outlet to obj-3.
    PatchlineComponent *lc = lineview(cord(1));
    double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
    jpatchline_getstartpoint(cord(1), &x0, &y0);
    jpatchline_getendpoint(cord(1), &x1, &y1);
    // The midpoint of a straight cord lies on its path.
    const double x = (x0 + x1) / 2., y = (y0 + y1) / 2.;
    int wx = 0, wy = 0;
    canvas(v)->canvasToWorld(x, y, wx, wy);
    int segment = 5;
    // World coordinates minus the view's position give the component-local point that hitTest
    // takes.
    EXPECT_TRUE(lc->hitTest(wx - lc->getX(), wy - lc->getY(), &segment));
    EXPECT_EQ(segment, 0);
    // 30 canvas units to the right of the path, well outside the probe square of about three
    // units.
    canvas(v)->canvasToWorld(x + 30., y, wx, wy);
    EXPECT_FALSE(lc->hitTest(wx - lc->getX(), wy - lc->getY(), nullptr));
}

// ---- the badge ----

TEST_F(PatchlineViewTest, TheBadgeFollowsDisabledAndWatchpoint)
{
    // Cord 0 is neither disabled nor watched, so it has no badge.
    EXPECT_EQ(lineview(cord(0))->getBadge(), nullptr);
    PatchlineBadgeComponent *badge = lineview(cord(1))->getBadge();
    ASSERT_TRUE(badge) << "a disabled cord";
    // The badge lives on the CordDecoration layer, not inside the cord's view.
    EXPECT_EQ(badge->getParentComponent(), canvas(v)->getLayer(PatcherComponent::CordDecoration));
    bool self = true, children = true;
    badge->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    // A watchpoint makes one; removing it removes it.
    jpatchline_addwiretap(cord(0), 0, WIRETAP_FLAG_WATCH);
    ASSERT_TRUE(jpatchline_get_wiretap(&cord(0)->ob));
    EXPECT_TRUE(lineview(cord(0))->getBadge());
    jpatchline_removewiretap(cord(0));
    EXPECT_EQ(lineview(cord(0))->getBadge(), nullptr);
    // The disabled flag changes unannounced: the next selection change brings the badge.
    cord(0)->disabled = 1;
    EXPECT_EQ(lineview(cord(0))->getBadge(), nullptr);
    t_atom a;
    atom_setobj(&a, &cord(0)->ob);
    object_attr_setvalueof(v, S("selectedlines"), 1, &a);
    EXPECT_TRUE(lineview(cord(0))->getBadge());
    cord(0)->disabled = 0;
}

TEST_F(PatchlineViewTest, TheBadgeSitsOnTheMiddleOfTheLongestSegment)
{
    t_object *rc = reccord_new();
    // The cast is valid because RecCord starts with its t_jpatchline.
    auto &line = *reinterpret_cast<t_jpatchline *>(rc);
    // Disabled, so every view below gets a badge.
    line.disabled = 1;
    struct Case {
        const char *what;
        std::vector<double> points;
        double x, y; // the badge's canvas rectangle's corner
    };
    // The corner is the longest segment's middle minus 8: (10, 0)-(10, 100) has middle (10, 50),
    // giving (2, 42); with two 40-unit segments the first wins, so (0, 20) gives (-8, 12); fewer
    // than two points count as the origin.
    const Case cases[] = {
        {"one point: at the canvas origin", {40., 50.}, -8., -8.},
        {"no points", {}, -8., -8.},
        {"the longest of three", {0., 0., 10., 0., 10., 100., 20., 100.}, 2., 42.},
        {"the first of equal lengths", {0., 0., 0., 40., 40., 40.}, -8., 12.},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        rec.points = k.points;
        // Each case builds a new view, which reads the points when it is made.
        PatchlineComponent lc(canvas(v), rc);
        ASSERT_TRUE(lc.getBadge());
        double x = 0., y = 0., w = 0., h = 0.;
        lc.getBadge()->getBoundsCanvasRelative(x, y, w, h);
        EXPECT_EQ(x, k.x);
        EXPECT_EQ(y, k.y);
        EXPECT_EQ(w, 18.);
        EXPECT_EQ(h, 18.);
    }
    // "linechanged" moves it.
    rec.points = {0., 0., 10., 0.};
    PatchlineComponent lc(canvas(v), rc);
    canvas(v)->getLayer(PatcherComponent::Cords)->addAndMakeVisible(lc);
    const auto before = lc.getBadge()->getBounds();
    // The middle moves from (5, 0) to (0, 100), so the badge moves 5 left and 100 down.
    rec.points = {0., 0., 0., 200.};
    // notify_linechanged reads the points again and moves the badge.
    lc.notify_linechanged();
    EXPECT_EQ(lc.getBadge()->getBounds().translated(0, -100), before.translated(-5, 0));
    line.disabled = 0;
    // With disabled cleared and no watchpoint, updateBadge removes the badge.
    lc.updateBadge();
    EXPECT_EQ(lc.getBadge(), nullptr);
    object_free(rc);
}

TEST_F(PatchlineViewTest, BendPointsFarOutsideTheWorldGiveBoundsWithinIt)
{
    // World pixels are held to +-2^29: huge canvas points no longer overflow.
    int wx = 0, wy = 0;
    canvas(v)->canvasToWorld(1e308, -1e308, wx, wy);
    // Clamped to plus or minus 2^29 (536870912) world pixels.
    EXPECT_EQ(wx, 1 << 29);
    EXPECT_EQ(wy, -(1 << 29));
    // A NaN canvas coordinate also gets a defined world value, checked here as 32768.
    canvas(v)->canvasToWorld(std::nan(""), 5., wx, wy);
    EXPECT_EQ(wx, 32768);
    t_object *rc = reccord_new();
    reinterpret_cast<t_jpatchline *>(rc)->disabled = 1;
    // The segment's middle lies at 5e307, so the badge's corner is clamped to 2^29 and its width
    // does not go negative.
    rec.points = {0., 0., 1e308, 0.};
    PatchlineComponent lc(canvas(v), rc);
    ASSERT_TRUE(lc.getBadge());
    EXPECT_EQ(lc.getBadge()->getX(), 1 << 29);
    EXPECT_GE(lc.getBadge()->getWidth(), 0);
    object_free(rc);
}

// The badge painted alone on white.
juce::Image paint_badge(PatchlineBadgeComponent *b)
{
    // Paints with the zoom controller's transform directly, outside any parent; the image is the
    // badge's size in pixels.
    juce::Image image(juce::Image::ARGB, b->getWidth(), b->getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    b->paint(g, b->getZoomController()->getTransform());
    return image;
}

TEST_F(PatchlineViewTest, ADisabledCordsBadgeIsARedDiscWithAWhiteX)
{
    PatchlineBadgeComponent *badge = lineview(cord(1))->getBadge();
    ASSERT_TRUE(badge);
    ASSERT_EQ(badge->getWidth(), 18);
    juce::Image image = paint_badge(badge);
    // The disc, left of the "x": (221, 70, 82) at 0.4 over white.
    const juce::Colour disc = image.getPixelAt(3, 8);
    // Red 221 at alpha 0.4 over white gives 221 x 0.4 + 255 x 0.6, about 241; green gives 181 and
    // blue about 186.
    EXPECT_NEAR(disc.getRed(), 241, 2);
    EXPECT_NEAR(disc.getGreen(), 181, 2);
    EXPECT_NEAR(disc.getBlue(), 186, 2);
    // The "x" lightens the middle of the disc.
    int lightest = 0;
    // Scans the middle 7 x 7 pixels for the brightest green: the disc alone gives about 181, so
    // above 200 means the white "x" is there.
    for (int y = 5; y < 12; y++)
        for (int x = 5; x < 12; x++)
            lightest = std::max(lightest, static_cast<int>(image.getPixelAt(x, y).getGreen()));
    EXPECT_GT(lightest, 200);
    EXPECT_EQ(image.getPixelAt(17, 17), juce::Colours::white) << "outside the disc";

    // Hidden: no disc. Only a watchpoint: an invisible badge.
    cord(1)->hidden = 1;
    juce::Image hidden = paint_badge(badge);
    cord(1)->hidden = 0;
    // Cord 0 is watched but not disabled: its badge exists and paints nothing.
    jpatchline_addwiretap(cord(0), 0, WIRETAP_FLAG_WATCH);
    ASSERT_TRUE(lineview(cord(0))->getBadge());
    juce::Image watch = paint_badge(lineview(cord(0))->getBadge());
    for (const juce::Image *img : {&hidden, &watch})
        for (int y = 0; y < img->getHeight(); y++)
            for (int x = 0; x < img->getWidth(); x++)
                ASSERT_EQ(img->getPixelAt(x, y), juce::Colours::white) << x << "," << y;
    jpatchline_removewiretap(cord(0));
}

// ---- the message animation ----

TEST_F(PatchlineViewTest, PulsateRunsTheDotToTheMiddleHoldsAndRepeatsThenRunsToTheEnd)
{
    t_jpatchline *c = cord(0);
    PatchlineComponent *lc = lineview(c);
    // The start time is taken at the trigger, so 5000 is time 0 for the steps below.
    s_now = 5000;
    jpatchline_pulsate(c, 1);
    // A SafePointer, so the animation deleting itself at the end of its run shows as null.
    juce::Component::SafePointer<PatchlineMessageAnimation> anim(lc->getMessageAnimation());
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->getParentComponent(), canvas(v)->getLayer(PatcherComponent::CordDecoration));
    const float length = anim->getPath().getLength();
    ASSERT_GT(length, 100.f);
    // With no badge the dot stops at half the path's length.
    const float stop = length / 2.f; // no badge: the middle
    EXPECT_TRUE(anim->isLooping());
    EXPECT_FLOAT_EQ(anim->getEndDistance(), stop);
    EXPECT_EQ(anim->getTimerInterval(), 20);
    struct Step {
        uint32_t at;       // ms after the trigger
        float distance;    // share of the stop point
        bool holding;
        int interval;
    };
    // Each run takes 250 ms linearly: 100 ms reaches 0.4 of the stop point. At 250 ms it holds for
    // 500 ms, at 750 it restarts from 0, and 875 is 125 ms into that run, 0.5.
    for (const Step &k : {Step{100, 0.4f, false, 20}, Step{249, 249.f / 250.f, false, 20}, Step{250, 1.f, true, 500},
                          // the hold ends: the run starts again from the cord's start
                          Step{750, 0.f, false, 20}, Step{875, 0.5f, false, 20}}) {
        SCOPED_TRACE(k.at);
        s_now = 5000 + k.at;
        // Called directly, reading s_now, without waiting for a real timer.
        anim->timerCallback();
        ASSERT_TRUE(anim);
        EXPECT_NEAR(anim->getDistance(), k.distance * stop, 1e-3);
        EXPECT_EQ(anim->isHolding(), k.holding);
        EXPECT_EQ(anim->getTimerInterval(), k.interval);
    }
    // The dot's bounds: 16 square around its point.
    const auto at = anim->getPath().getPointAlongPath(anim->getDistance());
    double x = 0., y = 0., w = 0., h = 0.;
    anim->getBoundsCanvasRelative(x, y, w, h);
    // The dot's 16-unit square has its corner 7 units up and left of the point.
    EXPECT_NEAR(x, at.x - 7., 1e-4);
    EXPECT_NEAR(y, at.y - 7., 1e-4);
    EXPECT_EQ(w, 16.);
    // Released: from the stop point to the end in 250 ms, then gone.
    s_now = 10000;
    // On release, the run goes from the stop point to the path's end and stops looping.
    jpatchline_pulsate(c, 0);
    ASSERT_TRUE(anim);
    EXPECT_FALSE(anim->isLooping());
    EXPECT_FLOAT_EQ(anim->getDistance(), stop);
    EXPECT_FLOAT_EQ(anim->getEndDistance(), length);
    s_now = 10125;
    anim->timerCallback();
    ASSERT_TRUE(anim);
    // 125 ms is half the 250 ms run, so the dot is halfway between the stop point and the end.
    EXPECT_NEAR(anim->getDistance(), (stop + length) / 2.f, 1e-3);
    s_now = 10250;
    anim->timerCallback();
    // At 250 ms the run ends and the animation deletes itself, which also clears the view's
    // pointer.
    EXPECT_FALSE(anim) << "deleted at the end of its run";
    EXPECT_EQ(lc->getMessageAnimation(), nullptr);
    // A release without an animation does nothing.
    jpatchline_pulsate(c, 0);
    EXPECT_EQ(lc->getMessageAnimation(), nullptr);
}

TEST_F(PatchlineViewTest, TheDotStopsAtTheBadgeEvenAnInvisibleOne)
{
    t_jpatchline *c = cord(0);
    jpatchline_addwiretap(c, 0, WIRETAP_FLAG_WATCH);
    PatchlineComponent *lc = lineview(c);
    ASSERT_TRUE(lc->getBadge());
    // The badge sits on the middle of the longest segment; cord 0 bends through (300, 110), so
    // that point is not half the path's length.
    const float atBadge = lc->getBadge()->getDistanceAlongPath();
    jpatchline_pulsate(c, 1);
    ASSERT_TRUE(lc->getMessageAnimation());
    const float length = lc->getMessageAnimation()->getPath().getLength();
    EXPECT_GT(atBadge, 0.f);
    EXPECT_NE(atBadge, length / 2.f) << "the bend makes the longest segment's middle another place";
    EXPECT_FLOAT_EQ(lc->getMessageAnimation()->getStopPoint(), atBadge);
    EXPECT_FLOAT_EQ(lc->getMessageAnimation()->getEndDistance(), atBadge);
    jpatchline_pulsate(c, 0);
    // After the release, the run to the end starts from the badge.
    EXPECT_FLOAT_EQ(lc->getMessageAnimation()->getStartDistance(), atBadge);
    jpatchline_removewiretap(c);
}

TEST_F(PatchlineViewTest, DeletingAHoldingCordDeletesItsAnimation)
{
    t_jpatchline *c = cord(0);
    // Starting at 0 makes 300 ms past the 250 ms run, so the animation is holding.
    s_now = 0;
    jpatchline_pulsate(c, 1);
    juce::Component::SafePointer<PatchlineMessageAnimation> anim(lineview(c)->getMessageAnimation());
    ASSERT_TRUE(anim);
    s_now = 300;
    anim->timerCallback();
    ASSERT_TRUE(anim && anim->isHolding());
    // Freeing the cord deletes the view, and the animation with it.
    object_free(c);
    EXPECT_FALSE(anim);
    // Only cord 2's badge (the disabled cord) is left on the decoration layer.
    EXPECT_EQ(canvas(v)->getLayer(PatcherComponent::CordDecoration)->getNumChildComponents(), 1) << "cord 2's badge";
}

} // namespace cordviewtest
