// Desktop UI components on a real X server (run under xvfb-run; without a display the tests skip
// themselves): fades read through the opacity, paint and mouse messages to the owner, owner timers.
// Events are delivered through the window's peer; the toolkit runs its loop between steps.
#include <stdlib.h>

#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/desktopuicomponent.h"
#include "jpatcherlib/graphics/jdesktopui.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

// The owner: records what reaches it.
struct Owner {
    // The object header comes first, so the pointer `object_alloc` returns is used as an Owner and
    // `&ob` is the same address handed to `jdesktopui_new` as the owner.
    t_object ob;
    // Points at the fixture's vector and is set right after allocation in SetUp; each handler
    // pushes its message name, so tests read the last delivered message with `seen.back()`.
    std::vector<std::string> *seen;
    // Both mousedown and mouseup overwrite the point and the modifiers, so after a press and
    // release these hold the release's values.
    t_pt lastpt;
    long lastmods;
    // Whether `jdesktopui_get_jgraphics` answered a context during the last paint call; the paint
    // test compares it with the null answer read outside paint.
    bool hadcontext;
    // SetUp sets 1; the hit-test test sets 0 to make the component refuse the click.
    long hit;            // the "hittest" answer
    // The timer and data pointer of the last tick; the timer test expects the handle
    // `jdesktopui_createtimer` returned and the address passed to it.
    t_jdesktopui_timer *lasttimer;
    void *lastdata;
    int ticks;
};

// Built on the first SetUp and kept for the whole run, because `owner_initclass` returns at once
// when this is set.
t_noxclass *s_owner_class = nullptr;
// With no "paint" or "hittest" method, this class makes the component fall back to its own
// answers.
t_noxclass *s_plain_class = nullptr; // no methods at all

// Casts through `void (*)(void)`, so handlers with any parameter list fit the single method type
// `class_addmethod` takes.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

void owner_paint(Owner *x, t_jdesktopui *c)
{
    x->seen->push_back("paint");
    // Read during paint; the same call made outside a paint must give null.
    x->hadcontext = jdesktopui_get_jgraphics(c) != nullptr;
}
void owner_mousedown(Owner *x, t_jdesktopui *, t_pt pt, long mods)
{
    x->seen->push_back("mousedown");
    x->lastpt = pt;
    x->lastmods = mods;
}
void owner_mouseup(Owner *x, t_jdesktopui *, t_pt pt, long mods)
{
    x->seen->push_back("mouseup");
    x->lastpt = pt;
    x->lastmods = mods;
}
// The owner's answer becomes the component's hit-test result.
long owner_hittest(Owner *x, t_jdesktopui *, long, long) { return x->hit; }
void owner_tick(Owner *x, t_jdesktopui *, t_jdesktopui_timer *t, void *data)
{
    x->ticks++;
    x->lasttimer = t;
    x->lastdata = data;
}

// Guarded, so repeated SetUp calls register the two classes once.
void owner_initclass()
{
    if (s_owner_class)
        return;
    t_noxclass *c = class_new("jdesktopui_testowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    class_addmethod(c, M(owner_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(owner_mousedown), "mousedown", atomtype_private, 0);
    class_addmethod(c, M(owner_mouseup), "mouseup", atomtype_private, 0);
    class_addmethod(c, M(owner_hittest), "hittest", atomtype_private, 0);
    class_addmethod(c, M(owner_tick), "tick", atomtype_private, 0);
    // Registered in the nobox name space, as neither class is a box.
    class_register(_sym_nobox, c);
    s_owner_class = c;
    s_plain_class = class_new("jdesktopui_testplain", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(_sym_nobox, s_plain_class);
}

// Runs the toolkit's message loop for `ms` milliseconds, so timer callbacks, fade steps and queued
// messages are delivered between test steps.
void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

class DesktopUIGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        // The kernel boots before the owner class is built, as `class_new` and `object_alloc` need
        // it.
        nox_test_boot();
        owner_initclass();
        owner = static_cast<Owner *>(object_alloc(s_owner_class));
        owner->seen = &seen;
        owner->hit = 1;
        // The fractional corner shows the rounding: 100.4 becomes 100 and 120.6 becomes 121, as
        // the first test reads back.
        t_rect r = {100.4, 120.6, 200, 100};
        ui = jdesktopui_new(&owner->ob, 0, &r);
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override
    {
        // Destroyed before the owner, which the component sends messages to; `ui` is null here
        // after the timer test has already destroyed it.
        jdesktopui_destroy(ui);
        if (owner)
            object_free(owner);
        // Released last, after the component and its window are gone.
        gui.reset();
    }
    // The handle is the DesktopUIComponent itself, so the cast reaches toolkit calls and fields
    // such as `opacity`, `fadeend` and `timers`.
    DesktopUIComponent &comp() { return *reinterpret_cast<DesktopUIComponent *>(ui); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<std::string> seen;
    Owner *owner = nullptr;
    t_jdesktopui *ui = nullptr;
};

TEST_F(DesktopUIGuiTest, CreatedHiddenAsTemporaryWindowWithRoundedBounds)
{
    EXPECT_FALSE(comp().isVisible());
    ASSERT_NE(comp().getPeer(), nullptr);
    // Both bits of this mask must be set in the peer's style flags.
    EXPECT_EQ(comp().getPeer()->getStyleFlags() & 1026, 1026);
    EXPECT_FALSE(comp().isOpaque());
    t_rect r;
    // Position rounds to whole pixels: x 100.4 gives 100, y 120.6 gives 121.
    jdesktopui_getrect(ui, &r);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 121);
    EXPECT_EQ(r.width, 200);
    t_rect none = {5, 5, 5, 5};
    // A null component writes zeros into the rectangle: the 5s sum to 0 afterwards.
    jdesktopui_getrect(nullptr, &none);
    EXPECT_EQ(none.x + none.y + none.width + none.height, 0);
    // Setting a position rounds too: 10.6 gives 11 and 20.2 gives 20.
    jdesktopui_setposition(ui, 10.6, 20.2);
    jdesktopui_getrect(ui, &r);
    EXPECT_EQ(r.x, 11);
    EXPECT_EQ(r.y, 20);
    // Null components are ignored everywhere.
    jdesktopui_setvisible(nullptr, 1);
    jdesktopui_setfadetimes(nullptr, 1, 1);
    jdesktopui_redraw(nullptr);
    // A null component reads as fully opaque.
    EXPECT_EQ(jdesktopui_getopacity(nullptr), 1.);
    EXPECT_EQ(jdesktopui_get_jgraphics(nullptr), nullptr);
}

TEST_F(DesktopUIGuiTest, ShowsAtOnceWithoutFadeAndVisibleAtFullIgnoresFadeIn)
{
    // With both fade times at their initial values, showing is immediate at opacity 1.
    jdesktopui_setvisible(ui, 1);
    EXPECT_TRUE(comp().isVisible());
    EXPECT_EQ(jdesktopui_getopacity(ui), 1.);
    // Only a fade-in time: showing an already fully visible component starts no fade.
    jdesktopui_setfadetimes(ui, 300, 0);
    jdesktopui_setvisible(ui, 1);
    EXPECT_FALSE(comp().isFading());
    EXPECT_EQ(jdesktopui_getopacity(ui), 1.);
    // With a fade-out time of 0, hiding takes effect at once.
    jdesktopui_setvisible(ui, 0);
    EXPECT_FALSE(comp().isVisible());
}

TEST_F(DesktopUIGuiTest, FadeInRisesToOneThenStopsAndFadeOutEndsHidden)
{
    jdesktopui_setfadetimes(ui, 300, 200);
    const auto start = juce::Time::getMillisecondCounter();
    jdesktopui_setvisible(ui, 1);
    EXPECT_TRUE(comp().isVisible());
    // A fade-in starts from opacity 0 right after the window is shown.
    EXPECT_EQ(jdesktopui_getopacity(ui), 0.);
    EXPECT_TRUE(comp().isFading());
    std::vector<double> samples;
    // Bounded at 2 s so a fade that never ends fails the checks instead of hanging.
    while (comp().isFading() && juce::Time::getMillisecondCounter() - start < 2000) {
        runloop(10);
        samples.push_back(jdesktopui_getopacity(ui));
    }
    const auto took = juce::Time::getMillisecondCounter() - start;
    EXPECT_FALSE(comp().isFading());
    EXPECT_EQ(jdesktopui_getopacity(ui), 1.);
    // At least 250 ms of the 300 ms fade-in must pass before it stops.
    EXPECT_GE(took, 250u);
    EXPECT_LT(took, 1000u); // loose: a shared machine
    // Each sample is at least the one before: the opacity only rises during a fade-in.
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_GE(samples[i], samples[i - 1]);

    jdesktopui_setvisible(ui, 0);
    EXPECT_TRUE(comp().isFading());
    // At most 200 loop steps of 10 ms for the 200 ms fade-out.
    for (int i = 0; i < 200 && comp().isFading(); ++i)
        runloop(10);
    EXPECT_FALSE(comp().isVisible());
    // A finished fade-out leaves the window hidden at opacity 0.
    EXPECT_EQ(jdesktopui_getopacity(ui), 0.);
}

TEST_F(DesktopUIGuiTest, FadeInFromPartOpacityLastsTheRemainingPart)
{
    // Shown at once at opacity 1 before fade times are set, so the next show is a fade from the
    // opacity written below.
    jdesktopui_setvisible(ui, 1);
    jdesktopui_setfadetimes(ui, 1000, 0);
    // Written directly to model a fade stopped part way.
    comp().opacity = 0.4f;
    const auto now = juce::Time::getMillisecondCounter();
    jdesktopui_setvisible(ui, 1);
    ASSERT_TRUE(comp().isFading());
    // `fadeend` is on the millisecond counter: from 0.4 with a 1000 ms fade-in the remaining 0.6
    // gives about now + 600.
    const int length = (int)(comp().fadeend - now);
    EXPECT_NEAR(length, 600, 5);
}

TEST_F(DesktopUIGuiTest, PaintHasAContextOnlyInsideAndMouseCarriesPointAndModifiers)
{
    jdesktopui_setvisible(ui, 1);
    // Taking a snapshot paints the component synchronously, so the owner's paint handler runs
    // before the next line.
    juce::Image snapshot = comp().createComponentSnapshot(comp().getLocalBounds());
    EXPECT_TRUE(snapshot.isValid());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "paint");
    EXPECT_TRUE(owner->hadcontext);
    // Outside paint there is no context.
    EXPECT_EQ(jdesktopui_get_jgraphics(ui), nullptr);

    auto *peer = comp().getPeer();
    ASSERT_NE(peer, nullptr);
    const auto t = juce::Time::getMillisecondCounter();
    // The toolkit takes the keys of a mouse event from its current key state.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    // A press at (12, 34) with left button and shift reaches the owner as `NOX_MOD_SHIFT |
    // NOX_MOD_LEFTBUTTON` at the same point.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {12.f, 34.f},
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier),
                           juce::MouseInputSource::defaultPressure, 0.f, t);
    ASSERT_EQ(seen.back(), "mousedown");
    EXPECT_EQ(owner->lastpt.x, 12.);
    EXPECT_EQ(owner->lastpt.y, 34.);
    EXPECT_EQ(owner->lastmods, NOX_MOD_SHIFT | NOX_MOD_LEFTBUTTON);
    // Release with no buttons 5 ms later, at the same point.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {12.f, 34.f}, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, 0.f, t + 5);
    EXPECT_EQ(seen.back(), "mouseup");
    // The key state is global to the toolkit; it is reset so later tests do not see shift held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

TEST_F(DesktopUIGuiTest, HitTestAsksTheOwnerElseTheRectangle)
{
    // The owner answers 1 from SetUp.
    EXPECT_TRUE(comp().hitTest(5, 5));
    owner->hit = 0;
    EXPECT_FALSE(comp().hitTest(5, 5)); // clicks pass: not delivered
    // The plain class has no "hittest", so its component answers by its own rectangle.
    t_object *plain = static_cast<t_object *>(object_alloc(s_plain_class));
    t_rect r = {0, 0, 50, 50};
    t_jdesktopui *other = jdesktopui_new(plain, 0, &r);
    auto *c = reinterpret_cast<DesktopUIComponent *>(other);
    // (10, 10) lies inside the 50 by 50 rectangle.
    EXPECT_TRUE(c->hitTest(10, 10));
    jdesktopui_setvisible(other, 1);
    c->createComponentSnapshot(c->getLocalBounds()); // paints without a "paint" method
    // The component is destroyed before its owner object is freed.
    jdesktopui_destroy(other);
    object_free(plain);
}

TEST_F(DesktopUIGuiTest, TimersSendTheirSelectorAndOutliveTheComponentCleanly)
{
    int data = 7;
    // The selector names the owner method each tick sends, with the timer and `&data` as
    // arguments; creation adds the timer to the component's list.
    t_jdesktopui_timer *t = jdesktopui_createtimer(ui, gensym("tick"), &data);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(comp().timers.size(), 1);
    // A created timer does not fire until started: 60 ms of the loop bring no tick.
    runloop(60);
    EXPECT_EQ(owner->ticks, 0); // not started
    // Started with a 10 ms period; the loop below waits up to 1 s for two ticks.
    jdesktopui_starttimer(t, 10);
    for (int i = 0; i < 100 && owner->ticks < 2; ++i)
        runloop(10);
    EXPECT_GE(owner->ticks, 2);
    EXPECT_EQ(owner->lasttimer, t);
    EXPECT_EQ(owner->lastdata, &data);
    // With 1 as the second argument, the stopped timer also leaves the component's list, as the
    // size check shows.
    jdesktopui_stoptimer(t, 1);
    EXPECT_EQ(comp().timers.size(), 0);

    // The component goes first while a timer runs: the timer stops and stays the owner's to free.
    t_jdesktopui_timer *live = jdesktopui_createtimer(ui, gensym("tick"), nullptr);
    jdesktopui_starttimer(live, 5);
    jdesktopui_destroy(ui);
    // Cleared so TearDown does not destroy the component again.
    ui = nullptr;
    const int ticks = owner->ticks;
    runloop(60);
    // No tick after the component is gone.
    EXPECT_EQ(owner->ticks, ticks);
    // The timer outlived its component and is freed on its own here.
    jdesktopui_destroytimer(live);
}

} // namespace
