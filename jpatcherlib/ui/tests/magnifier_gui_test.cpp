// The magnifier over two fixture windows on a real X server (run under xvfb-run; without a display
// the tests skip themselves): the lens shows the canvas under the pointer at twice its size, the
// enclosing window's canvas over an embedded patcher, turns white when the magnified view is
// hidden, follows the view's presentation mode both ways, follows only with Option in mode 2, and
// leaves alone the views it must not magnify. Pointer moves go through the windows' peers; the lens
// over a fixed point matches its reference picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/ClippedToPathComponent.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/ui/PatcherMagnifierComponent.h"
#include "jpatcherlib/ui/magnifier.h"
#include "jpatcherlib/ui/tests/bpatcher_scene.h"
#include "system/event_state.h"
#include "tests/support/display_guard.h"

namespace magnifier_gui_test {

using namespace bpscene;
using components_test::pump;
using components_test::pumpUntil;

bool g_option = false;
long key_hook(t_eventstate_key k) { return k == EVENTSTATE_KEY_OPTION && g_option; }

// A pointer move at the screen point through the window's peer (the real pointer goes there too).
void move_to(juce::Component *window, juce::Point<int> screen)
{
    jmouse_setposition_global(screen.x, screen.y);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

// Owners of a view: one without "allowmagnifier", one answering 0, one answering 1.
void owners_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    class_register(_sym_nobox, class_new("magtestmute", nullptr, nullptr, sizeof(t_object), nullptr, 0));
    for (const auto &[name, allow] : {std::pair<const char *, long>{"magtestrefuse", 0}, {"magtestallow", 1}}) {
        t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
        if (allow)
            class_addmethod(c, M(+[](t_object *, t_atom_long *out) -> void * {
                                *out = 1;
                                return nullptr;
                            }),
                            "allowmagnifier", atomtype_private, 0);
        else
            class_addmethod(c, M(+[](t_object *, t_atom_long *) -> void * { return nullptr; }), "allowmagnifier",
                            atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
}

std::vector<double> rect_of(t_object *o, const char *attr)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<double> out;
    if (object_attr_getvalueof(o, S(attr), &ac, &av) == NOX_ERR_NONE && av)
        for (long i = 0; i < ac; i++)
            out.push_back(atom_getfloat(av + i));
    if (av)
        sysmem_freeptr(av);
    return out;
}

class MagnifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        boot();
        paintbox_initclass();
        owners_init();
        magnifier_initclass();
        eventstate_setkeyhook(key_hook);
        g_option = false;
        // Window 1: three boxes, at (100, 100), 400 x 300.
        p1 = nox_test_patcher_new();
        p1->p_toolbarid = S("patcher");
        for (int i = 0; i < 3; i++) {
            char text[128];
            snprintf(text, sizeof(text), "@noxclass pvpaintbox @patching_rect %d %d 50 24", 30 + 90 * i, 40 + 60 * i);
            newobject_sprintf(&p1->p_ob, text);
        }
        v1 = make_bare_view(p1);
        object_method(v1, S("makevisible"));
        w1 = window_showing(v1, 100, 100, 400, 300);
        // Window 2: an embedded module, at (600, 100), 400 x 300.
        p2 = fixture();
        p2->p_toolbarid = S("patcher");
        v2 = make_bare_view(p2);
        object_method(v2, S("makevisible"));
        w2 = window_showing(v2, 600, 100, 400, 300);
        // The pointer starts away from the windows (an earlier test may have left it there), the
        // real one and the toolkit's: the toolkit reports no move to the point it last saw, so a
        // first move to where an earlier test's last move went would reach no listener.
        move_to(w1.get(), {5, 1000});
        pump(50);
    }
    void TearDown() override
    {
        if (!gui)
            return;
        magnifier_shutdown();
        eventstate_setkeyhook(nullptr);
        for (auto *w : {&w1, &w2, &w3})
            w->reset();
        for (t_object *v : {v1, v2, v3})
            if (v)
                object_free(v);
        for (t_jpatcher *p : {p1, p2, p3})
            if (p)
                object_free(p);
        unboot();
        pump(10);
    }
    // The magnifier shown, with its component.
    PatcherMagnifierComponent *lens()
    {
        if (!magnifier_get() || !reinterpret_cast<t_magnifier *>(magnifier_get())->component->isOnDesktop())
            magnifier_toggle();
        t_object *m = magnifier_get();
        return m ? reinterpret_cast<t_magnifier *>(m)->component : nullptr;
    }
    static t_magnifier *mag() { return reinterpret_cast<t_magnifier *>(magnifier_get()); }
    // The screen point of a canvas point of a view.
    static juce::Point<int> screen_of(t_object *v, double cx, double cy)
    {
        int x = 0, y = 0;
        canvas(v)->canvasToScreen(cx, cy, x, y);
        return {x, y};
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    t_object *v1 = nullptr, *v2 = nullptr, *v3 = nullptr;
    std::unique_ptr<juce::Component> w1, w2, w3;
};

// ---- following the pointer ----

TEST_F(MagnifierTest, InModeOneTheLensShowsTheCanvasUnderThePointerAtTwiceItsSizeCentredOnIt)
{
    PatcherMagnifierComponent *c = lens();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMode(), PatcherMagnifierComponent::underCursor);
    EXPECT_EQ(c->getWidth(), 200);
    const auto at = screen_of(v1, 140., 110.);
    move_to(w1.get(), at);
    ASSERT_EQ(c->getTarget(), canvas(v1));
    t_object *mv = c->getMagnifierView();
    ASSERT_NE(mv, nullptr);
    EXPECT_EQ(mag()->patcherview, v1);
    EXPECT_EQ(mag()->floatingpatcherview, mv);
    EXPECT_EQ(object_attr_getobj(mv, S("patcher")), &p1->p_ob) << "a second view of the same patcher";
    EXPECT_EQ(pv(mv)->holder, nullptr) << "without a window";
    EXPECT_EQ(c->getClip().getContentComponent(), canvas(mv));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(mv, S("zoomfactor")), 2.);
    const auto r = rect_of(mv, "visiblecanvasrect");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0] + r[2] / 2, 140., 1.) << "centred on the pointer";
    EXPECT_NEAR(r[1] + r[3] / 2, 110., 1.);
    EXPECT_NEAR(r[2], 100., 1.) << "half the lens's size";
    EXPECT_NEAR(r[3], 100., 1.);
    const auto source = rect_of(v1, "rect");
    ASSERT_EQ(source.size(), 4u);
    EXPECT_EQ(rect_of(mv, "minimumviewspan"), (std::vector<double>{-100., -100., source[2] + 200., source[3] + 200.}));

    // A move within the same window keeps the view and recentres it.
    move_to(w1.get(), screen_of(v1, 250., 170.));
    EXPECT_EQ(c->getMagnifierView(), mv);
    const auto r2 = rect_of(mv, "visiblecanvasrect");
    ASSERT_EQ(r2.size(), 4u);
    EXPECT_NEAR(r2[0] + r2[2] / 2, 250., 1.);

    // Over the other window the lens takes that window's canvas.
    move_to(w2.get(), screen_of(v2, 300., 250.));
    EXPECT_EQ(c->getTarget(), canvas(v2));
    EXPECT_EQ(mag()->patcherview, v2);
}

TEST_F(MagnifierTest, TheLensOverAFixedPointMatchesItsPicture)
{
    PatcherMagnifierComponent *c = lens();
    ASSERT_NE(c, nullptr);
    move_to(w1.get(), screen_of(v1, 150., 110.));
    ASSERT_NE(c->getMagnifierView(), nullptr);
    pump(50);
    expect_picture(c->createComponentSnapshot(c->getLocalBounds(), true, 1.f), "magnifier_lens.png");
}

TEST_F(MagnifierTest, OverABoxInsideAnEmbeddedPatcherTheLensShowsTheEnclosingWindowsCanvas)
{
    PatcherMagnifierComponent *c = lens();
    BPatcherComponent *module = component_in(v2, bp_of(p2));
    ASSERT_TRUE(c && module && module->getEmbeddedCanvas());
    // The inner input box "a" sits at (10, 30) in the inner patcher.
    const auto at = module->localPointToGlobal(inner_point(module, 30., 45.));
    juce::Component *under = w2->getComponentAt(w2->getLocalPoint(nullptr, at));
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(module->getEmbeddedCanvas()->isParentOf(under)) << "the point is inside the embedded canvas";
    move_to(w2.get(), at);
    EXPECT_EQ(c->getTarget(), canvas(v2));
    EXPECT_EQ(c->getSourceView(), v2);
}

// ---- the views' state ----

TEST_F(MagnifierTest, HidingTheMagnifiedViewFreesTheLensViewAndTheLensTurnsWhite)
{
    PatcherMagnifierComponent *c = lens();
    move_to(w1.get(), screen_of(v1, 150., 110.));
    ASSERT_NE(c->getMagnifierView(), nullptr);
    const long views = patcherview_instancecount();
    ASSERT_TRUE(patcherview_isvisible(v1));
    object_method(v1, S("invis"));
    EXPECT_EQ(c->getMagnifierView(), nullptr);
    EXPECT_EQ(c->getTarget(), nullptr);
    EXPECT_EQ(mag()->patcherview, nullptr);
    EXPECT_EQ(mag()->floatingpatcherview, nullptr);
    EXPECT_EQ(patcherview_instancecount(), views - 1);
    EXPECT_EQ(c->getClip().getContentComponent(), nullptr);
    const juce::Image shot = c->createComponentSnapshot(c->getLocalBounds(), true, 1.f);
    EXPECT_EQ(shot.getPixelAt(100, 100), juce::Colours::white);
    EXPECT_EQ(shot.getPixelAt(60, 140), juce::Colours::white);

    // Freeing the magnifier's own view lets it go without a second free.
    move_to(w2.get(), screen_of(v2, 300., 250.));
    ASSERT_NE(c->getMagnifierView(), nullptr);
    object_free(c->getMagnifierView());
    EXPECT_EQ(c->getMagnifierView(), nullptr);
    EXPECT_EQ(c->getTarget(), nullptr);

    // Closing the magnified patcher frees both its views, the lens's among them, once each.
    move_to(w2.get(), screen_of(v2, 310., 250.));
    ASSERT_NE(c->getMagnifierView(), nullptr);
    const long before = patcherview_instancecount();
    object_free(p2);
    p2 = nullptr;
    v2 = nullptr;
    EXPECT_EQ(c->getMagnifierView(), nullptr);
    EXPECT_EQ(c->getTarget(), nullptr);
    EXPECT_EQ(patcherview_instancecount(), before - 4) << "both views, each with the module's embedded view";
}

TEST_F(MagnifierTest, TheHandleDragsTheLensAndAPressOutsideLensAndHandleIsIgnored)
{
    PatcherMagnifierComponent *c = lens();
    ASSERT_NE(c->getPeer(), nullptr);
    const auto press = [c](juce::Point<int> local, juce::Point<int> to) {
        const juce::ModifierKeys down(juce::ModifierKeys::leftButtonModifier);
        for (const auto &[at, mods] : {std::pair<juce::Point<int>, juce::ModifierKeys>{local, {}}, {local, down},
                                       {to, down}, {to, {}}}) {
            juce::ModifierKeys::currentModifiers = mods;
            c->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                           juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
        }
    };
    c->setTopLeftPosition(300, 600);
    // The top-left corner lies outside the circle and the handle: the drag is ignored.
    press({3, 3}, {40, 30});
    EXPECT_EQ(c->getScreenPosition(), juce::Point<int>(300, 600));
    // The handle in the bottom-right corner drags the window by the drag's offset.
    press({190, 186}, {230, 196});
    EXPECT_EQ(c->getScreenPosition(), juce::Point<int>(340, 610));
}

TEST_F(MagnifierTest, PresentationModeAndSelectionsFollowBetweenTheTwoViewsBothWays)
{
    PatcherMagnifierComponent *c = lens();
    const std::vector<std::string> names = {"presentation", "locked", "selectedboxes", "selectedlines"};
    ASSERT_EQ(c->getSynchronizedAttributes().size(), names.size());
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(c->getSynchronizedAttributes()[i], S(names[i].c_str()));

    // The magnified view's mode and selection at the time the lens takes it are copied.
    object_attr_setlong(jpatcher_getfirstobject(p1), S("presentation"), 1);
    object_attr_setlong(v1, S("presentation"), 1);
    t_atom box;
    atom_setobj(&box, jpatcher_getfirstobject(p1));
    object_attr_setvalueof(v1, S("selectedboxes"), 1, &box);
    ASSERT_EQ(rect_of(v1, "selectedboxes").size(), 1u);
    move_to(w1.get(), screen_of(v1, 150., 110.));
    t_object *mv = c->getMagnifierView();
    ASSERT_NE(mv, nullptr);
    EXPECT_EQ(object_attr_getlong(mv, S("presentation")), 1);
    EXPECT_EQ(rect_of(mv, "selectedboxes").size(), 1u);

    object_attr_setlong(v1, S("presentation"), 0);
    EXPECT_EQ(object_attr_getlong(mv, S("presentation")), 0) << "the magnified view switched";
    object_attr_setlong(mv, S("presentation"), 1);
    EXPECT_EQ(object_attr_getlong(v1, S("presentation")), 1) << "the lens view switched the other back";
}

// ---- modes and the views not magnified ----

TEST_F(MagnifierTest, InModeTwoTheLensFollowsOnlyWhileOptionIsHeld)
{
    PatcherMagnifierComponent *c = lens();
    c->setMode(PatcherMagnifierComponent::underCursorWithOption);
    move_to(w1.get(), screen_of(v1, 150., 110.));
    EXPECT_EQ(c->getTarget(), nullptr);
    g_option = true;
    move_to(w1.get(), screen_of(v1, 152., 112.)); // a move the toolkit reports: the point differs
    EXPECT_EQ(c->getTarget(), canvas(v1));
    g_option = false;
    move_to(w2.get(), screen_of(v2, 300., 250.));
    EXPECT_EQ(c->getTarget(), canvas(v1)) << "without Option the lens stays";
}

TEST_F(MagnifierTest, AViewWhoseOwnerRefusesOrWithoutToolbarIsNotMagnified)
{
    PatcherMagnifierComponent *c = lens();
    // Window 3 takes each case in turn; the lens stays on window 1.
    const struct {
        const char *owner; // null: none
        const char *toolbar;
        bool magnified;
    } cases[] = {{"magtestmute", "patcher", false},
                 {"magtestrefuse", "patcher", false},
                 {nullptr, "", false},
                 {"magtestallow", "patcher", true},
                 {nullptr, "patcher", true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.owner ? k.owner : "no owner") + " / '" + k.toolbar + "'");
        move_to(w1.get(), screen_of(v1, 150., 110.));
        ASSERT_EQ(c->getTarget(), canvas(v1));
        p3 = nox_test_patcher_new();
        p3->p_toolbarid = S(k.toolbar);
        v3 = make_bare_view(p3);
        t_object *owner = k.owner ? static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, S(k.owner)))) : nullptr;
        object_attr_setobj(v3, S("owner"), owner);
        w3 = window_showing(v3, 300, 500, 300, 200);
        move_to(w3.get(), screen_of(v3, 100., 100.));
        EXPECT_EQ(c->getTarget(), k.magnified ? canvas(v3) : canvas(v1));
        move_to(w1.get(), screen_of(v1, 150., 110.));
        w3.reset();
        object_free(v3);
        object_free(p3);
        v3 = nullptr;
        p3 = nullptr;
        if (owner)
            object_free(owner);
    }
}

// ---- placing, the settings menu and toggling ----

TEST_F(MagnifierTest, PlacesItsLensAndSettingsButtonAndItsMenuTicksTheMode)
{
    const juce::Rectangle<int> work(0, 0, 1280, 1000);
    const struct {
        int mode, px, py, x, y;
    } rows[] = {{1, 300, 400, 500, 300},    // one width right of the pointer
                {2, 300, 400, 500, 300},    //
                {3, 300, 400, 200, 300},    // centred on the pointer
                {1, 1100, 400, 1300, 300},  // 20 past the edge: kept
                {1, 1106, 400, 680, 300},   // 26 past: the edge less three widths
                {3, 1250, 400, 1150, 300}}; // centred, never moved back
    for (const auto &r : rows)
        EXPECT_EQ(PatcherMagnifierComponent::positionFor(r.mode, {r.px, r.py}, work, 200, 200), juce::Point<int>(r.x, r.y))
            << r.mode << " at " << r.px;
    EXPECT_EQ(PatcherMagnifierComponent::settingsButtonBounds(200, 200), juce::Rectangle<int>(171, 171, 14, 14));

    PatcherMagnifierComponent *c = lens();
    EXPECT_EQ(c->getSettingsButton().getBounds(), juce::Rectangle<int>(171, 171, 14, 14));
    EXPECT_TRUE(c->getLensPath().contains(100.f, 100.f));
    EXPECT_TRUE(c->getHandlePath().contains(185.f, 185.f)) << "the corner handle";
    EXPECT_FALSE(c->getHandlePath().contains(15.f, 185.f));

    // The menu: the three modes, the current one ticked; choosing mode 3 keeps it.
    static std::vector<std::pair<std::string, bool>> items;
    static int choose = 0;
    items.clear();
    choose = 3;
    auto before = jpopupmenu_setchooser([](t_jpopupmenu *menu, juce::Rectangle<int>, int) -> int {
        for (juce::PopupMenu::MenuItemIterator it(menu->menu); it.next();)
            items.emplace_back(it.getItem().text.toStdString(), it.getItem().isTicked);
        return choose;
    });
    c->settingsButtonClicked();
    EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"Magnify under cursor", true},
                                                                {"Magnify under cursor when Option key is pressed", false},
                                                                {"Magnify under magnifier", false}}));
    EXPECT_EQ(c->getMode(), PatcherMagnifierComponent::underMagnifier);
    items.clear();
    choose = 0;
    c->settingsButtonClicked();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[2].second);
    EXPECT_EQ(c->getMode(), PatcherMagnifierComponent::underMagnifier) << "no choice keeps the mode";
    jpopupmenu_setchooser(before);

    // In mode 3 the lens shows what lies under its own centre.
    c->setTopLeftPosition(screen_of(v1, 150., 110.) - juce::Point<int>(100, 100));
    c->updateWithCurrentPosition();
    EXPECT_EQ(c->getTarget(), canvas(v1));
    const auto r = rect_of(c->getMagnifierView(), "visiblecanvasrect");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0] + r[2] / 2, 150., 1.);
}

TEST_F(MagnifierTest, NoxMagnifierTogglesTheLensAndTwoTogglesLeaveNoViewNorListener)
{
    nox_setmagnifierhook(magnifier_toggle);
    EXPECT_EQ(magnifier_get(), nullptr);
    typedmess(nox_get(), S("magnifier"), 0, nullptr);
    ASSERT_NE(magnifier_get(), nullptr);
    PatcherMagnifierComponent *c = mag()->component;
    EXPECT_TRUE(c->isOnDesktop());
    EXPECT_TRUE(c->isAlwaysOnTop());
    move_to(w1.get(), screen_of(v1, 150., 110.));
    ASSERT_NE(c->getMagnifierView(), nullptr);
    const long views = patcherview_instancecount();

    typedmess(nox_get(), S("magnifier"), 0, nullptr);
    EXPECT_FALSE(c->isOnDesktop());
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(c->getMagnifierView(), nullptr);
    EXPECT_EQ(patcherview_instancecount(), views - 1);
    // No longer listening: a move over a window makes no view.
    move_to(w1.get(), screen_of(v1, 250., 170.));
    move_to(w2.get(), screen_of(v2, 300., 250.));
    EXPECT_EQ(c->getMagnifierView(), nullptr);
    EXPECT_EQ(c->getTarget(), nullptr);

    // Shown again, then freed at shut-down while shown.
    typedmess(nox_get(), S("magnifier"), 0, nullptr);
    EXPECT_TRUE(c->isOnDesktop());
    move_to(w1.get(), screen_of(v1, 150., 110.));
    ASSERT_NE(c->getMagnifierView(), nullptr);
    magnifier_shutdown();
    EXPECT_EQ(magnifier_get(), nullptr);
    EXPECT_EQ(patcherview_instancecount(), views - 1);
    nox_setmagnifierhook(nullptr);
    typedmess(nox_get(), S("magnifier"), 0, nullptr);
    EXPECT_EQ(magnifier_get(), nullptr) << "without the hook the message does nothing";
}

} // namespace magnifier_gui_test
