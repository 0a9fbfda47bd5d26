// The pop-up holder window on a real X server (run under xvfb-run; without a display the tests
// skip themselves): a patcher of painting boxes shown through a patcher view of class
// "jpopupholder", over a backdrop window, with a stand-in owner view whose window the pop-up can
// follow. Clicks and drags are synthesized through the windows' peers. Reference pictures are in
// data/popupholder/.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/JPopupHolderComponent.h"
#include "jpatcherlib/components/jpopupholder.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"

namespace popupholder_gui_test {

using components_test::HostWindow;
using components_test::pump;
using pvtest::M;
using pvtest::S;

// ---- a box that records the clicks reaching it ----

std::vector<std::string> g_boxclicks;
// Registered below as the click box's "mousedown" method: each press that reaches the box appends
// one entry, and the comma operator still returns null, so tests count the entries to tell whether
// a click got through.
void *clickbox_mousedown(void *, t_object *, t_pt, long) { return g_boxclicks.push_back("mousedown"), nullptr; }

// ---- the owner view: answers "getcomponent" with its window ----

struct Owner {
    // The object header comes first so that &owner->ob can be handed wherever a t_object is
    // expected, such as the "ownerview" dictionary entry.
    t_object ob;
    // The component answered to "getcomponent"; it stays null until ownerWindowAt sets it, so an
    // owner with no window answers null.
    juce::Component *window;
};
// Also the once-only flag for init_classes: SetUp runs before every test, but the classes are made
// and registered only on the first call.
t_noxclass *s_owner = nullptr;
// Writes the window only when out is non-null, and returns null in every case.
void *owner_getcomponent(Owner *x, juce::Component **out)
{
    if (out)
        *out = x->window;
    return nullptr;
}

void init_classes()
{
    if (s_owner)
        return;
    // A paint box class under a new name that reuses the fixture's paint method and adds the
    // recording mousedown.
    t_noxclass *box = pvtest::paintbox_class_new("pphclickbox");
    class_addmethod(box, M(pvtest::paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(box, M(clickbox_mousedown), "mousedown", atomtype_private, 0);
    // The click box is registered with _sym_box, while the owner class goes to _sym_nobox, the
    // same namespace the views below are made in with object_new_typed.
    class_register(_sym_box, box);
    s_owner = class_new("pphtestowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
    class_addmethod(s_owner, M(owner_getcomponent), "getcomponent", atomtype_private, 0);
    class_register(_sym_nobox, s_owner);
}

// Paints the component and all its children into an image of its own size; the image starts
// cleared, so any pixel nothing paints keeps alpha 0, which the transparent-background test reads.
juce::Image paintOf(juce::Component &c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

// The reference pictures sit beside this source, e.g.
// ".../components/tests/popupholder_gui_test.cpp" gives ".../components/tests/data/popupholder/".
std::string data_folder()
{
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/popupholder/";
}

class PopupHolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so without a display the test is skipped before any class is initialised or
        // any window is made.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        pvtest::paintbox_initclass();
        patcherview_initclass();
        jwind_initclass();
        jpopupholder_initclass();
        init_classes();
        // The backdrop is the window that "clicks outside" land on, at its local point (40, 40).
        backdrop = std::make_unique<HostWindow>("backdrop", juce::Rectangle<int>(20, 20, 700, 600));
        backdrop->showActive();
        owner = static_cast<Owner *>(object_alloc(s_owner));
        owner->window = nullptr;
        p = nox_test_patcher_new();
        const t_jrgba white = {1., 1., 1., 1.};
        // A white patcher background is what the outline test expects at the middle of the pop-up.
        jpatcher_set_bgcolor(&p->p_ob, &white);
        // The click box spans canvas x 60..120 and y 40..70; onClickBox and background below pick
        // points relative to these rectangles.
        for (const char *text : {"@noxclass pvpaintbox @patching_rect 10 10 40 20",
                                 "@noxclass pphclickbox @patching_rect 60 40 60 30"})
            boxes.push_back(static_cast<t_object *>(newobject_sprintf(&p->p_ob, text)));
        // The click log is global, so it has to be emptied at the start of every test.
        g_boxclicks.clear();
    }
    void TearDown() override
    {
        // The view is freed before the patcher it shows and before the owner it may refer to; the
        // windows are released only after all the objects are gone.
        if (view)
            object_free(view);
        if (p)
            object_free(p);
        if (owner)
            object_free(owner);
        ownerwindow.reset();
        backdrop.reset();
        // Runs pending messages before the GUI initialiser is released.
        pump(10);
        gui.reset();
    }
    // The view of class "jpopupholder" with the attributes (a dictionary's text, with the owner
    // view added when `withowner`), its content at (300, 200), 160 by 100; the holder.
    t_jpopupholder *make(const char *attrs, bool withowner = false)
    {
        // The attribute text goes in as a "%s" argument, so it is never read as a format string.
        t_dictionary *d = dictionary_sprintf("%s", attrs);
        if (withowner)
            dictionary_appendobject_flags(d, S("ownerview"), &owner->ob, 1);
        // The view is made from three atoms: the patcher, the holder class name, and the attribute
        // dictionary, which is freed as soon as the view exists.
        t_atom a[3];
        atom_setobj(a, p);
        atom_setsym(a + 1, S("jpopupholder"));
        atom_setobj(a + 2, d);
        view = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 3, a));
        object_free(d);
        // Null when the view could not be made; callers assert on it.
        auto *h = view ? reinterpret_cast<t_jpopupholder *>(pvtest::pv(view)->holder) : nullptr;
        if (h) {
            // The content rectangle; with the default border of 3 the pop-up's bounds become (297,
            // 197, 166, 106).
            t_rect r = {300., 200., 160., 100.};
            object_method(h, S("setrect"), &r);
        }
        return h;
    }
    // Needs a view made by make: the view pointer is dereferenced without a check.
    JPopupHolderComponent *popup() const { return reinterpret_cast<t_jpopupholder *>(pvtest::pv(view)->holder)->component; }
    // Showing goes through the view's "visible" attribute, and the pump lets the desktop window
    // appear.
    void show() { object_attr_setlong(view, S("visible"), 1); pump(20); }
    // A window for the owner view, shown.
    void ownerWindowAt(juce::Rectangle<int> bounds)
    {
        // Replaces any earlier owner window; pointing owner->window at it makes "getcomponent"
        // answer it.
        ownerwindow = std::make_unique<HostWindow>("owner", bounds);
        ownerwindow->showActive();
        owner->window = ownerwindow.get();
    }
    // Mouse events through a window's peer, at a point of that window.
    void mouse(juce::Component *window, juce::Point<int> local, bool down)
    {
        // Because this is an ASSERT inside a void helper, a failure returns from the helper only.
        ASSERT_NE(window->getPeer(), nullptr);
        const juce::Point<int> screen = window->localPointToGlobal(local);
        // Moves the global mouse position to the same screen point before the event is sent.
        jmouse_setposition_global(screen.x, screen.y);
        const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
        // Kept in step with the event, so code that reads the current modifiers sees the same
        // button state.
        juce::ModifierKeys::currentModifiers = mods;
        // Each event is stamped 40 ms after the previous one, so event times always increase.
        window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), mods,
                                            juce::MouseInputSource::defaultPressure, 0.f, clock += 40);
    }
    void click(juce::Component *window, juce::Point<int> local)
    {
        // Starting each click 1000 ms after the last keeps JUCE from treating two clicks in a row
        // as a double click.
        clock += 1000;
        mouse(window, local, false);
        mouse(window, local, true);
        // The press can take the window off the desktop, as when an auto-dismissing pop-up closes,
        // and then there is no peer left to send the release to.
        if (window->getPeer())
            mouse(window, local, false);
        pump(10);
    }
    // A press on the pop-up, a drag by (dx, dy) and a release.
    void drag(juce::Point<int> from, int dx, int dy)
    {
        clock += 1000;
        JPopupHolderComponent *w = popup();
        // The screen point is fixed once, and each move is converted back into the pop-up's local
        // coordinates, because the pop-up itself moves during the drag.
        const juce::Point<int> screen = w->localPointToGlobal(from);
        mouse(w, from, false);
        mouse(w, from, true);
        // Four steps by integer division, e.g. dx 40, dy 25 gives offsets (10, 6), (20, 12), (30,
        // 18), then the release at (40, 25).
        for (int step = 1; step <= 4; step++)
            mouse(w, w->getLocalPoint(nullptr, screen + juce::Point<int>(dx * step / 4, dy * step / 4)), true);
        mouse(w, w->getLocalPoint(nullptr, screen + juce::Point<int>(dx, dy)), false);
        pump(10);
    }
    // Twelve pixels in from the bottom-right corner: for a 166 by 106 pop-up this is (154, 94),
    // canvas point (151, 91), clear of both boxes.
    juce::Point<int> background() const { return {popup()->getWidth() - 12, popup()->getHeight() - 12}; }
    // The border of 3 plus canvas point (90, 55), which lies inside the click box's rectangle
    // 60..120 by 40..70.
    juce::Point<int> onClickBox() const { return {3 + 90, 3 + 55}; }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> backdrop, ownerwindow;
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
    Owner *owner = nullptr;
    std::vector<t_object *> boxes;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// ---- making and attributes ----

TEST_F(PopupHolderTest, AHolderNeedsAnObjectFirst)
{
    t_atom sym, none, dict;
    atom_setsym(&sym, S("view"));
    atom_setobj(&none, nullptr);
    t_dictionary *d = dictionary_new();
    atom_setobj(&dict, d);
    struct Case {
        const char *what;
        long argc;
        t_atom *argv;
    };
    // A jpopupholder made directly, with no atoms, a symbol, or a null object, is refused.
    for (const Case &c : {Case{"no atoms", 0, nullptr}, Case{"a symbol", 1, &sym}, Case{"a null object", 1, &none}})
        EXPECT_EQ(object_new_typed(_sym_nobox, S("jpopupholder"), c.argc, c.argv), nullptr) << c.what;
    object_free(d);
    // Made by its view with the view's rectangle, the defaults, and the content inside the border.
    t_jpopupholder *h = make("");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->view, view);
    EXPECT_EQ(popup()->getPatcherComponent(), pvtest::canvas(view));
    // The content rectangle (300, 200, 160, 100) grown by the default border of 3 on every side;
    // the canvas sits at (3, 3) inside it.
    EXPECT_EQ(popup()->getBounds(), juce::Rectangle<int>(297, 197, 166, 106));
    EXPECT_EQ(pvtest::canvas(view)->getBounds(), juce::Rectangle<int>(3, 3, 160, 100));
    for (const char *flag : {"autodismiss", "followownerview", "cliptopath", "candragbackground",
                             "clickscreenshouldblockmouse"})
        EXPECT_EQ(object_attr_getlong(h, S(flag)), 0) << flag;
    EXPECT_EQ(object_attr_getfloat(h, S("borderthickness")), 3.);
    EXPECT_EQ(object_attr_getfloat(h, S("bordercornersize")), 10.);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(h, S("paintsbackground"))), 1);
    juce::Component *focus = popup();
    // The out value is preset to the pop-up, so reading null afterwards proves the method wrote
    // it.
    object_method(h, S("getdefaultfocuscomponent"), &focus);
    EXPECT_EQ(focus, nullptr) << "the pop-up never takes the keyboard focus";
    // Preset to 5 so that the 0 read afterwards must have been written by the method.
    long helpok = 5;
    object_method(h, S("helpok"), &helpok);
    EXPECT_EQ(helpok, 0);
}

TEST_F(PopupHolderTest, SettersWithoutAValueAnswerMinusOne)
{
    // A candragbackground of 7 is read back below as 1.
    t_jpopupholder *h = make("@candragbackground 7 @clickscreenshouldblockmouse 1 @borderthickness 4 @bordercornersize 6");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(object_attr_getlong(h, S("candragbackground")), 1) << "stored as 0 or 1";
    // A setter given no atoms fails and leaves the value set at creation unchanged.
    for (const char *name : {"candragbackground", "clickscreenshouldblockmouse", "borderthickness", "bordercornersize"})
        EXPECT_EQ(object_attr_setvalueof(h, S(name), 0, nullptr), NOX_ERR_GENERIC) << name;
    EXPECT_EQ(object_attr_getlong(h, S("candragbackground")), 1);
    EXPECT_EQ(object_attr_getlong(h, S("clickscreenshouldblockmouse")), 1);
    EXPECT_EQ(object_attr_getfloat(h, S("borderthickness")), 4.);
    EXPECT_EQ(object_attr_getfloat(h, S("bordercornersize")), 6.);
    ASSERT_NE(popup()->getClickScreen(), nullptr);
}

TEST_F(PopupHolderTest, BorderColourValues)
{
    t_jpopupholder *h = make("");
    ASSERT_NE(h, nullptr);
    const juce::Colour dg = juce::Colours::darkgrey;
    struct Case {
        const char *what;
        std::vector<double> given;
        float want[4];
    };
    const std::vector<Case> cases = {
        {"the default", {-1.}, {dg.getFloatRed(), dg.getFloatGreen(), dg.getFloatBlue(), 1.f}},
        {"no value: opaque black", {}, {0.f, 0.f, 0.f, 1.f}},
        {"red only", {0.6}, {0.6f, 0.f, 0.f, 1.f}},
        {"three values", {0.2, 0.4, 0.8}, {0.2f, 0.4f, 0.8f, 1.f}},
        {"four values", {0.2, 0.2, 0.2, 0.}, {0.2f, 0.2f, 0.2f, 0.f}},
    };
    for (const Case &c : cases) {
        // A negative first value marks the case that sets nothing, so the default case must come
        // first, before any set changes the colour of this one holder.
        if (c.given.empty() || c.given[0] >= 0.) {
            std::vector<t_atom> a(c.given.size());
            for (size_t i = 0; i < a.size(); i++)
                atom_setfloat(&a[i], c.given[i]);
            // With no atoms the colour becomes opaque black; with one to three atoms the missing
            // channels are 0 and alpha is 1, as the cases expect.
            EXPECT_EQ(object_attr_setvalueof(h, S("bordercolor"), static_cast<long>(a.size()), a.data()), NOX_ERR_NONE);
        }
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(h, S("bordercolor"), &ac, &av), NOX_ERR_NONE);
        ASSERT_EQ(ac, 4) << c.what;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(atom_getfloat(av + i), c.want[i], 1. / 255) << c.what << " value " << i;
        // The atoms handed out by object_attr_getvalueof are freed here.
        sysmem_freeptr(av);
    }
}

TEST_F(PopupHolderTest, RectanglesAddAndRemoveTheBorder)
{
    struct Case {
        double t;
        juce::Rectangle<int> bounds;
        t_rect got;
    };
    // Given (100.5, 200, 150, 80.25): halves round up.
    for (const Case &c : {Case{3., {98, 197, 156, 86}, {101., 200., 150., 80.}},
                          Case{2.5, {98, 198, 155, 85}, {100.5, 200.5, 150., 80.}},
                          Case{0., {101, 200, 150, 80}, {101., 200., 150., 80.}}}) {
        t_jpopupholder *h = make("");
        ASSERT_NE(h, nullptr);
        object_attr_setfloat(h, S("borderthickness"), c.t);
        t_rect r = {100.5, 200., 150., 80.25};
        object_method(h, S("setrect"), &r);
        EXPECT_EQ(popup()->getBounds(), c.bounds) << "t " << c.t;
        t_rect got = {0., 0., 0., 0.};
        object_method(h, S("getrect"), &got);
        EXPECT_EQ(got.x, c.got.x) << "t " << c.t;
        EXPECT_EQ(got.y, c.got.y) << "t " << c.t;
        EXPECT_EQ(got.width, c.got.width) << "t " << c.t;
        EXPECT_EQ(got.height, c.got.height) << "t " << c.t;
        const int inset = juce::roundToInt(c.t);
        // The canvas fills the pop-up less the rounded thickness on each side.
        EXPECT_EQ(pvtest::canvas(view)->getBounds(), c.bounds.withZeroOrigin().reduced(inset)) << "t " << c.t;
        // Each case makes a fresh view; clearing the pointer keeps TearDown from freeing it a
        // second time.
        object_free(view);
        view = nullptr;
    }
}

TEST_F(PopupHolderTest, TheOutlineIsDrawnOnlyWithAThickness)
{
    for (double t : {3., 0.}) {
        char attrs[96];
        std::snprintf(attrs, sizeof attrs, "@bordercolor 1 0 0 1 @borderthickness %g", t);
        ASSERT_NE(make(attrs), nullptr);
        const juce::Image image = paintOf(*popup());
        const int mid = popup()->getHeight() / 2;
        // Pixel x 1 and x width-2 fall on the outline only when the thickness is above 0; the
        // centre shows the patcher's white background either way.
        EXPECT_EQ(image.getPixelAt(1, mid) == juce::Colours::red, t > 0.) << "t " << t;
        EXPECT_EQ(image.getPixelAt(popup()->getWidth() - 2, mid) == juce::Colours::red, t > 0.) << "t " << t;
        EXPECT_EQ(image.getPixelAt(popup()->getWidth() / 2, mid), juce::Colours::white) << "t " << t;
        object_free(view);
        view = nullptr;
    }
}

// ---- showing and closing ----

TEST_F(PopupHolderTest, AClickOutsideClosesOnlyAnAutoDismissingPopup)
{
    for (int autodismiss : {1, 0}) {
        t_jpopupholder *h = make(autodismiss ? "@autodismiss 1" : "@autodismiss 0");
        ASSERT_NE(h, nullptr);
        show();
        JPopupHolderComponent *w = popup();
        ASSERT_TRUE(w->isOnDesktop());
        ASSERT_TRUE(w->isVisible());
        // Only an auto-dismissing pop-up is modal while shown.
        EXPECT_EQ(w->isCurrentlyModal(false), autodismiss == 1);
        EXPECT_EQ(object_attr_getlong(view, S("visible")), 1);
        // Either way, the pop-up's window is marked to ignore key presses.
        EXPECT_EQ(w->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses,
                  juce::ComponentPeer::windowIgnoresKeyPresses);
        // A click on the backdrop closes an auto-dismissing pop-up, taking it off the desktop and
        // setting "visible" back to 0; a pop-up that does not auto-dismiss stays, and neither is
        // modal afterwards.
        click(backdrop.get(), {40, 40});
        EXPECT_EQ(w->isVisible(), autodismiss == 0) << "autodismiss " << autodismiss;
        EXPECT_EQ(w->isOnDesktop(), autodismiss == 0) << "autodismiss " << autodismiss;
        EXPECT_EQ(object_attr_getlong(view, S("visible")), autodismiss == 0 ? 1 : 0) << "autodismiss " << autodismiss;
        EXPECT_FALSE(w->isCurrentlyModal(false));
        object_free(view);
        view = nullptr;
    }
}

TEST_F(PopupHolderTest, InvisStoresTheRectangleAsThePatchersDefault)
{
    t_jpopupholder *h = make("@autodismiss 1");
    ASSERT_NE(h, nullptr);
    show();
    popup()->setTopLeftPosition(350, 260);
    t_rect shown = {0., 0., 0., 0.};
    object_method(h, S("getrect"), &shown);
    // The pop-up's left edge is at 350, plus the border of 3, giving content x 353.
    EXPECT_EQ(shown.x, 353.);
    object_method(h, S("invis"));
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_FALSE(popup()->isCurrentlyModal(false)) << "hidden, it blocks no other input";
    EXPECT_EQ(object_attr_getlong(view, S("visible")), 0);
    t_rect def = {0., 0., 0., 0.};
    // Hiding stores the content rectangle as the patcher's default rectangle.
    jpatcher_get_defrect(&p->p_ob, &def);
    EXPECT_EQ(def.x, shown.x);
    EXPECT_EQ(def.y, shown.y);
    EXPECT_EQ(def.width, shown.width);
    EXPECT_EQ(def.height, shown.height);
    // Shown again from it, it lands where it was.
    show();
    // Shown again from the default rectangle, the content at 353, 263 gives the pop-up back its
    // earlier bounds.
    EXPECT_EQ(popup()->getBounds(), juce::Rectangle<int>(350, 260, 166, 106));
}

TEST_F(PopupHolderTest, FollowsTheOwnersWindowByItsLeftAndBottomEdges)
{
    ownerWindowAt({60, 60, 400, 300});
    for (int follow : {1, 0}) {
        t_jpopupholder *h = make(follow ? "@followownerview 1" : "@followownerview 0", true);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->ownerview, &owner->ob);
        show();
        JPopupHolderComponent *w = popup();
        EXPECT_EQ(w->getFollower() != nullptr, follow == 1);
        const juce::Point<int> before = w->getPosition();
        // The left edge moves from 60 to 90 (+30) and the bottom from 360 to 380 (+20), while the
        // top moves up by 10; a following pop-up moves by (30, 20), so it tracks the left and
        // bottom edges, not the top.
        ownerwindow->setBounds(90, 50, 420, 330); // left +30, bottom +20
        pump(10);
        EXPECT_EQ(w->getPosition(), follow ? before + juce::Point<int>(30, 20) : before) << "follow " << follow;
        // Hiding the owner's window hides a following pop-up only.
        ownerwindow->setVisible(false);
        EXPECT_EQ(w->isVisible(), follow == 0) << "follow " << follow;
        // The owner window is restored for the next case.
        ownerwindow->setBounds(60, 60, 400, 300);
        ownerwindow->setVisible(true);
        object_free(view);
        view = nullptr;
    }
}

// The view deletes its component before it frees the holder: the pop-up lets go of a component
// already gone, and leaves nothing on the desktop.
TEST_F(PopupHolderTest, FreeingTheViewWhileShownLeavesNothingBehind)
{
    for (int clip : {0, 1}) {
        const int before = juce::Desktop::getInstance().getNumComponents();
        ASSERT_NE(make(clip ? "@cliptopath 1 @autodismiss 1" : "@autodismiss 1"), nullptr);
        show();
        // Showing adds one desktop component, and one more with cliptopath.
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before + 1 + clip) << "clip " << clip;
        object_free(view);
        view = nullptr;
        // After the view is freed, the desktop count is back where it started and no modal
        // component is left.
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before) << "clip " << clip;
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "clip " << clip;
        click(backdrop.get(), {40, 40});
    }
}

// ---- the mouse ----

TEST_F(PopupHolderTest, ADragOnTheBackgroundMovesOnlyADraggablePopup)
{
    for (int candrag : {1, 0}) {
        ASSERT_NE(make(candrag ? "@candragbackground 1" : ""), nullptr);
        show();
        const juce::Point<int> before = popup()->getPosition();
        // The press lands on the background, clear of both boxes, so only a pop-up with
        // candragbackground moves by the drag.
        drag(background(), 40, 25);
        EXPECT_EQ(popup()->getPosition(), candrag ? before + juce::Point<int>(40, 25) : before) << "candrag " << candrag;
        object_free(view);
        view = nullptr;
    }
}

TEST_F(PopupHolderTest, TheClickScreenKeepsClicksFromTheBoxes)
{
    for (int blocks : {0, 1}) {
        ASSERT_NE(make(blocks ? "@clickscreenshouldblockmouse 1 @candragbackground 1" : "@candragbackground 1"),
                  nullptr);
        show();
        g_boxclicks.clear();
        click(popup(), onClickBox());
        // With clickscreenshouldblockmouse the box records no press; without it, exactly one.
        EXPECT_EQ(g_boxclicks.size(), blocks ? 0u : 1u) << "blocks " << blocks;
        // Still draggable through the screen.
        const juce::Point<int> before = popup()->getPosition();
        // Dragging still works with the screen in front, since candragbackground is on in both
        // cases.
        drag(background(), -30, 10);
        EXPECT_EQ(popup()->getPosition(), before + juce::Point<int>(-30, 10)) << "blocks " << blocks;
        object_free(view);
        view = nullptr;
    }
}

// ---- the embedded patcher's module panel ----

TEST_F(PopupHolderTest, AModulePanelFollowsItsOwnersWindow)
{
    // Initialised here only, because only this test's patcher holds a bpatcher.
    jbpatcher_initclass();
    const char *json = R"({"patcher":{"boxes":[{"box":{"id":"bp","varname":"bp","noxclass":"bpatcher","embed":1,)"
                       R"("modulemode":1,"patching_rect":[20,20,200,100],"patcher":{"boxes":[)"
                       R"({"box":{"id":"ed","varname":"editorpanel","noxclass":"pvpaintbox","patching_rect":[0,100,90,50]}})"
                       R"(]}}}]}})";
    t_jpatcher *parent = nox_test_patcher_fromjson(json);
    ASSERT_NE(parent, nullptr);
    auto *bp = reinterpret_cast<t_jbpatcher *>(jpatcher_getnamedbox(parent, S("bp")));
    ASSERT_NE(bp, nullptr);
    // The embedded module patcher has a box named "editorpanel", and the bpatcher finds it as its
    // panel box.
    ASSERT_NE(bp->j_module.panelbox, nullptr);
    // The owner view without a window object of its own: its canvas is its window's content.
    t_atom a[2];
    atom_setobj(a, parent);
    atom_setsym(a + 1, _sym_nothing);
    // A view with _sym_nothing as its holder class has no window object of its own; its canvas is
    // placed by hand as the content of the owner window.
    t_object *ownerview = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 2, a));
    ASSERT_NE(ownerview, nullptr);
    ownerWindowAt({60, 60, 400, 300});
    ownerwindow->addAndMakeVisible(pvtest::canvas(ownerview));
    pvtest::canvas(ownerview)->setBounds(0, 0, 400, 300);
    juce::Component *content = nullptr;
    object_method(ownerview, S("getcomponent"), &content);
    ASSERT_EQ(content, pvtest::canvas(ownerview));
    juce::Component *window = ownerwindow.get();

    // The first toggle opens the panel as a jpopupholder view that follows the owner view, does
    // not auto-dismiss, and has a transparent, zero-thickness border.
    jbpatcher_module_togglepanel(bp, ownerview);
    t_object *panel = bp->j_module.panel;
    ASSERT_NE(panel, nullptr);
    auto *h = reinterpret_cast<t_jpopupholder *>(pvtest::pv(panel)->holder);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(object_classname(h), S("jpopupholder"));
    EXPECT_EQ(h->ownerview, ownerview);
    EXPECT_EQ(h->followownerview, 1);
    EXPECT_EQ(h->autodismiss, 0);
    EXPECT_EQ(h->component->getBorderColour().getFloatAlpha(), 0.f) << "a transparent border";
    EXPECT_EQ(h->component->getBorderThickness(), 0.f);
    ASSERT_TRUE(h->component->isOnDesktop());
    ASSERT_NE(h->component->getFollower(), nullptr);
    // The follower tracks the top-level owner window, even though "getcomponent" answered the
    // canvas inside it.
    EXPECT_EQ(h->component->getFollower()->getFollowed(), window);
    const juce::Point<int> before = h->component->getPosition();
    window->setTopLeftPosition(window->getPosition() + juce::Point<int>(40, 15));
    pump(10);
    // Moving the owner's window by (40, 15) moves the panel by the same amount.
    EXPECT_EQ(h->component->getPosition(), before + juce::Point<int>(40, 15));

    // The second toggle closes the panel and clears the pointer to it.
    jbpatcher_module_togglepanel(bp, ownerview);
    EXPECT_EQ(bp->j_module.panel, nullptr);
    // The owner view is freed before the patcher it shows.
    object_free(ownerview);
    object_free(parent);
}

// ---- pictures ----

TEST_F(PopupHolderTest, ATransparentBackgroundLeavesOnlyTheContent)
{
    const t_jrgba clear = {1., 1., 1., 0.};
    jpatcher_set_bgcolor(&p->p_ob, &clear);
    ASSERT_NE(make("@borderthickness 0"), nullptr);
    show();
    const juce::Image image = paintOf(*popup());
    // With a transparent patcher background and no border, a point near the corner has nothing
    // painted over it and keeps alpha 0.
    EXPECT_EQ(image.getPixelAt(popup()->getWidth() - 5, popup()->getHeight() - 5).getAlpha(), 0);
    expect_reference_picture(image, data_folder() + "transparent_background.png");
}

TEST_F(PopupHolderTest, ClipToPathShowsTheContentInAnEllipse)
{
    t_jpopupholder *h = make("@cliptopath 1 @autodismiss 1");
    ASSERT_NE(h, nullptr);
    // The clipped component is only made on the first showing.
    EXPECT_EQ(popup()->getClippedComponent(), nullptr) << "clipped by the first vis";
    show();
    ClippedToPathComponent *clipped = popup()->getClippedComponent();
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->getContentComponent(), pvtest::canvas(view));
    // The clipped component holds the canvas, inset by the border of 3.
    EXPECT_EQ(clipped->getBounds(), popup()->getLocalBounds().reduced(3));
    // Hit tests follow the ellipse: the corner point (2, 2) misses it, and the centre hits.
    EXPECT_FALSE(popup()->hitTest(2, 2)) << "outside the ellipse";
    EXPECT_TRUE(popup()->hitTest(popup()->getWidth() / 2, popup()->getHeight() / 2));
    // A click on a box inside the ellipse reaches it and does not count as a click outside.
    click(popup(), onClickBox());
    EXPECT_EQ(g_boxclicks.size(), 1u);
    EXPECT_TRUE(popup()->isVisible());
    // The ellipse fits inside the border: its whole rim shows, the left and the right side alike.
    const juce::Image image = paintOf(*popup());
    const int mid = popup()->getHeight() / 2;
    // Pixels 3 in from the border on the left and 4 in on the right both show the ellipse's grey
    // rim; just inside the right edge, outside both ellipse and border, nothing is painted.
    EXPECT_EQ(image.getPixelAt(3 + 3, mid), juce::Colours::grey);
    EXPECT_EQ(image.getPixelAt(popup()->getWidth() - 3 - 4, mid), juce::Colours::grey);
    EXPECT_EQ(image.getPixelAt(popup()->getWidth() - 2, mid).getAlpha(), 0);
    expect_reference_picture(image, data_folder() + "clip_to_path.png");
}

} // namespace popupholder_gui_test
