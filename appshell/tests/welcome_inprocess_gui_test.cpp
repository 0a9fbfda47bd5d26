// The welcome screen at start-up, in this process, started the way NoxApplication::initialise
// starts the application: with no file on the command line and "showwelcome" on, the project's
// welcome patcher opens once (asking again brings no second copy).
#include <string>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/noxapplication.h"
#include "appshell/tests/inprocess_app.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/symbol.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox_app.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "tests/support/display_guard.h"
#include "tests/support/scratch_folder.h"

namespace welcome_inprocess_gui_test {

using components_test::pump;
using components_test::pumpUntil;

// The shown windows whose patcher has this title.
int windows_titled(const char *title)
{
    int n = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); i++) {
        juce::TopLevelWindow *w = juce::TopLevelWindow::getTopLevelWindow(i);
        PatcherComponent *canvas = inprocess_app::find_in<PatcherComponent>(w);
        if (!canvas || !w->isShowing() || !canvas->getPatcher())
            continue;
        t_symbol *t = jpatcher_get_title(canvas->getPatcher());
        if (t && std::string(t->name) == title) {
            n++;
            EXPECT_EQ(object_attr_getlong(canvas->getView(), gensym("locked")), 1);
        }
    }
    return n;
}

// Each test runs in a process of its own (the welcome screen's cancel flag is process-wide).
class WelcomeInProcess : public ScratchFolderTest {
protected:
    void start()
    {
        ASSERT_TRUE(make_root("/tmp/noxwelcome-XXXXXX"));
        app.start(root);
    }
    void TearDown() override
    {
        app.stop();
        ScratchFolderTest::TearDown();
    }
    inprocess_app::App app;
};

TEST_F(WelcomeInProcess, OpensOnceAtAStartWithoutFiles)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(start());
    // As the application's start: the command line (empty), then the welcome screen's call.
    noxapp_processcommandline(juce::StringArray{});
    nox_prewelcome();
    EXPECT_TRUE(pumpUntil([] { return windows_titled("Welcome to Nox") == 1; }, 20000));
    // Asked again: the patcher opened once stays the only one.
    nox_showwelcomescreen();
    nox_prewelcome();
    pump(500);
    EXPECT_EQ(windows_titled("Welcome to Nox"), 1);
}

TEST_F(WelcomeInProcess, NotShownWhenThePreferenceIsOffOrAPatcherWasGiven)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(start());
    g_nox_options.showwelcome = 0;
    nox_prewelcome();
    pump(500);
    EXPECT_EQ(windows_titled("Welcome to Nox"), 0);
    g_nox_options.showwelcome = 1;
    noxapp_processcommandline(juce::StringArray{NOX_SOURCE_DIR "/examples/hello.noxpat"});
    nox_prewelcome();
    EXPECT_TRUE(pumpUntil([] { return juce::TopLevelWindow::getNumTopLevelWindows() >= 1; }, 20000));
    pump(500);
    EXPECT_EQ(windows_titled("Welcome to Nox"), 0);
}

} // namespace welcome_inprocess_gui_test
