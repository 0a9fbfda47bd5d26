// The palette holder on a real X server (run under xvfb-run; without a display the tests skip
// themselves): a palette patcher of three painting boxes shown through a patcher view of class
// "jpatcherholder" over a fixture window, a recording palette object answering the input layer's
// questions with scripted atoms, and a recording target view. Mouse and keys are synthesized
// through the holder window's peer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/JPatcherHolderComponent.h"
#include "jpatcherlib/ui/PatcherClickScreen.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PrototypeButtonComponent.h"
#include "jpatcherlib/ui/jpatcherholder.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace jpatcherholder_gui_test {

using nox_test::L;
using nox_test::O;
using pvtest::M;
using pvtest::S;

// Runs the JUCE message loop for `ms` milliseconds, so queued work such as repaints, focus changes
// and window hiding happens before the next check.
void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// ---- the palette object: scripted answers, a log of the questions ----

struct Palette {
    // The kernel header comes first, so a `Palette` pointer and `&ob` give the same address; the
    // fixture passes `&palette->ob` to the holder and the `Palette` pointer itself to
    // `object_free`.
    t_object ob;
    // Held through a pointer, made in `palette_new` and deleted in `palette_free`; tests fill it
    // through `answer()` before the questions are asked.
    std::map<std::string, t_atom> *answers; // by message; unset: the integer 0
    std::vector<std::string> *log;
    std::vector<t_object *> *boxes; // for naming boxes in the log
    // Handed back unchanged by `holderoptions`; 0 unless a test sets it before `make()`.
    char options;
    // Copied whole by `resizelimits`; `palette_new` sets only the first entry to -1, and
    // `OptionsLimitsAndRectangles` fills all four before the holder is made.
    double limits[4];
};

t_noxclass *s_palette = nullptr;

// Turns a box pointer into its index in `boxes`, so log lines read "box0" to "box2". A pointer not
// in the list becomes "other", and null becomes "none".
std::string box_name(Palette *x, t_object *box)
{
    for (size_t i = 0; i < x->boxes->size(); i++)
        if ((*x->boxes)[i] == box)
            return "box" + std::to_string(i);
    return box ? "other" : "none";
}

// Shared handler for the seven questions. It logs the message name, then the third argument as a
// box name and the fourth as a number when present. It answers with the scripted atom for that
// name, or integer 0 if none is set. Example: "keyaction" with a null box and a key code logs
// "keyaction none <code>".
t_noxerr palette_ask(Palette *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    std::string line = s->name;
    // The first two arguments are never logged; only the box in the third place and the number in
    // the fourth reach the log.
    if (argc >= 3)
        line += " " + box_name(x, static_cast<t_object *>(atom_getobj(argv + 2)));
    if (argc >= 4)
        line += " " + std::to_string(atom_getlong(argv + 3));
    x->log->push_back(line);
    auto it = x->answers->find(s->name);
    if (it != x->answers->end())
        *rv = it->second;
    else
        atom_setlong(rv, 0);
    return NOX_ERR_NONE;
}

// Logs the first two arguments as width and height; resizing the patcher component to 210 by 130
// gives "resizeaction 210 130".
t_noxerr palette_resize(Palette *x, t_symbol *, long argc, t_atom *argv, t_atom *)
{
    if (argc >= 2)
        x->log->push_back("resizeaction " + std::to_string(atom_getlong(argv)) + " " + std::to_string(atom_getlong(argv + 1)));
    return NOX_ERR_NONE;
}

// The comma expression logs first and then yields the null result.
void *palette_invisaction(Palette *x) { return x->log->push_back("invisaction"), nullptr; }
// Writes the scripted flags into the caller's char.
void *palette_holderoptions(Palette *x, char *flags)
{
    *flags = x->options;
    return nullptr;
}
// Copies all four doubles, so the caller must supply room for four.
void *palette_resizelimits(Palette *x, double *limits)
{
    std::memcpy(limits, x->limits, sizeof x->limits);
    return nullptr;
}

// Allocates through the palette class so the kernel header is set up, then makes the three
// containers; with `answers` empty, every question is answered 0 until a test scripts it.
void *palette_new()
{
    auto *x = static_cast<Palette *>(object_alloc(s_palette));
    x->answers = new std::map<std::string, t_atom>;
    x->log = new std::vector<std::string>;
    x->boxes = new std::vector<t_object *>;
    x->options = 0;
    x->limits[0] = -1.;
    return x;
}

// Deletes only the containers; the object's own memory is left to `object_free`.
void palette_free(Palette *x)
{
    delete x->answers;
    delete x->log;
    delete x->boxes;
}

// ---- the target view: counts "showtarget" ----

struct Target {
    t_object ob;
    // The target class is made with no new method, so the fixture zeroes this itself after
    // `object_alloc`.
    long shown;
};

t_noxclass *s_target = nullptr;

// Counts each "showtarget"; tests expect 1 after any dismissal.
void *target_showtarget(Target *x) { return x->shown++, nullptr; }

// The third box of the palette records the clicks that reach it.
std::vector<std::string> g_boxclicks;
// Both handlers ignore their arguments and only record the order in which presses and releases
// reach the box.
void *clickbox_mousedown(void *, t_object *, t_pt, long) { return g_boxclicks.push_back("mousedown"), nullptr; }
void *clickbox_mouseup(void *, t_object *, t_pt, long) { return g_boxclicks.push_back("mouseup"), nullptr; }

// Registers the three test classes once per process; later `SetUp` calls return at once because
// `s_palette` is already set. The click box joins the box namespace so box text can name it; the
// palette and target are nobox objects.
void init_classes()
{
    if (s_palette)
        return;
    t_noxclass *box = pvtest::paintbox_class_new("phtestclickbox");
    class_addmethod(box, M(pvtest::paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(box, M(clickbox_mousedown), "mousedown", atomtype_private, 0);
    class_addmethod(box, M(clickbox_mouseup), "mouseup", atomtype_private, 0);
    class_register(_sym_box, box);
    s_palette = class_new("phtestpalette", M(palette_new), M(palette_free), sizeof(Palette), nullptr, 0);
    // All seven questions go to `palette_ask` as gimmeback methods, so each returns its scripted
    // atom through `rv`.
    for (const char *m : {"trackaction", "clickaction", "doubleclickaction", "keyaction", "caption", "specialcount",
                          "specialclick"})
        class_addmethod(s_palette, M(palette_ask), m, atomtype_gimmeback, 0);
    class_addmethod(s_palette, M(palette_resize), "resizeaction", atomtype_gimmeback, 0);
    class_addmethod(s_palette, M(palette_invisaction), "invisaction", atomtype_private, 0);
    class_addmethod(s_palette, M(palette_holderoptions), "holderoptions", atomtype_private, 0);
    class_addmethod(s_palette, M(palette_resizelimits), "resizelimits", atomtype_private, 0);
    class_register(_sym_nobox, s_palette);
    // No new or free method: the fixture allocates the target with `object_alloc` and sets its
    // count itself.
    s_target = class_new("phtesttarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
    class_addmethod(s_target, M(target_showtarget), "showtarget", atomtype_private, 0);
    class_register(_sym_nobox, s_target);
}

// ---- the fixture ----

class PaletteHolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the test is skipped here, before any class or window is made.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        pvtest::paintbox_initclass();
        patcherview_initclass();
        jwind_initclass();
        jpatcherholder_initclass();
        init_classes();
        // Made by calling the constructor function directly, so the containers exist before any
        // test scripts answers.
        palette = static_cast<Palette *>(palette_new());
        target = static_cast<Target *>(object_alloc(s_target));
        target->shown = 0;
        // The window the palette pops up over.
        backdrop = std::make_unique<juce::DocumentWindow>("backdrop", juce::Colours::lightgrey, 0, true);
        backdrop->setUsingNativeTitleBar(false);
        backdrop->setTitleBarHeight(0);
        backdrop->setBounds(100, 100, 400, 300);
        backdrop->setVisible(true);
        // Gives the backdrop time to appear before the palette patcher is built.
        runloop(20);
        p = nox_test_patcher_new();
        // Order matters: the boxes' indices 0, 1 and 2 in `palette->boxes` are what `box_name`
        // logs and what `at()` and `boxview()` take. The third box is the click box.
        for (const char *box : {"pvpaintbox @patching_rect 20 20 40 20", "pvpaintbox @patching_rect 80 20 40 20",
                                "phtestclickbox @patching_rect 20 60 100 20"}) {
            char text[128];
            // Each box text is prefixed with "@noxclass" before `newobject_sprintf` builds it
            // inside the palette patcher.
            std::snprintf(text, sizeof text, "@noxclass %s", box);
            palette->boxes->push_back(static_cast<t_object *>(newobject_sprintf(&p->p_ob, text)));
        }
    }
    // The view goes before the patcher it shows. The loop runs once more after the backdrop
    // closes, so its pending messages are handled while the GUI initialiser still exists. Null
    // members are skipped, which covers a skipped `SetUp`.
    void TearDown() override
    {
        if (view)
            object_free(view);
        if (p)
            object_free(p);
        if (palette)
            object_free(palette);
        if (target)
            object_free(target);
        backdrop.reset();
        runloop(10);
        gui.reset();
    }
    // The palette view and its holder (null when the holder was not made).
    t_jpatcherholder *make(bool withpalette = true)
    {
        // `patcherview` arguments: the palette patcher, the view class symbol, the target, and the
        // palette object, which is null when `withpalette` is false.
        t_atom a[4];
        atom_setobj(a, p);
        atom_setsym(a + 1, S("jpatcherholder"));
        atom_setobj(a + 2, target);
        atom_setobj(a + 3, withpalette ? &palette->ob : nullptr);
        view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 4, a));
        // Read from the view's own state; it stays null when the view was made without a holder.
        auto *h = reinterpret_cast<t_jpatcherholder *>(pvtest::pv(view)->holder);
        if (h) {
            // Screen placement of the content area; `OptionsLimitsAndRectangles` reads back x 180
            // and width 160 through "getrect".
            t_rect r = {180., 140., 160., 110.};
            object_method(h, S("setrect"), &r);
        }
        return h;
    }
    // Made and shown with the keyboard focus.
    t_jpatcherholder *shown()
    {
        // Makes the view visible, then retries focus up to 50 times, 20 ms apart (about one
        // second), because focus may arrive late from the X server. It then waits 30 ms more.
        t_jpatcherholder *h = make();
        if (!h)
            return nullptr;
        object_method(view, S("vis"));
        for (int i = 0; i < 50 && !h->window->hasKeyboardFocus(true); i++) {
            h->window->grabKeyboardFocus();
            runloop(20);
        }
        runloop(30);
        return h;
    }
    JPatcherHolderComponent *window() const
    {
        return reinterpret_cast<t_jpatcherholder *>(pvtest::pv(view)->holder)->window;
    }
    PatcherClickScreen *layer() const { return window()->getClickScreen(); }
    BoxComponent *boxview(int i) const { return pvtest::boxview(view, (*palette->boxes)[static_cast<size_t>(i)]); }
    // Points in the holder window: a box's centre, and the background.
    juce::Point<float> at(int box) const
    {
        // The box centre is converted from the box component's coordinates into the holder
        // window's, as floats for peer events.
        return window()->getLocalPoint(boxview(box), boxview(box)->getLocalBounds().getCentre()).toFloat();
    }
    juce::Point<float> background() const
    {
        // A point 12 pixels in from the layer's bottom-right corner; for a 160 by 110 layer it is
        // (148, 98).
        return window()->getLocalPoint(layer(), juce::Point<int>(layer()->getWidth() - 12, layer()->getHeight() - 12))
            .toFloat();
    }
    // Mouse events through the holder window's peer.
    void mouse(juce::Point<float> where, bool down, int64_t time = 0)
    {
        // With no explicit time, each event is 40 ms after the last on the fixture's own clock.
        if (!time)
            time = clock += 40; // a press held over 300 ms would count as a drag
        // Pressed means the left button; `currentModifiers` is set too, so code that queries the
        // global state sees the same buttons.
        const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
        juce::ModifierKeys::currentModifiers = mods;
        juce::ComponentPeer *peer = window()->getPeer();
        // A failed `ASSERT` here returns only from `mouse`; the calling test goes on and fails its
        // own checks.
        ASSERT_NE(peer, nullptr) << "the palette is not on the screen";
        // The pointer itself too: the toolkit reads its position for drags and their distance.
        const auto screen = window()->localPointToGlobal(where).roundToInt();
        // Moves the real pointer before the event is delivered.
        jmouse_setposition_global(screen.x, screen.y);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                              juce::MouseInputSource::defaultPressure, 0.f, time);
    }
    // A click apart from the last one (no double click); a click that closes the palette ends there.
    void clickAt(juce::Point<float> where)
    {
        // Jumping the clock 1000 ms puts this click far from the last one. The release before the
        // press is a plain move, so tracking sees the position first.
        clock += 1000;
        mouse(where, false);
        mouse(where, true);
        if (window()->getPeer())
            mouse(where, false);
        runloop(10);
    }
    void key(int code)
    {
        juce::ComponentPeer *peer = window()->getPeer();
        ASSERT_NE(peer, nullptr) << "the palette is not on the screen";
        // A bare key code with no modifiers, delivered like a key from the window system.
        peer->handleKeyPress(juce::KeyPress(code));
    }
    // Replaces any earlier answer to that message.
    void answer(const char *message, t_atom a) { (*palette->answers)[message] = a; }
    long count(const std::string &line) const
    {
        // Counts exact matches, so "clickaction box0" does not count "clickaction box1".
        return static_cast<long>(std::count(palette->log->begin(), palette->log->end(), line));
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::DocumentWindow> backdrop;
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
    Palette *palette = nullptr;
    Target *target = nullptr;
    // Starts at the real time, so synthesized timestamps stay close to now.
    int64_t clock = juce::Time::currentTimeMillis();
};

// ---- making ----

TEST_F(PaletteHolderTest, NeedsThreeObjects)
{
    // `a` has three valid objects but is passed with `argc` 2; each case must make
    // `object_new_typed` return null.
    t_atom a[3] = {O(&target->ob), O(&target->ob), O(&palette->ob)};
    struct Case {
        const char *what;
        long argc;
        t_atom *argv;
    };
    t_atom nullfirst[3] = {O(nullptr), O(&target->ob), O(&palette->ob)};
    t_atom nullthird[3] = {O(&target->ob), O(&target->ob), O(nullptr)};
    t_atom symfirst[3] = {nox_test::S("x"), O(&target->ob), O(&palette->ob)};
    for (const Case &c : {Case{"two", 2, a}, Case{"a null palette view", 3, nullfirst},
                          Case{"a null palette object", 3, nullthird}, Case{"a symbol first", 3, symfirst}})
        EXPECT_EQ(object_new_typed(_sym_nobox, S("jpatcherholder"), c.argc, c.argv), nullptr) << c.what;
    // Through a view: no palette object, no holder; the view works without one.
    EXPECT_EQ(make(false), nullptr);
    EXPECT_NE(view, nullptr);
}

TEST_F(PaletteHolderTest, OptionsLimitsAndRectangles)
{
    // Set before `make()`, because the holder reads options and limits when it is created.
    palette->options = 1 | 4;
    const double limits[4] = {100.4, 80.5, 600., 500.};
    std::memcpy(palette->limits, limits, sizeof limits);
    t_jpatcherholder *h = make();
    ASSERT_NE(h, nullptr);
    JPatcherHolderComponent *w = h->window;
    EXPECT_TRUE(w->isResizable());
    ASSERT_NE(w->getOwnConstrainer(), nullptr);
    EXPECT_EQ(w->getOwnConstrainer()->getMinimumWidth(), 100);
    // 100.4 gives 100 and 80.5 gives 81.
    EXPECT_EQ(w->getOwnConstrainer()->getMinimumHeight(), 81) << "halves round up";
    const auto border = w->getBorderThickness();
    t_rect r = {0., 0., 0., 0.};
    object_method(h, S("getrect"), &r);
    EXPECT_EQ(r.x, 180.);
    EXPECT_EQ(r.width, 160.);
    // For example, a one-pixel border on each side would give a window 162 wide.
    EXPECT_EQ(w->getWidth(), 160 + border.getLeftAndRight()) << "the window is the content grown by its border";
    // The fixed aspect ratio is the window's own width over height at creation.
    EXPECT_NEAR(w->getOwnConstrainer()->getFixedAspectRatio(),
                static_cast<double>(w->getWidth()) / w->getHeight(), 1e-9);
    // The answer comes back as a pointer-sized integer, so it is cast before comparing.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(h, S("paintsbackground"))), 1);
    juce::Component *focus = nullptr;
    // "getdefaultfocuscomponent" writes its result into the pointer passed to it.
    object_method(h, S("getdefaultfocuscomponent"), &focus);
    EXPECT_EQ(focus, w);
    // Flags: no taskbar entry, no drop shadow; always on top.
    EXPECT_EQ(w->getDesktopWindowStyleFlags() & (juce::ComponentPeer::windowAppearsOnTaskbar |
                                                   juce::ComponentPeer::windowHasDropShadow),
              0);
    EXPECT_TRUE(w->isAlwaysOnTop());
    // The holder's background is the palette patcher's colour.
    t_jrgba bg = {0.2, 0.4, 0.6, 1.};
    // Changed after the window exists; the next line reads the new colour with no loop run in
    // between.
    jpatcher_set_bgcolor(&p->p_ob, &bg);
    EXPECT_EQ(w->getBackgroundColor(), juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.6f, 1.f));
}

TEST_F(PaletteHolderTest, TheLayerFollowsItsPatcherComponentAndResizesAreReported)
{
    t_jpatcherholder *h = make();
    ASSERT_NE(h, nullptr);
    // The layer covers its patcher component exactly, with the same bounds in local terms.
    PatcherComponent *pc = layer()->getPatcherComponent();
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(layer()->getBounds(), pc->getLocalBounds());
    // Cleared so only the messages from the move and the resize below are counted.
    palette->log->clear();
    pc->setTopLeftPosition(pc->getX() + 5, pc->getY());
    EXPECT_TRUE(palette->log->empty()) << "a move is not a resize";
    pc->setSize(210, 130);
    EXPECT_EQ(layer()->getBounds(), juce::Rectangle<int>(0, 0, 210, 130));
    EXPECT_EQ(*palette->log, std::vector<std::string>{"resizeaction 210 130"});
}

// ---- mouse ----

TEST_F(PaletteHolderTest, ClickAnswersDecideWhatHappens)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->window->isCurrentlyModal(false));
    // Anything but -1 and 1: the palette stays, the box is not clicked.
    for (t_atom a : {L(0), L(2), nox_test::S("yes"), L(-2)}) {
        answer("clickaction", a);
        clickAt(at(0));
        ASSERT_TRUE(h->window->isVisible()) << nox_test::atom_text(a);
        EXPECT_EQ(count("invisaction"), 0);
        EXPECT_EQ(target->shown, 0);
    }
    EXPECT_EQ(count("clickaction box0"), 4);
    // 1: dismissed, "invisaction", the target told.
    answer("clickaction", L(1));
    // With answer 1 the second box's click dismisses the palette and is asked about once.
    clickAt(at(1));
    EXPECT_FALSE(h->window->isVisible());
    EXPECT_EQ(count("clickaction box1"), 1);
    EXPECT_EQ(count("invisaction"), 1);
    EXPECT_EQ(target->shown, 1);
    // The view's "visible" attribute drops to 0 along with the window.
    EXPECT_EQ(object_attr_getlong(view, S("visible")), 0);
}

TEST_F(PaletteHolderTest, MinusOnePassesTheClickToTheBox)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    // `g_boxclicks` lives across tests, so it is cleared before use.
    g_boxclicks.clear();
    answer("clickaction", L(0));
    // With answer 0 the click box sees nothing of the click.
    clickAt(at(2));
    EXPECT_TRUE(g_boxclicks.empty()) << "the layer keeps the click";
    answer("clickaction", L(-1));
    clickAt(at(2));
    // With -1 the press and release reach the box in that order, and the palette stays.
    EXPECT_EQ(g_boxclicks, (std::vector<std::string>{"mousedown", "mouseup"}));
    EXPECT_TRUE(h->window->isVisible());
}

TEST_F(PaletteHolderTest, ClickElsewhereDismissesWithoutInvisaction)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->window->isCurrentlyModal(false));
    // A click on the window behind: blocked by the modal palette, which goes.
    const juce::Point<float> p(20.f, 20.f);
    // Five seconds ahead of now, so this press is not paired with earlier events; the release
    // follows 10 ms later.
    const auto t = juce::Time::currentTimeMillis() + 5000;
    backdrop->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p,
                                          juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                          juce::MouseInputSource::defaultPressure, 0.f, t);
    backdrop->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys(),
                                          juce::MouseInputSource::defaultPressure, 0.f, t + 10);
    runloop(20);
    EXPECT_FALSE(h->window->isVisible());
    EXPECT_FALSE(h->window->isCurrentlyModal(false));
    EXPECT_EQ(count("invisaction"), 0);
    // The target is told even though "invisaction" is never asked.
    EXPECT_EQ(target->shown, 1);
    EXPECT_EQ(object_attr_getlong(view, S("visible")), 0);
}

TEST_F(PaletteHolderTest, LosingTheFocusDismissesWithInvisaction)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->window->hasKeyboardFocus(true));
    // The focus moving inside the palette changes nothing.
    pvtest::canvas(view)->setWantsKeyboardFocus(true);
    pvtest::canvas(view)->grabKeyboardFocus();
    EXPECT_TRUE(h->window->isVisible());
    // The window losing the focus, as the X server reports it.
    h->window->getPeer()->handleFocusLoss();
    runloop(10);
    EXPECT_FALSE(h->window->isVisible());
    EXPECT_FALSE(h->window->isCurrentlyModal(false));
    EXPECT_EQ(count("invisaction"), 1);
    EXPECT_EQ(target->shown, 1);
}

TEST_F(PaletteHolderTest, DraggingTheBackgroundMovesThePalette)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    answer("clickaction", L(0));
    const auto before = h->window->getScreenPosition();
    const juce::Point<float> from = background();
    // Explicit times 10 ms apart: a move, a press, a drag of 30 by 20, and a release.
    const int64_t t = clock += 1000;
    mouse(from, false, t);
    mouse(from, true, t + 10);
    // A press on the background starts a window drag at once.
    EXPECT_TRUE(layer()->isWindowDragging());
    mouse(from + juce::Point<float>(30.f, 20.f), true, t + 20);
    mouse(from + juce::Point<float>(30.f, 20.f), false, t + 30);
    runloop(20);
    // The window moves by exactly the drag distance.
    EXPECT_EQ(h->window->getScreenPosition(), before + juce::Point<int>(30, 20));
    EXPECT_EQ(count("clickaction none"), 0) << "the background asks nothing";
    // Dragging a box (no answer -1) moves nothing.
    const auto still = h->window->getScreenPosition();
    // Answer 0 is still set, so dragging a box is not handed on and does not drag the window.
    mouse(at(0), false, t + 1000);
    mouse(at(0), true, t + 1010);
    mouse(at(0) + juce::Point<float>(30.f, 20.f), true, t + 1020);
    mouse(at(0) + juce::Point<float>(30.f, 20.f), false, t + 1030);
    EXPECT_EQ(h->window->getScreenPosition(), still);
}

TEST_F(PaletteHolderTest, TrackingShowsCaptionAndPrototypeButton)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    // A symbol answer to "trackaction" becomes the caption; the "specialcount" answer becomes the
    // button's value.
    answer("trackaction", nox_test::S("first box"));
    answer("specialcount", L(3));
    // A move with no button pressed is enough to start tracking.
    mouse(at(0), false);
    EXPECT_EQ(layer()->getTrackingBox(), (*palette->boxes)[0]);
    EXPECT_EQ(layer()->getCaption(), S("first box"));
    PrototypeButtonComponent *b = layer()->getPrototypeButton();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getValue(), 3);
    // Centred on the box's top edge, tw + 14 by th + 6.
    const auto box = layer()->getLocalArea(boxview(0), boxview(0)->getLocalBounds());
    EXPECT_EQ(b->getWidth(), b->getTextWidth() + 14);
    EXPECT_EQ(b->getHeight(), b->getTextHeight() + 6);
    EXPECT_NEAR(b->getBounds().getCentreX(), box.getCentreX(), 1);
    EXPECT_NEAR(b->getBounds().getCentreY(), box.getY(), 1);
    EXPECT_EQ(PrototypeButtonComponent::fillColour, juce::Colour(102, 124, 46));
    // Over the background: tracking ends.
    mouse(background(), false);
    EXPECT_EQ(layer()->getTrackingBox(), nullptr);
    EXPECT_EQ(layer()->getPrototypeButton(), nullptr);
    // No caption: no tracking box; a count of 0: no button.
    answer("trackaction", L(0));
    mouse(at(1), false);
    EXPECT_EQ(layer()->getTrackingBox(), nullptr);
    answer("trackaction", nox_test::S("second"));
    answer("specialcount", L(0));
    // Moved one pixel so the position differs from the last event and the question is asked again.
    mouse(at(1) + juce::Point<float>(1.f, 0.f), false);
    EXPECT_EQ(layer()->getTrackingBox(), (*palette->boxes)[1]);
    EXPECT_EQ(layer()->getPrototypeButton(), nullptr);
    // The same position again asks nothing.
    const long asked = count("trackaction box1");
    mouse(at(1) + juce::Point<float>(1.f, 0.f), false);
    EXPECT_EQ(count("trackaction box1"), asked);
}

TEST_F(PaletteHolderTest, PrototypeButtonClickAsksSpecialclick)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    answer("trackaction", nox_test::S("first box"));
    answer("specialcount", L(7));
    mouse(at(0), false);
    PrototypeButtonComponent *b = layer()->getPrototypeButton();
    ASSERT_NE(b, nullptr);
    // The button centre in window coordinates; hovering comes first, then a click 1000 ms later.
    const auto centre = h->window->getLocalPoint(b, b->getLocalBounds().getCentre()).toFloat();
    mouse(centre, false);
    EXPECT_TRUE(b->isHovered());
    clock += 1000;
    mouse(centre, true);
    mouse(centre, false);
    // The click removes both the button and the tracking, asks "specialclick" once for the tracked
    // box, and leaves the palette open.
    EXPECT_EQ(layer()->getPrototypeButton(), nullptr);
    EXPECT_EQ(layer()->getTrackingBox(), nullptr);
    EXPECT_EQ(count("specialclick box0"), 1);
    EXPECT_TRUE(h->window->isVisible());
}

// ---- keys ----

TEST_F(PaletteHolderTest, KeysChooseBoxesAndARestingMouseKeepsTheChoice)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    // "keyaction" answers with the third box as an object, so the key chooses it.
    answer("keyaction", O((*palette->boxes)[2]));
    answer("caption", nox_test::S("chosen"));
    answer("specialcount", L(2));
    answer("trackaction", nox_test::S("under mouse"));
    key('a');
    EXPECT_EQ(layer()->getTrackingBox(), (*palette->boxes)[2]);
    EXPECT_EQ(layer()->getCaption(), S("chosen"));
    // No box was tracked when the key came, so the box argument logs as "none"; the key code is
    // the converted form of 'a'.
    EXPECT_EQ(count("keyaction none " + std::to_string(nox_keycode_from_juce_keycode('a'))), 1);
    EXPECT_EQ(count("caption box2"), 1);
    // A mouse moving within 100 ms of the key does not change the box.
    mouse(at(0), false);
    EXPECT_EQ(layer()->getTrackingBox(), (*palette->boxes)[2]);
    // A real sleep of the quiet time plus 20 ms; the next move is offset one pixel, so it is a new
    // position.
    juce::Thread::sleep(PatcherClickScreen::keyQuietMs + 20);
    mouse(at(0) + juce::Point<float>(1.f, 1.f), false);
    EXPECT_EQ(layer()->getTrackingBox(), (*palette->boxes)[0]) << "after the quiet time it does";
    // The same box again: the key is not used, nothing changes.
    answer("keyaction", O((*palette->boxes)[0]));
    const long captions = count("caption box0");
    key('b');
    EXPECT_EQ(count("caption box0"), captions);
    // Tab: the prototype button goes before "keyaction" is asked; an integer answer other than 1
    // forgets the tracking box.
    ASSERT_NE(layer()->getPrototypeButton(), nullptr);
    // Integer 0 is an answer other than 1.
    answer("keyaction", L(0));
    key(juce::KeyPress::tabKey);
    EXPECT_EQ(layer()->getPrototypeButton(), nullptr);
    EXPECT_EQ(layer()->getTrackingBox(), nullptr);
    EXPECT_TRUE(h->window->isVisible());
    // 1: dismissed.
    answer("keyaction", L(1));
    // Answer 1 to a key dismisses the palette the same way a click answered 1 does.
    key('c');
    EXPECT_FALSE(h->window->isVisible());
    EXPECT_EQ(count("invisaction"), 1);
    EXPECT_EQ(target->shown, 1);
}

// The palette object's "keyaction" on Tab records whether a prototype button was still shown.
PatcherClickScreen *g_layer = nullptr;
// One entry per "keyaction" question: whether a prototype button was shown at that moment.
std::vector<bool> g_buttonAtKey;

// Records the button state before answering, then answers and logs through `palette_ask` as usual.
t_noxerr palette_keywatch(Palette *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    g_buttonAtKey.push_back(g_layer && g_layer->getPrototypeButton() != nullptr);
    return palette_ask(x, s, argc, argv, rv);
}

TEST_F(PaletteHolderTest, TabRemovesTheButtonBeforeTheQuestion)
{
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    answer("trackaction", nox_test::S("t"));
    answer("specialcount", L(1));
    mouse(at(1), false);
    ASSERT_NE(layer()->getPrototypeButton(), nullptr);
    g_layer = layer();
    g_buttonAtKey.clear();
    // An integer other than 1 keeps the palette open; only the order of events matters here.
    answer("keyaction", L(5));
    // Asked through a watching method for this test only.
    t_noxclass *c = s_palette;
    // The palette class is shared by later tests, so "keyaction" is set back to `palette_ask`
    // right after the two keys.
    class_addmethod(c, M(palette_keywatch), "keyaction", atomtype_gimmeback, 0);
    key('x');
    key(juce::KeyPress::tabKey);
    class_addmethod(c, M(palette_ask), "keyaction", atomtype_gimmeback, 0);
    g_layer = nullptr;
    // 'x' is asked while the button is still shown; Tab is asked only after the button is gone.
    EXPECT_EQ(g_buttonAtKey, (std::vector<bool>{true, false}));
}

// ---- painting ----

TEST_F(PaletteHolderTest, ThePaletteLooksAsItShould)
{
    // Set before the palette is shown, so its first paint uses this colour.
    t_jrgba bg = {0.85, 0.85, 0.8, 1.};
    jpatcher_set_bgcolor(&p->p_ob, &bg);
    t_jpatcherholder *h = shown();
    ASSERT_NE(h, nullptr);
    answer("trackaction", nox_test::S("counter"));
    answer("specialcount", L(12));
    // Tracking the click box with a count of 12 puts the prototype button into the picture.
    mouse(at(2), false);
    ASSERT_NE(layer()->getPrototypeButton(), nullptr);
    // Gives the window time to paint before the snapshot.
    runloop(50);
    // A snapshot of the whole window at scale 1, with its child components included.
    const juce::Image got = h->window->createComponentSnapshot(h->window->getLocalBounds(), true, 1.f);
    // The corner lies outside the rounded rectangle: nothing painted there.
    EXPECT_EQ(got.getPixelAt(0, 0).getAlpha(), 0);
    // Compared against a stored reference picture.
    pvtest::expect_picture(got, "palette_holder.png");
}

} // namespace jpatcherholder_gui_test
