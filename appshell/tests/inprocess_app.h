// The application started in a test's own process the way NoxApplication::initialise starts it
// (its hooks, the look-and-feel, the kernel's start-up with the built application folder, the
// application object), and quit through "nox quit"; and the patcher canvas inside a window.
// Header only: tests of other folders include it too. NOX_APP_PATH names the built program.
#ifndef NOX_APPSHELL_TESTS_INPROCESS_APP_H
#define NOX_APPSHELL_TESTS_INPROCESS_APP_H

#include <libgen.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/NoxMenuModel.h"
#include "appshell/noxapplication.h"
#include "core/files/path_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console.h"
#include "core/shell/nox.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "system/sysalert.h"
#include "system/sysdisplay.h"

namespace inprocess_app {

// The first component of type T inside c (c itself included), or null.
template <class T> T *find_in(juce::Component *c)
{
    if (!c)
        return nullptr;
    if (auto *t = dynamic_cast<T *>(c))
        return t;
    for (juce::Component *child : c->getChildren())
        if (T *t = find_in<T>(child))
            return t;
    return nullptr;
}

class App {
public:
    // Starts it with its data, cache and (unless keepconfig) preferences in folders under root.
    // Call through ASSERT_NO_FATAL_FAILURE.
    void start(const std::string &root, bool keepconfig = false)
    {
        for (const auto &[folder, variable] :
             {std::pair<const char *, const char *>{"/config", "XDG_CONFIG_HOME"}, {"/data", "XDG_DATA_HOME"},
              {"/cache", "XDG_CACHE_HOME"}}) {
            if (keepconfig && std::string(folder) == "/config")
                continue;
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
        close_console();
    }
    // The console window, which the start-up opens, is closed: the tests' windows and pictures do
    // not depend on where it stands.
    static void close_console()
    {
        if (t_object *p = jnoxwindow_getpatcher())
            typedmess(p, gensym("wclose"), 0, nullptr);
        components_test::pump(20);
    }
    // "nox quit", then the kernel's shut-down; before stop, `before` runs once the windows are gone.
    template <class F = void (*)()> void stop(F before = [] {})
    {
        if (started) {
            typedmess(nox_get(), gensym("quit"), 0, nullptr);
            EXPECT_TRUE(components_test::pumpUntil(
                [] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }, 10000));
            before();
            nox_shutdown();
            noxmenumodel_shutdown();
            noxlookandfeel_uninstall();
            started = false;
        }
        gui.reset();
        path_setappfolder_internal(nullptr);
    }
    bool started = false;

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

} // namespace inprocess_app

#endif
