// The clue window in a real window (run under xvfb-run; without a display the tests skip
// themselves): `nox`'s "showclue" shows the floating "Clue" at its stored place with the kept
// texts; user text and table clues switch the background; the two comments are laid out on a
// resize; closing outside a quit clears the start-up flag, during a quit keeps it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/cluewindow.h"
#include "appshell/tests/shellwindow_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/jclue.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/reference_picture.h"

namespace cluewindow_gui_test {

using components_test::pump;
using components_test::pumpUntil;
using pvtest::S;

class ClueWindowGuiTest : public ::testing::Test {
protected:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;

    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        textfield_initclass();
        outside_initclasses();
        jbox_painters_init();
        cluewindow_initclass();
        jclue_writetext(0, "", "");
    }
    void TearDown() override
    {
        jclue_shutdown();
        pump(20);
        gui.reset();
    }
    static t_object *view() { return shellwindow_test::first_view(jclue_getpatcher()); }
    static juce::Component *window() { return shellwindow_test::window_of(jclue_getpatcher()); }
    // Sends "showclue" to the nox object with no arguments, then waits for the clue patcher's
    // window to be shown and for up to 2000 of pumping for its first view; it is false if either
    // wait runs out, which is why every test ASSERTs on it.
    bool show()
    {
        typedmess(nox_get(), S("showclue"), 0, nullptr);
        return shellwindow_test::wait_shown(jclue_getpatcher) && pumpUntil([] { return view() != nullptr; }, 2000);
    }
    // A null box reads as "?", so a missing headline or text box fails the comparison instead of
    // dereferencing null.
    static std::string text_of(t_object *box) { return box ? object_attr_getsym(box, S("text"))->name : "?"; }
    // Fills four RGBA components from the clue patcher's "bgcolor"; any component the attribute
    // does not supply becomes -1, so a short list fails the colour expectations. The caller owns
    // the returned atom array, hence the sysmem_freeptr.
    static void bgcolor(double *rgba)
    {
        long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(jclue_getpatcher(), S("bgcolor"), &ac, &av);
        for (long i = 0; i < 4; i++)
            rgba[i] = i < ac ? atom_getfloat(av + i) : -1;
        sysmem_freeptr(av);
    }
};

TEST_F(ClueWindowGuiTest, ShowclueShowsTheKeptTextsAtTheStoredPlace)
{
    jclue_writetext(0, "Head", "Body text");
    // Zeroed first so that the 1 read after showing proves "showclue" set the flag.
    g_clue_startupwind = 0;
    ASSERT_TRUE(show());
    EXPECT_EQ(g_clue_startupwind, 1);
    EXPECT_EQ(object_attr_getsym(jclue_getpatcher(), S("title")), S("Clue"));
    t_rect r = {0, 0, 0, 0};
    object_attr_get_rect(view(), S("rect"), &r);
    // 140 by 300 is the stored size the view must come up with.
    EXPECT_DOUBLE_EQ(r.width, 140.);
    EXPECT_DOUBLE_EQ(r.height, 300.);
    EXPECT_EQ(text_of(jclue_getheadbox()), "Head");
    EXPECT_EQ(text_of(jclue_gettextbox()), "Body text");
    // The headline is shown with fontface 1 at size 12.76, unlike the body text.
    EXPECT_EQ(object_attr_getlong(jclue_getheadbox(), S("fontface")), 1);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(jclue_getheadbox(), S("fontsize")), 12.76);
    // The clue object's attributes read the boxes.
    EXPECT_EQ(object_attr_getsym(jclue_getinstance(), S("headline")), S("Head"));
    EXPECT_EQ(object_attr_getsym(jclue_getinstance(), S("text")), S("Body text"));
}

TEST_F(ClueWindowGuiTest, UserTextAndTableCluesSwitchTheBackground)
{
    ASSERT_TRUE(show());
    const struct {
        long usertext;
        double rgb[3];
    } cases[] = {{1, {255., 227., 167.}}, {0, {250., 255., 206.}}, {-1, {250., 255., 206.}}};
    for (const auto &c : cases) {
        jclue_writetext(c.usertext, "h", "t");
        double got[4];
        bgcolor(got);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], c.rgb[i] / 255., 1e-6) << c.usertext << " " << i;
    }
}

// Colour preferences set while the window shows: the background of the kind shown changes at
// once, the other kind's waits; the text colour goes to both comments.
TEST_F(ClueWindowGuiTest, ColourPreferencesReachTheShownWindow)
{
    ASSERT_TRUE(show());
    jclue_writetext(1, "h", "t");
    // An ASSERT inside the lambda returns only from the lambda, so a failed set is reported but
    // the test goes on.
    auto set = [](const char *name, double r, double g, double b) {
        t_atom a[4];
        atom_setfloat(a, r);
        atom_setfloat(a + 1, g);
        atom_setfloat(a + 2, b);
        atom_setfloat(a + 3, 1.);
        ASSERT_EQ(preferences_setatoms(name, 4, a), NOX_ERR_NONE) << name;
    };
    double got[4];
    set("cluewindow_bgcolor", 0.1, 0.2, 0.3); // not the kind shown
    bgcolor(got);
    // Red stays 1, the 255 of the annotation colour still shown.
    EXPECT_NEAR(got[0], 1., 1e-6);
    set("cluewindow_anncolor", 0.4, 0.5, 0.6);
    bgcolor(got);
    EXPECT_NEAR(got[0], 0.4, 1e-6);
    EXPECT_NEAR(got[2], 0.6, 1e-6);
    // Switching to the other kind picks up the bgcolor set earlier while it was hidden: green 0.2.
    jclue_writetext(0, "h", "t");
    bgcolor(got);
    EXPECT_NEAR(got[1], 0.2, 1e-6);
    set("cluewindow_textcolor", 0.7, 0., 0.);
    for (t_object *box : {jclue_getheadbox(), jclue_gettextbox()}) {
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(box, S("textcolor"), &ac, &av), NOX_ERR_NONE);
        ASSERT_GE(ac, 4);
        EXPECT_NEAR(atom_getfloat(av), 0.7, 1e-6);
        sysmem_freeptr(av);
    }
    set("cluewindow_bgcolor", 250. / 255., 1., 206. / 255.);
    set("cluewindow_anncolor", 1., 227. / 255., 167. / 255.);
    set("cluewindow_textcolor", 0., 0., 0.);
}

TEST_F(ClueWindowGuiTest, AResizeLaysTheCommentsOut)
{
    ASSERT_TRUE(show());
    t_rect r = {0, 0, 0, 0};
    object_attr_get_rect(view(), S("rect"), &r);
    // The view's rect is grown to 220 by 260, and pump(50) lets the layout run before the boxes
    // are read.
    r.width = 220;
    r.height = 260;
    object_attr_set_rect(view(), S("rect"), &r);
    pump(50);
    t_rect head = {0, 0, 0, 0}, text = {0, 0, 0, 0};
    jbox_get_patching_rect(jclue_getheadbox(), &head);
    jbox_get_patching_rect(jclue_gettextbox(), &text);
    // The headline is given 18 (its comment then fits its own height to the font) and the text
    // starts 2 below that.
    EXPECT_DOUBLE_EQ(head.y, 0.);
    // Both comments take the full view width, 220.
    EXPECT_DOUBLE_EQ(head.width, 220.);
    EXPECT_DOUBLE_EQ(text.y, 20.);
    EXPECT_DOUBLE_EQ(text.width, 220.);
}

TEST_F(ClueWindowGuiTest, ClosingOutsideAQuitClearsTheStartUpFlagDuringAQuitKeepsIt)
{
    // The shared helper shows the window through show(), finds it through the patcher getter and
    // reads the start-up flag after each kind of close.
    shellwindow_test::expect_closing_sets_startup_flag([this] { return show(); }, jclue_getpatcher,
                                                       [] { return long(g_clue_startupwind); });
}

TEST_F(ClueWindowGuiTest, TheWindowMatchesItsPicture)
{
    // usertext 1 gives the annotation background, and the text is long enough to wrap, so both
    // reach the picture.
    jclue_writetext(1, "A headline", "The text of the clue, long enough to wrap in the window.");
    ASSERT_TRUE(show());
    shellwindow_test::expect_window_picture(window(), "cluewindow/clue.png");
}

} // namespace cluewindow_gui_test
