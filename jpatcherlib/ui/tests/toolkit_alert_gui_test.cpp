// Questions answered through real toolkit alert windows under an X server: the test clicks the
// buttons itself and checks the codes the callers get.
#include <stdlib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/ui/toolkit_alert.h"
#include "system/sysalert.h"
#include "tests/support/display_guard.h"

namespace {

class ToolkitAlert : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        toolkit_alert_install();
    }
    void TearDown() override
    {
        sysalert_setresponder(nullptr, nullptr, nullptr);
        gui.reset();
    }

    // Once the alert is up: types the text into its text field (when given) and clicks the button.
    static void click_when_shown(const juce::String &button, const juce::String &typed = {}, int tries = 250)
    {
        // Each call queues a check 20 ms ahead on the message loop. This has to happen before the
        // alert is asked for, because the asking call returns only once a button is clicked. Until
        // an AlertWindow is the modal component, the check queues itself again, up to 250 more
        // times (about 5 s), and then gives up.
        juce::Timer::callAfterDelay(20, [=] {
            auto *w = dynamic_cast<juce::AlertWindow *>(juce::Component::getCurrentlyModalComponent());
            if (!w) {
                if (tries > 0)
                    click_when_shown(button, typed, tries - 1);
                return;
            }
            // Text is typed only into an editor named "text". If the alert has no such editor, the
            // button is still clicked.
            if (typed.isNotEmpty())
                if (auto *e = w->getTextEditor("text"))
                    e->setText(typed);
            w->triggerButtonClick(button);
        });
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(ToolkitAlert, ButtonsGiveTheChoiceCodes)
{
    struct Case {
        const char *first, *second, *third, *clicked;
        long code;
    };
    // The code follows the button's position, not its label: the first button gives 1, the second
    // 3 and the third 2. So "Cancel" gives 2 as the third of three buttons but 3 as the second.
    const Case cases[] = {
        {"OK", nullptr, nullptr, "OK", 1},
        {"Yes", "No", "Cancel", "Yes", 1},
        {"Yes", "No", "Cancel", "No", 3},
        {"Yes", "No", "Cancel", "Cancel", 2},
        {"Save", "Cancel", "", "Cancel", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clicked);
        click_when_shown(c.clicked);
        EXPECT_EQ(cocoa_utils_advise(nullptr, "Save changes?", "100% sure", c.first, c.second, c.third), c.code);
    }
}

TEST_F(ToolkitAlert, TextDialogGivesTheTypedTextOrNothing)
{
    char *out = nullptr;
    click_when_shown("OK", "hello");
    // OK gives 1 and hands back the typed text in place of the default "old". The returned text is
    // freed with sysmem_freeptr.
    ASSERT_EQ(cocoa_utils_textdialog("Name:", "old", 0, &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "hello");
    sysmem_freeptr(out);

    out = nullptr;
    // Cancel gives 0 and leaves out null, even though text was typed into the field.
    click_when_shown("Cancel", "ignored");
    EXPECT_EQ(cocoa_utils_textdialog("Name:", "old", 0, &out), 0);
    EXPECT_EQ(out, nullptr);
}

} // namespace
