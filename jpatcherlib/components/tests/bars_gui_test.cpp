// The message bar and the status bar in real windows on an X server (run under xvfb-run; without a
// display the tests skip themselves): the bar's heights and clicks through the window's peer, and
// clues reaching the status bar of the active window only, with the status bar's pictures active
// and inactive in data/bubbles/.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/MessageBarComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/StatusBarComponent.h"
#include "jpatcherlib/components/jcluelistener.h"
#include "jpatcherlib/components/tests/bubble_pictures.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

using namespace components_test;

// ---- the message bar ----------------------------------------------------------------------------

// Records each call as "<name> clicked" or "<name> clear".
struct Recorder : MessageBarComponentListener {
    Recorder(std::string n, std::vector<std::string> &log) : name(std::move(n)), log(log) {}
    void messageBarClicked(MessageBarComponent *) override { log.push_back(name + " clicked"); }
    void messageBarClearButtonClicked(MessageBarComponent *) override { log.push_back(name + " clear"); }
    std::string name;
    std::vector<std::string> &log;
};

class MessageBarGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        window = std::make_unique<HostWindow>("bar", juce::Rectangle<int>(80, 80, 400, 100));
        bar = std::make_unique<MessageBarComponent>();
        bar->setSize(400, 0);
        window->addAndMakeVisible(*bar);
        ASSERT_TRUE(window->showActive()) << "the test window did not become active";
        bar->addListener(&first);
        bar->addListener(&second);
    }
    void TearDown() override
    {
        bar.reset();
        window.reset();
        gui.reset();
    }
    // A press at `from` moved to `to` and released there, through the window's peer.
    void pressMoveRelease(juce::Point<int> from, juce::Point<int> to)
    {
        const juce::Point<int> origin = bar->getScreenPosition();
        mouseAt(window.get(), origin + from, false);
        mouseAt(window.get(), origin + from, true);
        mouseAt(window.get(), origin + to, true);
        mouseAt(window.get(), origin + to, false);
        pump(20);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<MessageBarComponent> bar;
    std::vector<std::string> log;
    Recorder first{"first", log}, second{"second", log};
};

TEST_F(MessageBarGuiTest, HeightIsTwentySixWithAMessageAndZeroWithout)
{
    EXPECT_EQ(bar->getHeight(), 0);
    bar->setMessage("coll", "can't open file", "https://example.org/coll");
    EXPECT_EQ(bar->getHeight(), 26);
    EXPECT_EQ(bar->getHyperlinkButton()->getWidth(), bar->hyperLinkWidth());
    bar->setMessage("", juce::String::repeatedString("very long ", 40), "https://example.org/coll");
    EXPECT_EQ(bar->getHyperlinkButton()->getWidth(), 400 - 36);
    bar->setMessage("", "", "");
    EXPECT_EQ(bar->getHeight(), 0);
    EXPECT_EQ(bar->getHyperlinkButton(), nullptr);
}

TEST_F(MessageBarGuiTest, ClicksReachTheListenersLastAddedFirst)
{
    bar->setMessage("coll", "can't open file", "");
    const int h = bar->getHeight();
    const juce::Point<int> onBar(200, h / 2), onClear(400 - h / 2, h / 2);

    pressMoveRelease(onBar, onBar);
    EXPECT_EQ(log, (std::vector<std::string>{"second clicked", "first clicked"}));
    log.clear();

    pressMoveRelease(onClear, onClear);
    EXPECT_EQ(log, (std::vector<std::string>{"second clear", "first clear"}));
    EXPECT_FALSE(bar->isClearButtonPressed());
    log.clear();

    // Pressed on the clear button, dragged out and released: nobody hears of it.
    pressMoveRelease(onClear, onBar);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(bar->isClearButtonPressed());

    // Dragged out and back in before the release: the clear button is clicked.
    const juce::Point<int> origin = bar->getScreenPosition();
    mouseAt(window.get(), origin + onClear, false);
    mouseAt(window.get(), origin + onClear, true);
    mouseAt(window.get(), origin + onBar, true);
    EXPECT_FALSE(bar->isInsideClearButton());
    mouseAt(window.get(), origin + onClear, true);
    EXPECT_TRUE(bar->isInsideClearButton());
    mouseAt(window.get(), origin + onClear, false);
    EXPECT_EQ(log, (std::vector<std::string>{"second clear", "first clear"}));
    log.clear();

    // A removed listener hears nothing more.
    bar->removeListener(&second);
    pressMoveRelease(onBar, onBar);
    EXPECT_EQ(log, (std::vector<std::string>{"first clicked"}));
}

// ---- the status bar -----------------------------------------------------------------------------

// A stand-in clue window: an object with a symbol attribute `text`.
struct TestClue {
    t_object ob;
    t_symbol *text;
};

t_noxclass *clue_class()
{
    static t_noxclass *const c =
        stand_in_class("statusbar_test_clue", sizeof(TestClue), "text", "symbol", offsetof(TestClue, text));
    return c;
}

t_object *g_clue = nullptr;
t_object *clue_instance() { return g_clue; }

// A window with a status bar along its foot.
struct StatusWindow : HostWindow {
    StatusWindow(const juce::String &name, juce::Rectangle<int> bounds) : HostWindow(name, bounds)
    {
        status = std::make_unique<StatusBarComponent>();
        status->setBounds(0, getHeight() - 20, getWidth(), 20);
        addAndMakeVisible(*status);
    }
    std::unique_ptr<StatusBarComponent> status;
};

class StatusBarGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        noxlookandfeel_install();
        g_clue = static_cast<t_object *>(object_alloc(clue_class()));
        jcluelistener_setinstancelookup(clue_instance);
        one = std::make_unique<StatusWindow>("one", juce::Rectangle<int>(60, 60, 300, 80));
        two = std::make_unique<StatusWindow>("two", juce::Rectangle<int>(420, 60, 300, 80));
        ASSERT_TRUE(two->showActive());
        ASSERT_TRUE(one->showActive()) << "the test window did not become active";
    }
    void TearDown() override
    {
        one.reset();
        two.reset();
        jcluelistener_setinstancelookup(nullptr);
        if (g_clue)
            object_free(g_clue);
        g_clue = nullptr;
        if (gui)
            noxlookandfeel_uninstall();
        gui.reset();
    }
    static void clue(const char *text) { object_attr_setsym(g_clue, gensym("text"), gensym(text)); }
    static juce::Image picture(StatusBarComponent &bar)
    {
        return bar.createComponentSnapshot(bar.getLocalBounds(), true, 1.f);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<StatusWindow> one, two;
};

TEST_F(StatusBarGuiTest, AClueReachesTheBarOfTheActiveWindowOnly)
{
    EXPECT_EQ(one->status->getFont().getHeight(), 14.f);
    clue("Drag to move the box");
    EXPECT_EQ(one->status->getText(), "Drag to move the box");
    EXPECT_EQ(one->status->getTooltip(), "Drag to move the box");
    EXPECT_EQ(two->status->getText(), "");
    pump(50);
    expect_bubble_picture(picture(*one->status), "statusbar_active");

    // The other window takes the focus: the first bar keeps its text, drawn inactive.
    ASSERT_TRUE(two->showActive());
    pump(50);
    expect_bubble_picture(picture(*one->status), "statusbar_inactive");

    clue("Click to open");
    EXPECT_EQ(two->status->getText(), "Click to open");
    EXPECT_EQ(one->status->getText(), "");

    // Another attribute, or the clue window going, changes nothing and reaches nothing freed.
    object_attr_setsym(g_clue, gensym("text"), gensym("last"));
    EXPECT_EQ(two->status->getText(), "last");
    object_free(g_clue);
    g_clue = nullptr;
    EXPECT_EQ(two->status->getText(), "last");
}

TEST_F(StatusBarGuiTest, WithoutAClueWindowTheBarStaysEmpty)
{
    jcluelistener_setinstancelookup(nullptr);
    StatusWindow lone("lone", {60, 200, 300, 80});
    ASSERT_TRUE(lone.showActive());
    clue("not heard");
    EXPECT_EQ(lone.status->getText(), "");
}

} // namespace
