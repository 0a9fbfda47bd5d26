// The find bar in a window on the desktop (run under xvfb-run; without a display the tests skip
// themselves): what each user action sends to the find master, and nothing without one; the
// layout's field width and the place kept for Select All; the text, its selection and focus;
// enablement; long texts. Keys and clicks go through the window's peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/FindComponent.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

using namespace components_test;

template <typename F> method findtest_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The find master: records every message by name, and where the label messages asked for a menu.
struct FindMasterHeard {
    std::vector<std::string> messages;
    double x = -1., y = -1.;
} g_findheard;

t_noxclass *findmaster_class()
{
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("findtestmaster", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    // One recorder per message: the method cannot learn its own name.
    class_addmethod(c, findtest_fn(+[](t_object *) -> void * { g_findheard.messages.push_back("findtextchanged"); return nullptr; }), "findtextchanged", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *) -> void * { g_findheard.messages.push_back("findreturnkeypressed"); return nullptr; }), "findreturnkeypressed", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *) -> void * { g_findheard.messages.push_back("finddoneclicked"); return nullptr; }), "finddoneclicked", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *) -> void * { g_findheard.messages.push_back("findselectallclicked"); return nullptr; }), "findselectallclicked", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *) -> void * { g_findheard.messages.push_back("findnextclicked"); return nullptr; }), "findnextclicked", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *) -> void * { g_findheard.messages.push_back("findprevclicked"); return nullptr; }), "findprevclicked", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *, double x, double y) -> void * {
                        g_findheard.messages.push_back("findresults1clicked");
                        g_findheard.x = x, g_findheard.y = y;
                        return nullptr;
                    }),
                    "findresults1clicked", atomtype_private, 0);
    class_addmethod(c, findtest_fn(+[](t_object *, double x, double y) -> void * {
                        g_findheard.messages.push_back("findresults2clicked");
                        g_findheard.x = x, g_findheard.y = y;
                        return nullptr;
                    }),
                    "findresults2clicked", atomtype_private, 0);
    class_register(_sym_nobox, c);
    return c;
}

class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        master = static_cast<t_object *>(object_alloc(findmaster_class()));
        ASSERT_NE(master, nullptr);
        g_findheard = {};
        window = std::make_unique<HostWindow>("find", juce::Rectangle<int>(60, 60, 1000, 26));
        bar = std::make_unique<FindComponent>(true);
        bar->setBounds(0, 0, 1000, 26);
        window->addAndMakeVisible(*bar);
        ASSERT_TRUE(window->showActive());
    }
    void TearDown() override
    {
        bar.reset();
        window.reset();
        if (master)
            object_free(master);
        pump(10);
        gui.reset();
    }
    // Every key of these tests is meant for the text field. A shared X server can deliver a late
    // focus change from an earlier window at any time; the field takes the focus back before each
    // key, as a user's click would, so the key still goes through the peer's own focus path.
    void key(const juce::KeyPress &k)
    {
        if (bar->isVisible() && !bar->getTextField().hasKeyboardFocus(false))
            bar->getTextField().grabKeyboardFocus();
        window->getPeer()->handleKeyPress(k);
        pump(20);
    }
    void clickAt(juce::Component &c)
    {
        const auto p = c.getScreenBounds().getCentre();
        mouseAt(window.get(), p, false);
        mouseAt(window.get(), p, true);
        mouseAt(window.get(), p, false);
        pump(20);
    }
    // Each user action once; the text field is focused first for the keys.
    void everyAction()
    {
        bar->activateFind(true);
        pump(20);
        key(juce::KeyPress('q', 0, 'q'));
        key(juce::KeyPress(juce::KeyPress::returnKey));
        key(juce::KeyPress(juce::KeyPress::escapeKey));
        for (juce::Button *b : {static_cast<juce::Button *>(&bar->getSelectAllButton()), static_cast<juce::Button *>(&bar->getNextButton()),
                                static_cast<juce::Button *>(&bar->getPrevButton()), static_cast<juce::Button *>(&bar->getDoneButton())})
            clickAt(*b);
        bar->setFindResult1Text("3 found");
        bar->setFindResult2Text("in 2 subpatchers");
        clickAt(bar->getResults1Label());
        clickAt(bar->getResults2Label());
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *master = nullptr;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<FindComponent> bar;
};

TEST_F(FindBarTest, EveryActionReachesTheMasterAndNothingIsSentWithoutOne)
{
    everyAction();
    EXPECT_TRUE(g_findheard.messages.empty()) << "no master: nothing sent, Done included";

    bar->setFindText("");
    bar->setFindMaster(master);
    everyAction();
    const std::vector<std::string> expected = {"findtextchanged",      "findreturnkeypressed", "finddoneclicked",
                                               "findselectallclicked", "findnextclicked",      "findprevclicked",
                                               "finddoneclicked",      "findresults1clicked",  "findresults2clicked"};
    EXPECT_EQ(g_findheard.messages, expected);
    const auto second = bar->getResults2Label().getScreenBounds();
    EXPECT_EQ(g_findheard.x, second.getX()) << "the label's left edge on screen";
    EXPECT_EQ(g_findheard.y, second.getBottom()) << "and its bottom edge";
    EXPECT_EQ(bar->getFindFlags(), 0xFFFFu) << "kept for the master, never read";
}

TEST_F(FindBarTest, TheFieldWidthFollowsTheRoomLeftByTheButtons)
{
    bar->resized();
    const int buttons = bar->getSelectAllButton().getWidth() + bar->getNextButton().getWidth() +
                        bar->getPrevButton().getWidth() + bar->getDoneButton().getWidth();
    ASSERT_GT(buttons, 0);
    // Bar widths chosen so that 1000, 1100 and 600 pixels would hold 300 pixels of buttons.
    const struct {
        int widthFor300;
        int field;
    } rows[] = {{1000, 222}, {1100, 250}, {600, 100}, {800, 156}};
    for (const auto &r : rows) {
        bar->setSize(r.widthFor300 - 300 + buttons, 26);
        EXPECT_EQ(bar->getTextField().getWidth(), r.field) << r.widthFor300;
        EXPECT_EQ(bar->getTextField().getHeight(), 22);
        EXPECT_EQ(bar->getDoneButton().getRight(), bar->getWidth() - 4);
        EXPECT_EQ(bar->getTextField().getRight(), bar->getDoneButton().getX() - 4);
    }
}

TEST_F(FindBarTest, SelectAllShownLaterTakesThePlaceKeptForIt)
{
    const auto kept = bar->getSelectAllButton().getBounds();
    FindComponent without(false);
    without.setBounds(0, 0, 1000, 26);
    EXPECT_FALSE(without.isParentOf(&without.getSelectAllButton()));
    EXPECT_EQ(without.getTextField().getBounds(), bar->getTextField().getBounds()) << "its width counts while hidden";
    without.setSelectAllVisible(true);
    EXPECT_TRUE(without.isParentOf(&without.getSelectAllButton()));
    EXPECT_TRUE(without.getSelectAllButton().isVisible());
    EXPECT_EQ(without.getSelectAllButton().getBounds(), kept);
    without.setSelectAllVisible(false);
    EXPECT_FALSE(without.isParentOf(&without.getSelectAllButton()));
}

TEST_F(FindBarTest, SetTextIsSilentAndTypingTellsEachChange)
{
    bar->setFindMaster(master);
    bar->setFindText("osc");
    pump(50);
    EXPECT_TRUE(g_findheard.messages.empty());
    EXPECT_EQ(bar->getFindText(), "osc");

    // The field takes the focus only while its window has it: a late focus change of the shared
    // X server (or a slow build's late focus event) is waited out first. Once the field has had
    // the focus, the window gives it back to the field after any later change.
    ASSERT_TRUE(window->showActive());
    bar->activateFind(true);
    pump(20);
    EXPECT_TRUE(pumpUntil([this] { return bar->getTextField().hasKeyboardFocus(false); }, 5000));
    EXPECT_EQ(bar->getTextField().getHighlightedRegion(), juce::Range<int>(0, 3));
    key(juce::KeyPress('l', 0, 'l'));
    EXPECT_EQ(bar->getFindText(), "l") << "the selected text was replaced";
    key(juce::KeyPress('f', 0, 'f'));
    EXPECT_EQ(bar->getFindText(), "lf");
    EXPECT_EQ(g_findheard.messages, (std::vector<std::string>{"findtextchanged", "findtextchanged"}));

    bar->setFindText("");
    bar->activateFind(false);
    EXPECT_FALSE(bar->isVisible());
    bar->activateFind(true);
    EXPECT_TRUE(bar->getTextField().getHighlightedRegion().isEmpty()) << "an empty field selects nothing";
}

TEST_F(FindBarTest, DisabledLeavesTheFieldDoneAndEscapeWorking)
{
    bar->setFindMaster(master);
    bar->setFindEnablement(false);
    EXPECT_FALSE(bar->getSelectAllButton().isEnabled());
    EXPECT_FALSE(bar->getNextButton().isEnabled());
    EXPECT_FALSE(bar->getPrevButton().isEnabled());
    EXPECT_TRUE(bar->getDoneButton().isEnabled());
    EXPECT_TRUE(bar->getTextField().isEnabled());
    everyAction();
    const std::vector<std::string> expected = {"findtextchanged", "findreturnkeypressed", "finddoneclicked",
                                               "finddoneclicked", "findresults1clicked", "findresults2clicked"};
    EXPECT_EQ(g_findheard.messages, expected);
    bar->setFindEnablement(true);
    EXPECT_TRUE(bar->getNextButton().isEnabled());
}

// Typed text comes from outside: a long paste reaches the master whole.
TEST_F(FindBarTest, ALongPasteReachesTheMasterWhole)
{
    bar->setFindMaster(master);
    const juce::String text = juce::String::repeatedString("abcdefghij", 10000);
    juce::SystemClipboard::copyTextToClipboard(text);
    bar->activateFind(true);
    // As above: the paste is typed once the field has the focus (a loaded machine's X server may
    // pass a late focus change first).
    ASSERT_TRUE(pumpUntil([this] { return bar->getTextField().hasKeyboardFocus(false); }, 5000));
    // The field tells its text changes through posted messages: let any change made before the
    // paste (showing the bar) be told before listening, so only the paste's own is counted.
    pump(100);
    g_findheard.messages.clear();
    key(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    pump(50);
    EXPECT_EQ(bar->getFindText().length(), 100000);
    EXPECT_EQ(bar->getFindText(), text);
    EXPECT_EQ(g_findheard.messages, std::vector<std::string>{"findtextchanged"});
}

} // namespace
