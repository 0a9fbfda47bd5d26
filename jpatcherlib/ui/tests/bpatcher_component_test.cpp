// The embedded patcher view of a bpatcher box without a display: the component the real factory
// makes in each parent view, the offset and zoom it follows, the module inset, the outline, which
// clicks it lets through and the module frame it paints.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "jpatcherlib/ui/tests/bpatcher_scene.h"
#include "system/event_state.h"

namespace bpatcher_component_test {

using namespace bpscene;

// Read by key_hook at the moment hitTest asks; each hit-test case sets it just before asking and
// clears it after, so a value left over would change the cases after it.
long g_keys = 0; // bit 1 command, bit 2 shift
// Answers the event-state key query from g_keys: true for COMMAND only when the 1 bit is set and
// for SHIFT only when the 2 bit is set, false for any other key. So g_keys = 3 reads as command
// and shift held, and 1 as command alone.
long key_hook(t_eventstate_key k)
{
    return (k == EVENTSTATE_KEY_COMMAND && (g_keys & 1)) || (k == EVENTSTATE_KEY_SHIFT && (g_keys & 2));
}

class BPatcherComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boot comes before the hook goes in, and g_keys is cleared so that no key state from an
        // earlier test reaches this one.
        boot();
        eventstate_setkeyhook(key_hook);
        g_keys = 0;
    }
    void TearDown() override
    {
        // Views go before the patchers they show, so each component and its embedded view are
        // freed while the bpatcher box still exists.
        for (t_object *v : views)
            object_free(v);
        views.clear();
        for (t_jpatcher *p : patchers)
            object_free(p);
        patchers.clear();
        // The hook is removed before unboot, and the instance count is read only after both, once
        // every view has been freed.
        eventstate_setkeyhook(nullptr);
        unboot();
        EXPECT_EQ(patcherview_instancecount(), 0) << "inner views go with their components";
    }
    // Builds the parent through bpscene::parent and records it for TearDown; a null result is
    // returned unrecorded, so callers must assert on it.
    t_jpatcher *scene(const std::string &rect, const std::string &attrs, const std::string &inner)
    {
        t_jpatcher *p = parent(rect, attrs, inner);
        if (p)
            patchers.push_back(p);
        return p;
    }
    // Records the view for TearDown and gives its canvas a 600 x 400 area, large enough to hold
    // every bpatcher rectangle these tests use; a null view is returned unrecorded.
    t_object *view(t_jpatcher *p)
    {
        t_object *v = make_view(p);
        if (v) {
            views.push_back(v);
            canvas(v)->setBounds(0, 0, 600, 400);
        }
        return v;
    }
    std::vector<t_jpatcher *> patchers;
    std::vector<t_object *> views;
};

// A picture of the component alone at scale 1, clipped to its local bounds, so pixel (0, 0) is the
// component's top-left corner.
juce::Image picture(BPatcherComponent *c) { return c->createComponentSnapshot(c->getLocalBounds(), true, 1.f); }

// Compares the red, green and blue channels only, each within the tolerance, and ignores alpha, so
// callers that care about opacity check it themselves. With the default of 8, (120, 120, 120)
// matches (127, 127, 127); with 4 it does not.
bool same(juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// The offset and zoom cases of the model's tests, through the real factory: a component per
// parent view, each scrolled to the offset and zoomed as its own view.
TEST_F(BPatcherComponentTest, OffsetAndZoomFollowTheBoxAndEachParentView)
{
    // A 200 x 150 bpatcher at (10, 10) whose inner patcher holds one input box at canvas (50, 50).
    t_jpatcher *p = scene("10,10,200,150", "", inner_box("in", 50, 50, 30, 20));
    ASSERT_NE(p, nullptr);
    t_jbpatcher *b = bp_of(p);
    // Two views of one parent: the box is expected to make one component for each, counted just
    // below.
    t_object *v1 = view(p), *v2 = view(p);
    ASSERT_TRUE(b && v1 && v2);
    EXPECT_EQ(jbpatcher_componentcount(b), 2);
    BPatcherComponent *c1 = component_in(v1, b), *c2 = component_in(v2, b);
    ASSERT_TRUE(c1 && c2);
    ASSERT_NE(c1->innerView(), nullptr);
    EXPECT_NE(c1->innerView(), c2->innerView()) << "each parent view has its own embedded view";
    // The embedded view shows the bpatcher's own inner patcher, not a copy made for the view.
    EXPECT_EQ(object_attr_getobj(c1->innerView(), S("patcher")), jbpatcher_getpatcher(b));
    EXPECT_EQ(c1->getEmbeddedCanvas()->getParentComponent(), c1) << "the holder hosts the inner canvas here";

    EXPECT_EQ(inner_point(c1, 0., 0.), juce::Point<int>(0, 0)) << "offset (0, 0): origin at the top-left";
    // Set through the attribute after both components exist, so both must pick up the change and
    // not only a view made later.
    double off[2] = {20., 10.};
    object_attr_setdouble_array(b, S("offset"), 2, off);
    for (BPatcherComponent *c : {c1, c2}) {
        EXPECT_EQ(inner_point(c, 0., 0.), juce::Point<int>(20, 10)) << "a positive offset moves the content right and down";
        // The canvas point (-20, -10) lands on the component's origin: -20 + 20 = 0 and -10 + 10 =
        // 0.
        EXPECT_EQ(inner_point(c, -20., -10.), juce::Point<int>(0, 0));
    }

    // One parent view zooms: its component follows, the other stays; the offset point stays at the
    // top-left corner.
    object_attr_setfloat(v2, S("zoomfactor"), 2.);
    // Only v2 was zoomed, so c2's inner canvas follows it and c1's stays at 1.
    EXPECT_DOUBLE_EQ(c2->getEmbeddedCanvas()->getZoomFactor(), 2.);
    EXPECT_DOUBLE_EQ(c1->getEmbeddedCanvas()->getZoomFactor(), 1.);
    // At zoom 2 the offset point still sits at the corner, and canvas (0, 0) is 20 x 2 = 40 and 10
    // x 2 = 20 pixels from it.
    EXPECT_EQ(inner_point(c2, -20., -10.), juce::Point<int>(0, 0));
    EXPECT_EQ(inner_point(c2, 0., 0.), juce::Point<int>(40, 20));
    EXPECT_EQ(inner_point(c1, 0., 0.), juce::Point<int>(20, 10));

    // A view made at zoom 2 starts at zoom 2.
    t_object *v3 = view(p);
    // The zoom is set before the component is looked up, and the component found afterwards must
    // report the view's zoom of 2.
    object_attr_setfloat(v3, S("zoomfactor"), 2.);
    BPatcherComponent *c3 = component_in(v3, b);
    ASSERT_NE(c3, nullptr);
    EXPECT_DOUBLE_EQ(c3->getEmbeddedCanvas()->getZoomFactor(), 2.);

    // Dropping the patcher frees the embedded views; adopting one makes them again.
    jbpatcher_setpatcher(b, nullptr);
    EXPECT_EQ(c1->innerView(), nullptr);
    EXPECT_EQ(c1->getNumChildComponents(), 0);
    EXPECT_EQ(inner_point(c1, 0., 0.), juce::Point<int>(0, 0)) << "no canvas: nothing converts";
}

TEST_F(BPatcherComponentTest, ModuleModeInsetsTheCanvasAndResizingKeepsTheScroll)
{
    // inset is a toolkit BorderSize in the order top, left, bottom, right; in module mode a w x h
    // component holds its canvas at (6, 18), sized w - 12 by h - 36.
    struct Case {
        const char *what;
        const char *attrs;
        juce::BorderSize<int> inset;
    } cases[] = {
        {"plain", "", {0, 0, 0, 0}},
        {"module", R"(,"modulemode":1)", {18, 6, 18, 6}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The offset (30, 15) is set in the JSON so there is a scroll position that the resize
        // must keep.
        t_jpatcher *p = scene("10,10,200,150", std::string(R"(,"offset":[30,15])") + k.attrs, inner_box("in", 50, 50, 30, 20));
        t_object *v = view(p);
        BPatcherComponent *c = component_in(v, bp_of(p));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getEmbeddedCanvas()->getBounds(), k.inset.subtractedFrom(c->getLocalBounds()));
        // Both the viewport's position and where canvas (0, 0) shows are taken before the resize,
        // so the checks below catch either kind of rescroll.
        const juce::Point<int> before = c->getEmbeddedCanvas()->getViewport()->getViewPosition();
        const juce::Point<int> shown = inner_point(c, 0., 0.);
        // The width grows by 40 while the height shrinks by 20, so one resize tests growing and
        // shrinking at once.
        c->setSize(c->getWidth() + 40, c->getHeight() - 20);
        EXPECT_EQ(c->getEmbeddedCanvas()->getBounds(), k.inset.subtractedFrom(c->getLocalBounds()));
        EXPECT_EQ(c->getEmbeddedCanvas()->getViewport()->getViewPosition(), before);
        EXPECT_EQ(inner_point(c, 0., 0.), shown);
    }
}

TEST_F(BPatcherComponentTest, BorderDrawsABlackOutlineInEveryView)
{
    // The outline is checked with the attribute off and on, and in two views each time, since each
    // view has its own component.
    for (const bool border : {false, true}) {
        SCOPED_TRACE(border ? "border" : "no border");
        t_jpatcher *p = scene("10,10,120,90", border ? R"(,"border":1)" : "", inner_box("in", 50, 50, 30, 20));
        for (t_object *v : {view(p), view(p)}) {
            BPatcherComponent *c = component_in(v, bp_of(p));
            ASSERT_NE(c, nullptr);
            // Both views are locked; a locked parent is the case in which the unbordered box is
            // expected to draw no outline.
            ASSERT_EQ(object_attr_getlong(v, S("locked")), 1);
            const juce::Image img = picture(c);
            const int w = img.getWidth(), h = img.getHeight();
            // The middle pixel of each outer row and column of the picture, away from the corners.
            for (const juce::Point<int> edge : {juce::Point<int>(0, h / 2), juce::Point<int>(w - 1, h / 2),
                                               juce::Point<int>(w / 2, 0), juce::Point<int>(w / 2, h - 1)}) {
                const juce::Colour at = img.getPixelAt(edge.x, edge.y);
                // With a border, all four edges must be nearly opaque (alpha above 200) and within
                // 8 levels of black.
                if (border)
                    EXPECT_TRUE(at.getAlpha() > 200 && same(at, juce::Colours::black)) << edge.toString() << " " << at.toString();
                else
                    EXPECT_FALSE(at.getAlpha() > 200 && (same(at, juce::Colours::black) || same(at, juce::Colours::lightblue)))
                        << "a locked parent draws no outline, at " << edge.toString() << " " << at.toString();
            }
        }
    }
}

TEST_F(BPatcherComponentTest, HitTestLetsCommandShiftClicksPassWithLockedDragScroll)
{
    // keys uses g_keys' bits (3 is command and shift); hit is whether the component takes the
    // click.
    struct Case {
        const char *what;
        const char *attrs;
        long keys;
        bool hit;
    } cases[] = {
        {"plain, no keys", "", 0, true},
        {"plain, command-shift", "", 3, true},
        {"lockeddragscroll, no keys", R"(,"lockeddragscroll":1)", 0, true},
        {"lockeddragscroll, command only", R"(,"lockeddragscroll":1)", 1, true},
        {"lockeddragscroll, command-shift", R"(,"lockeddragscroll":1)", 3, false},
        {"clickthrough, empty part", R"(,"clickthrough":1)", 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        t_jpatcher *p = scene("10,10,200,150", k.attrs, inner_box("in", 50, 50, 30, 20));
        BPatcherComponent *c = component_in(view(p), bp_of(p));
        ASSERT_NE(c, nullptr);
        // Set before hitTest because key_hook reads g_keys at the time of the call.
        g_keys = k.keys;
        // On the inner box, except for the clickthrough case, which asks about an empty part.
        const juce::Point<int> at = std::string(k.what).rfind("clickthrough", 0) == 0 ? juce::Point<int>(5, 5)
                                                                                         : inner_point(c, 60., 60.);
        EXPECT_EQ(c->hitTest(at.x, at.y), k.hit);
        // (-3, 5) lies left of the component, and every case must refuse it.
        EXPECT_FALSE(c->hitTest(-3, 5)) << "outside";
        g_keys = 0;
    }
}

// Counts the runs of the colour along a row of the picture.
int runs(const juce::Image &img, int y, juce::Colour colour)
{
    int n = 0;
    bool in = false;
    for (int x = 0; x < img.getWidth(); x++) {
        // A tolerance of 4 keeps the frame grey (0.5) and the offered grey (0.69) apart, about 48
        // levels from each other.
        const bool now = same(img.getPixelAt(x, y), colour, 4);
        n += now && !in;
        in = now;
    }
    return n;
}

TEST_F(BPatcherComponentTest, ModuleFrameMarkersExpanderAndDeleter)
{
    const juce::Colour frame = juce::Colour::fromFloatRGBA(0.5f, 0.5f, 0.5f, 1.f);
    const juce::Colour offered = juce::Colour::fromFloatRGBA(0.69f, 0.69f, 0.69f, 1.f);
    // inlets is the number of inner inlet boxes, offer sets the first inlet's state, panel adds a
    // box named editorpanel, and deleter and expander are the circles the frame is expected to
    // draw.
    struct Case {
        const char *what;
        int inlets;
        bool offer;
        bool panel;
        bool deleter, expander;
    } cases[] = {
        {"no inlet shown: deleter", 1, false, false, true, false},
        {"no inlet shown, editor panel: expander and deleter", 1, false, true, true, true},
        {"an inlet shown: neither", 1, true, true, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Inlet boxes in a row at inner y 10.
        std::string inner = ports("inlet", k.inlets, 10);
        if (k.panel)
            inner += "," + inner_box("editorpanel", 0, 100, 50, 40);
        t_jpatcher *p = scene("10,10,200,100", R"(,"modulemode":1)", inner);
        t_jbpatcher *b = bp_of(p);
        BPatcherComponent *c = component_in(view(p), b);
        ASSERT_NE(c, nullptr);
        // The module is expected to report a panel exactly when the editorpanel box was added to
        // the inner patcher.
        ASSERT_EQ(b->j_module.haspanel != 0, k.panel);
        // Written straight into the module record after the component is made and before the
        // picture is taken, so the painting reads the new state.
        b->j_module.inletstate[0] = k.offer ? 1 : 0;
        const juce::Image img = picture(c);
        const int W = img.getWidth();
        // Inside each circle, off its white strokes.
        EXPECT_NE(same(img.getPixelAt(W - 16 + 1, 8), frame, 4), k.deleter) << "deleter";
        EXPECT_NE(same(img.getPixelAt(W - 30 + 1, 8), frame, 4), k.expander) << "expander";
        EXPECT_EQ(runs(img, 9, offered) > 0, k.offer) << "inlet marker";
    }

    // More ports than the record holds: the first 16 of each are drawn.
    t_jpatcher *p = scene("10,10,600,100", R"(,"modulemode":1)", ports("inlet", 20, 10) + "," + ports("outlet", 20, 60));
    t_jbpatcher *b = bp_of(p);
    BPatcherComponent *c = component_in(view(p), b);
    ASSERT_NE(c, nullptr);
    // Zeroed before calcpositions fills it, so a count it fails to set reads 0 and fails the
    // assertions.
    t_jbpatcher_modulepositions pos = {};
    jbpatcher_module_calcpositions(b, &pos);
    // The positions report all 20 ports, while the painting below must stop at 16 markers on each
    // side.
    ASSERT_EQ(pos.numinlets, 20);
    ASSERT_EQ(pos.numoutlets, 20);
    // Every entry of the inlet state array is set to offered, whatever its length.
    for (unsigned char &s : b->j_module.inletstate)
        s = 1;
    const juce::Image img = picture(c);
    EXPECT_EQ(runs(img, 9, offered), 16) << "inlet markers";
    // The outlet row is read 5 pixels below the top of the first outlet's rectangle from
    // calcpositions.
    EXPECT_EQ(runs(img, static_cast<int>(pos.outlets[0].rect.y) + 5, offered), 16) << "outlet markers";
}

// The picture fixture of the window test, painted without a window: the canvas's own picture of
// its content, as the view's image is made, is the same as the window's.
TEST_F(BPatcherComponentTest, TheFixtureRendersHeadlessAsInTheWindow)
{
    t_jpatcher *p = fixture();
    ASSERT_NE(p, nullptr);
    // Recorded in patchers so TearDown frees it after the view.
    patchers.push_back(p);
    t_object *v = view(p);
    // Resized to 400 x 300, the size of the window in the window test that shares the reference
    // picture.
    canvas(v)->setBounds(0, 0, 400, 300);
    const t_rect all = {0., 0., 400., 300.};
    // The snapshot covers canvas (0, 0) to (400, 300), the whole area the window shows.
    const juce::Image img = canvas(v)->createPatcherSnapshot(&all);
    expect_picture(img.convertedToFormat(juce::Image::ARGB), "bpatcher_module_offset.png");
}

} // namespace bpatcher_component_test
