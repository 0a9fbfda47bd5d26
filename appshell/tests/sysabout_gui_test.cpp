// The about box in a real window (run under xvfb-run; without a display the tests skip
// themselves): `nox`'s "about" shows one window of 545 × 499 centred on the display with the
// version text; a click on the copy button, synthesized through the window's peer, sends `nox`
// "copysupportinfotoclipboard" and nothing else; a freed patcher is made anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/sysabout.h"
#include "appshell/tests/shellwindow_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/reference_picture.h"

namespace sysabout_gui_test {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;
using pvtest::S;

// Every message the spy receives, in order; the copy button test clears it first, so only that
// click's messages are counted.
std::vector<std::string> s_heard;

// Installed in place of `nox`'s own handler for "copysupportinfotoclipboard", so the click is only
// recorded and the handler's own work does not run; it returns null as the method's result.
void *spy_copysupportinfo(t_object *) { s_heard.push_back("copysupportinfotoclipboard"); return nullptr; }

// Each test boots the patcher kernel, registers the classes the about patcher's boxes use and
// joins the interface folder; TearDown frees the about patcher so that the next test's "about"
// makes a new one.
class SysAboutGuiTest : public ::testing::Test {
protected:
    // OPEN_DISPLAY_OR_SKIP fills this; it is reset last in TearDown, after the patcher has been
    // freed and its events pumped.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    // What the search-path join saved, handed back to the leave; `joined` makes the leave run only
    // when the join succeeded.
    short interfaces = 0;
    long slow = 0;
    bool joined = false;

    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        patcherview_initclass();
        jwind_initclass();
        textfield_initclass();
        outside_initclasses();
        jbox_painters_init();
        sysabout_initclass();
        // The picture lives in the application's interface folder.
        joined = nox_test_searchpath_join(std::string(NOX_SOURCE_DIR) + "/app/interfaces", &interfaces, &slow);
    }
    void TearDown() override
    {
        // Freeing the patcher makes sysabout_getpatcher answer null afterwards, as
        // AFreedPatcherIsMadeAnew checks.
        if (t_object *p = sysabout_getpatcher())
            object_free(p);
        // Lets the window's closing events run before the search path is left and the toolkit is
        // shut down.
        pump(20);
        if (joined)
            nox_test_searchpath_leave(interfaces, slow);
        gui.reset();
    }
    static t_object *view() { return shellwindow_test::first_view(sysabout_getpatcher()); }
    static juce::Component *window() { return shellwindow_test::window_of(sysabout_getpatcher()); }
    // The copy button's box and the component showing it in the window.
    static t_jbox *copyButton() { return jpatcher_getnamedbox(reinterpret_cast<t_jpatcher *>(sysabout_getpatcher()), S("about_tb")); }
    // The view writes the component it holds for the box into `held`; if it holds none, `held`
    // stays null.
    static juce::Component *componentOf(t_jbox *box)
    {
        juce::Component *held = nullptr;
        object_method(view(), S("getcontainedcomponent"), box, &held);
        return held;
    }
    // "about" takes no arguments; sysabout_getpatcher is passed as a function, so each poll of the
    // up-to-5000 ms wait reads the patcher afresh, since "about" may create it.
    bool show()
    {
        typedmess(nox_get(), S("about"), 0, nullptr);
        return shellwindow_test::wait_shown(sysabout_getpatcher);
    }
};

TEST_F(SysAboutGuiTest, AboutShowsOneCentredWindowWithTheVersion)
{
    ASSERT_TRUE(show());
    t_object *p = sysabout_getpatcher();
    juce::Component *w = window();
    // A second "about" must reuse both the patcher and the window, not make new ones.
    ASSERT_TRUE(show());
    EXPECT_EQ(sysabout_getpatcher(), p);
    EXPECT_EQ(window(), w);
    t_rect d = {0, 0, 0, 0};
    jmonitor_getdisplayrect(1, 0, &d);
    t_rect r = {0, 0, 0, 0};
    object_attr_get_rect(view(), S("rect"), &r);
    EXPECT_DOUBLE_EQ(r.width, 545.);
    EXPECT_DOUBLE_EQ(r.height, 499.);
    // Centred means the display's centre minus half the size: 545 / 2 is 272.5, taken as 272 (and
    // 499 / 2 as 249). On a display 1280 wide at x 0 that gives 640 − 272 = 368, and the tolerance
    // of 1 absorbs the half pixel.
    EXPECT_NEAR(r.x, d.x + d.width / 2 - 272, 1.);
    EXPECT_NEAR(r.y, d.y + d.height / 2 - 249, 1.);
    // The version comment, the first comment made (the list runs from the last made).
    std::vector<std::string> comments;
    // Walks the patcher's boxes through the next-object links, keeping only comments.
    for (t_object *b = jpatcher_get_firstobject(reinterpret_cast<t_jpatcher *>(p)); b; b = reinterpret_cast<t_object *>(jbox_get_nextobject(reinterpret_cast<t_jbox *>(b))))
        if (object_classname(b) == S("comment"))
            comments.push_back(object_attr_getsym(b, S("text"))->name);
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(comments.back(), "Version 6.1.0 (ee85fad) (64-bit)");
}

TEST_F(SysAboutGuiTest, EveryCommentFitsInsideTheWindowWithAllItsLines)
{
    ASSERT_TRUE(show());
    pump(50); // the first paint lays the texts out
    t_object *p = sysabout_getpatcher();
    int multiline = 0;
    for (t_object *b = jpatcher_get_firstobject(reinterpret_cast<t_jpatcher *>(p)); b;
         b = reinterpret_cast<t_object *>(jbox_get_nextobject(reinterpret_cast<t_jbox *>(b)))) {
        if (object_classname(b) != S("comment"))
            continue;
        const std::string text = object_attr_getsym(b, S("text"))->name;
        t_rect r = {0, 0, 0, 0};
        jbox_get_patching_rect(b, &r);
        // The comment's right edge must stay within the window's width of 545.
        EXPECT_LE(r.x + r.width, 545.) << text;
        long lines = 0;
        // Counts the lines the text takes at its patching rectangle's width. Each newline adds one
        // line, so lines == breaks + 1 means the text wraps nowhere beyond its own breaks.
        jbox_measuretext(reinterpret_cast<t_jbox *>(b), S("patching_rect"), &lines, nullptr);
        const long breaks = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(lines, breaks + 1) << text;
        if (breaks > 0)
            multiline++;
    }
    EXPECT_EQ(multiline, 2) << "the credits and the legal notice";
}

TEST_F(SysAboutGuiTest, TheCopyButtonSendsOnlyTheSupportInformationMessage)
{
    t_noxclass *nox = nox_class();
    // The original handler is kept, so it can go back in before the expectation is checked.
    method original = class_method(nox, S("copysupportinfotoclipboard"));
    class_addmethod(nox, reinterpret_cast<method>(spy_copysupportinfo), "copysupportinfotoclipboard", 0);
    s_heard.clear();
    ASSERT_TRUE(show());
    t_jbox *button = copyButton();
    ASSERT_NE(button, nullptr);
    juce::Component *held = componentOf(button);
    ASSERT_NE(held, nullptr);
    // The button's centre in screen coordinates, where the synthesized events are aimed.
    const juce::Point<int> at = held->getScreenBounds().getCentre();
    // A move, a press and a release at the same point, through the window's peer, make one click.
    mouseAt(window(), at, false);
    mouseAt(window(), at, true);
    mouseAt(window(), at, false);
    // Lets the button's message reach `nox` before the spy is removed.
    pump(50);
    class_addmethod(nox, original, "copysupportinfotoclipboard", 0);
    EXPECT_EQ(s_heard, std::vector<std::string>{"copysupportinfotoclipboard"});
}

TEST_F(SysAboutGuiTest, TheCopyButtonIsWideEnoughForItsLabelInsideTheWindow)
{
    ASSERT_TRUE(show());
    t_jbox *button = copyButton();
    ASSERT_NE(button, nullptr);
    juce::Component *held = componentOf(button);
    ASSERT_NE(held, nullptr);
    // The button draws its label on one line 2 pixels in from each side, at Arial 12 (its font
    // attributes are not given), and cuts a label that does not fit with an ellipsis.
    const char *label = object_attr_getsym(button, S("text"))->name;
    t_jfont *font = jfont_create("Arial", 0, 0, 12.);
    double width = 0., height = 0.;
    jfont_text_measure(font, label, &width, &height);
    jfont_destroy(font);
    EXPECT_GT(width, 236.) << "the label is wider than the button's rectangle as described";
    // The label is drawn 2 pixels in from each side, so the usable width is the component's width
    // minus 4.
    EXPECT_GE(held->getWidth() - 4, width) << label;
    t_rect r = {0, 0, 0, 0};
    jbox_get_patching_rect(button, &r);
    EXPECT_LE(r.x + r.width, 545.);
    EXPECT_GE(r.x, 237.) << "right of the version text";
}

TEST_F(SysAboutGuiTest, AFreedPatcherIsMadeAnew)
{
    ASSERT_TRUE(show());
    // Freeing clears what sysabout_getpatcher answers; the next "about" then builds a new patcher.
    object_free(sysabout_getpatcher());
    EXPECT_EQ(sysabout_getpatcher(), nullptr);
    ASSERT_TRUE(show());
    EXPECT_NE(sysabout_getpatcher(), nullptr);
}

TEST_F(SysAboutGuiTest, TheWindowMatchesItsPicture)
{
    ASSERT_TRUE(show());
    // The snapshot is compared with the reference picture under the test's data folder.
    shellwindow_test::expect_window_picture(window(), "sysabout/about.png");
}

} // namespace sysabout_gui_test
