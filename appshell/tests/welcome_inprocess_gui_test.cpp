// The welcome screen at start-up, in this process, started the way NoxApplication::initialise
// starts the application: with no file on the command line and "showwelcome" on, the project's
// welcome patcher opens once (asking again brings no second copy).
#include <libgen.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/NoxMenuModel.h"
#include "appshell/noxapplication.h"
#include "core/files/path_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/preferences.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/sysalert.h"
#include "system/sysdisplay.h"
#include "tests/support/display_guard.h"
#include "tests/support/scratch_folder.h"

namespace welcome_inprocess_gui_test {

using components_test::pump;
using components_test::pumpUntil;

PatcherComponent *find_canvas(juce::Component *c)
{
    if (!c)
        return nullptr;
    if (auto *pc = dynamic_cast<PatcherComponent *>(c))
        return pc;
    for (juce::Component *child : c->getChildren())
        if (PatcherComponent *pc = find_canvas(child))
            return pc;
    return nullptr;
}

// The shown windows whose patcher has this title.
int windows_titled(const char *title)
{
    int n = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); i++) {
        juce::TopLevelWindow *w = juce::TopLevelWindow::getTopLevelWindow(i);
        PatcherComponent *canvas = find_canvas(w);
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
    // As NoxApplication::initialise up to the command line, in a scratch folder's preferences.
    void start()
    {
        ASSERT_TRUE(make_root("/tmp/noxwelcome-XXXXXX"));
        for (const auto &[folder, variable] :
             {std::pair<const char *, const char *>{"/config", "XDG_CONFIG_HOME"}, {"/data", "XDG_DATA_HOME"},
              {"/cache", "XDG_CACHE_HOME"}}) {
            ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0);
            setenv(variable, (root + folder).c_str(), 1);
        }
        ASSERT_EQ(sysdisplay_prepare(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
        noxapplication_installhooks();
        sysalert_setresponder(nullptr, nullptr, nullptr);
        sysalert_script_reset();
        noxlookandfeel_install();
        std::string app = NOX_APP_PATH; // the application folder holds the interface files
        path_setappfolder_internal(dirname(app.data()));
        ASSERT_EQ(nox_startup(), 0);
        started = true;
        noxapplication_init(nullptr);
    }
    void TearDown() override
    {
        if (started) {
            typedmess(nox_get(), gensym("quit"), 0, nullptr);
            EXPECT_TRUE(pumpUntil([] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }, 10000));
            nox_shutdown();
            noxmenumodel_shutdown();
            noxlookandfeel_uninstall();
        }
        gui.reset();
        path_setappfolder_internal(nullptr);
        ScratchFolderTest::TearDown();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    bool started = false;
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
