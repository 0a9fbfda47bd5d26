// Content visibility and the presentation switch without a display: which box and cord views show
// in each mode, the fade and glide times (a recording fader, no waiting), click-taking, the layers,
// the selections and the view's top-left corner.
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/registry.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/jpatchline_painter.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "system/event_state.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

using namespace pvtest;

namespace visibilitytest {

// What the fader was asked: the view, in or out, the fade time and the glide time at that moment.
struct Fade {
    juce::Component *c;
    bool in;
    int ms;
    int glide;
};
std::vector<Fade> s_fades;
PatcherComponent *s_canvas = nullptr;

void record(juce::Component *c, bool in, int ms)
{
    s_fades.push_back({c, in, ms, s_canvas ? s_canvas->getZoomController()->getAnimationTime() : -1});
    c->setAlpha(1.f);
    c->setVisible(in);
}
void rec_in(juce::Component *c, int ms) { record(c, true, ms); }
void rec_out(juce::Component *c, int ms) { record(c, false, ms); }
const PatcherComponent::Fader kRecordingFader = {rec_in, rec_out};

// The keys as the interface's key hook reads them: shift held or not.
bool s_shift = false;
t_jkeyboard_state keys()
{
    t_jkeyboard_state k = {};
    if (s_shift)
        k.modifiers = juce::ModifierKeys::shiftModifier;
    return k;
}

// "shown": in patching and presentation; "patchonly": patching only; "hidden": hidden, in the
// presentation; "deaf": shown in both and ignores clicks. Cords: shown → patchonly, and a hidden
// one shown → deaf.
const char *kPatch = R"({"patcher":{"rect":[0,0,400,300],"boxanimatetime":0,"boxes":[
  {"box":{"noxclass":"testcordbox","id":"shown","patching_rect":[100,100,60,20],"presentation":1,"presentation_rect":[20,30,80,20],"numoutlets":2}},
  {"box":{"noxclass":"testcordbox","id":"patchonly","patching_rect":[100,300,60,20]}},
  {"box":{"noxclass":"testcordbox","id":"hidden","patching_rect":[300,100,60,20],"presentation":1,"presentation_rect":[200,30,60,20],"hidden":1}},
  {"box":{"noxclass":"testcordbox","id":"deaf","patching_rect":[300,300,60,20],"presentation":1,"presentation_rect":[500,500,60,20],"ignoreclick":1}}],
 "lines":[{"patchline":{"source":["shown",0],"destination":["patchonly",0]}},
  {"patchline":{"source":["shown",1],"destination":["deaf",0],"hidden":1}}]}})";

// A client of the view recording the names it is told, with the number of box views selected at
// that moment.
struct Client {
    t_object ob;
};
std::vector<std::pair<std::string, long>> s_told;
void *client_notify(Client *, t_symbol *, t_symbol *msg, void *, void *)
{
    s_told.push_back({msg->name, s_canvas ? s_canvas->boxselectcount() : -1});
    return nullptr;
}
t_object *client_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("cvclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(c, M(client_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

class ContentVisibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cordview_boot();
        jinput_init();
        jkeyboard_setreader(keys);
        s_shift = false;
        s_fades.clear();
        s_canvas = nullptr;
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
    }
    void TearDown() override
    {
        PatcherComponent::setFader(nullptr);
        jkeyboard_setreader(nullptr);
        s_canvas = nullptr;
        if (v)
            object_free(v);
        object_free(p);
    }
    void makeView()
    {
        v = make_view(p);
        ASSERT_TRUE(v);
        s_canvas = canvas(v);
    }
    t_object *box(const char *id) { return &jpatcher_getboxfromid(p, S(id))->b_ob; }
    BoxComponent *bv(const char *id) { return boxview(v, box(id)); }
    std::vector<PatchlineComponent *> lines() { return canvas(v)->getPatchlineComponents(); }
    PatchlineComponent *hiddenLine()
    {
        for (PatchlineComponent *lc : lines())
            if (reinterpret_cast<t_jpatchline *>(lc->getObject())->hidden)
                return lc;
        return nullptr;
    }
    PatchlineComponent *shownLine()
    {
        for (PatchlineComponent *lc : lines())
            if (!reinterpret_cast<t_jpatchline *>(lc->getObject())->hidden)
                return lc;
        return nullptr;
    }
    void present(bool on) { object_attr_setlong(v, S("presentation"), on ? 1 : 0); }
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
};

TEST_F(ContentVisibilityTest, EachModeShowsItsBoxesAndOnlyPatchingShowsCords)
{
    makeView();
    ASSERT_TRUE(hiddenLine() && shownLine());
    struct Expect {
        bool presentation;
        bool shown, patchonly, hidden, deaf, cord, hiddencord, decoration;
    };
    for (const Expect &k : {Expect{false, true, true, false, true, true, false, true},
                            Expect{true, true, false, false, true, false, false, false},
                            Expect{false, true, true, false, true, true, false, true}}) {
        SCOPED_TRACE(k.presentation ? "presentation" : "patching");
        present(k.presentation);
        // "boxanimatetime" 0: everything at once, nothing left moving or fading.
        EXPECT_EQ(bv("shown")->isVisible(), k.shown);
        EXPECT_EQ(bv("patchonly")->isVisible(), k.patchonly);
        EXPECT_EQ(bv("hidden")->isVisible(), k.hidden);
        EXPECT_EQ(bv("deaf")->isVisible(), k.deaf);
        EXPECT_EQ(shownLine()->isVisible(), k.cord);
        EXPECT_EQ(hiddenLine()->isVisible(), k.hiddencord);
        EXPECT_EQ(canvas(v)->getLayer(PatcherComponent::CordDecoration)->isVisible(), k.decoration);
        EXPECT_EQ(canvas(v)->getLayer(PatcherComponent::Presentation)->isVisible(), k.presentation);
        EXPECT_TRUE(canvas(v)->getLayer(PatcherComponent::Cords)->isVisible());
        for (const char *id : {"shown", "patchonly", "deaf"}) {
            EXPECT_FALSE(juce::Desktop::getInstance().getAnimator().isAnimating(bv(id))) << id;
            EXPECT_FALSE(canvas(v)->getZoomController()->getAnimator().isAnimating(bv(id))) << id;
            EXPECT_EQ(bv(id)->getAlpha(), 1.f) << id;
        }
        // The box views take their rectangles for the mode (a box view reaches 3 pixels beyond
        // its box on every side).
        const auto b = bv("shown")->getBounds();
        int x = 0, y = 0;
        canvas(v)->canvasToWorld(k.presentation ? 20. : 100., k.presentation ? 30. : 100., x, y);
        EXPECT_EQ(b.getX(), x - 3);
        EXPECT_EQ(b.getY(), y - 3);
        EXPECT_EQ(b.getWidth(), (k.presentation ? 80 : 60) + 6);
        // A box that ignores clicks takes none, neither itself nor its children.
        bool self = true, children = true;
        bv("deaf")->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children);
        bv("shown")->getInterceptsMouseClicks(self, children);
        EXPECT_TRUE(self && children);
    }
}

TEST_F(ContentVisibilityTest, ACordMadeInPresentationShowsOnlyBackInPatching)
{
    makeView();
    present(true);
    t_atom a[4];
    atom_setobj(a, box("shown"));
    atom_setlong(a + 1, 0);
    atom_setobj(a + 2, box("deaf"));
    atom_setlong(a + 3, 0);
    object_method_typed(p, S("connect"), 4, a, nullptr);
    ASSERT_EQ(lines().size(), 3u);
    PatchlineComponent *made = lines().back();
    EXPECT_FALSE(made->isVisible());
    present(false);
    EXPECT_TRUE(made->isVisible());
}

TEST_F(ContentVisibilityTest, TheSetUpFadesOverTheBoxFadeTimeWithoutGliding)
{
    PatcherComponent::setFader(&kRecordingFader);
    makeView();
    // Views that are already as they should be are not faded again; the hidden cord and box are
    // faded out over the box fade time.
    bool hiddenCordFaded = false;
    for (const Fade &f : s_fades) {
        EXPECT_EQ(f.ms, 200);
        EXPECT_LE(f.glide, 0);
        if (f.c == hiddenLine())
            hiddenCordFaded = !f.in;
    }
    EXPECT_TRUE(hiddenCordFaded);
    EXPECT_FALSE(hiddenLine()->isVisible());
    EXPECT_FALSE(bv("hidden")->isVisible());
}

TEST_F(ContentVisibilityTest, TheSwitchFadesAndGlidesOverTheAnimateTimeSevenTimesWithShift)
{
    PatcherComponent::setFader(&kRecordingFader);
    makeView();
    object_attr_setlong(p, S("boxanimatetime"), 300);
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        s_shift = shift;
        const int t = shift ? 2100 : 300;
        s_fades.clear();
        present(true);
        bool outOfPresentation = false, cordOut = false;
        for (const Fade &f : s_fades) {
            EXPECT_EQ(f.ms, t);
            if (f.c == bv("patchonly"))
                outOfPresentation = !f.in;
            if (f.c == shownLine())
                cordOut = !f.in;
        }
        EXPECT_TRUE(outOfPresentation);
        EXPECT_TRUE(cordOut);
        // Box views glide to their presentation rectangles; the time is set back afterwards.
        juce::ComponentAnimator &glider = canvas(v)->getZoomController()->getAnimator();
        EXPECT_TRUE(glider.isAnimating(bv("shown")));
        int x = 0, y = 0;
        canvas(v)->canvasToWorld(20., 30., x, y);
        EXPECT_EQ(glider.getComponentDestination(bv("shown")).getPosition(), juce::Point<int>(x - 3, y - 3));
        EXPECT_EQ(canvas(v)->getZoomController()->getAnimationTime(), 0);
        // The glide time while the boxes were laid out: seen by the fade of a box coming back.
        s_fades.clear();
        present(false);
        bool sawBack = false;
        for (const Fade &f : s_fades)
            if (f.c == bv("patchonly")) {
                sawBack = f.in;
                EXPECT_EQ(f.glide, t);
            }
        EXPECT_TRUE(sawBack);
        glider.cancelAllAnimations(true);
    }
}

TEST_F(ContentVisibilityTest, TheSwitchEmptiesBothSelectionsAndKeepsTheTopLeftCorner)
{
    makeView();
    // The view's window and its frame lay the canvas out over all of them: size the outermost.
    juce::Component *outer = canvas(v);
    while (outer->getParentComponent())
        outer = outer->getParentComponent();
    outer->setSize(200, 150);
    ASSERT_EQ(canvas(v)->getLocalBounds(), juce::Rectangle<int>(0, 0, 200, 150));
    t_atom a;
    atom_setobj(&a, box("shown"));
    object_attr_setvalueof(v, S("selectedboxes"), 1, &a);
    atom_setobj(&a, shownLine()->getObject());
    object_attr_setvalueof(v, S("selectedlines"), 1, &a);
    ASSERT_EQ(canvas(v)->boxselectcount(), 1);
    ASSERT_EQ(canvas(v)->lineselectcount(), 1);
    // Scrolled so that canvas point (150, 120) is at the top-left.
    int px = 0, py = 0;
    canvas(v)->canvasToComponentPosition(canvas(v)->getContentComponent(), 150., 120., px, py);
    canvas(v)->getViewport()->setViewPosition(px, py);
    auto topLeft = [this] {
        double cx = 0., cy = 0.;
        canvas(v)->componentPositionToCanvas(canvas(v)->getContentComponent(),
                                             canvas(v)->getViewport()->getViewPositionX(),
                                             canvas(v)->getViewport()->getViewPositionY(), cx, cy);
        return juce::Point<double>(cx, cy);
    };
    ASSERT_EQ(topLeft(), juce::Point<double>(150., 120.));
    t_object *client = client_new();
    object_attach_byptr(client, v);
    s_told.clear();
    present(true);
    object_detach_byptr(client, v);
    object_free(client);
    // The clients hear "startdrag" while the selection is there and "enddrag" once it is emptied.
    std::vector<std::pair<std::string, long>> drags;
    for (const auto &t : s_told)
        if (t.first == "startdrag" || t.first == "enddrag")
            drags.push_back(t);
    EXPECT_EQ(drags, (std::vector<std::pair<std::string, long>>{{"startdrag", 1}, {"enddrag", 0}}));
    EXPECT_EQ(canvas(v)->boxselectcount(), 0);
    EXPECT_EQ(canvas(v)->lineselectcount(), 0);
    EXPECT_EQ(topLeft(), juce::Point<double>(150., 120.));
    present(false);
    EXPECT_EQ(topLeft(), juce::Point<double>(150., 120.));
}

} // namespace visibilitytest
