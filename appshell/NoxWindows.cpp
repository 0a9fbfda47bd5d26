// The application's side of the patcher windows (see NoxWindows.h).
#include "appshell/NoxWindows.h"

#include "appshell/NoxMenuModel.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"

namespace {

juce::MenuBarModel *menu_model() { return NoxMenuModel::getMainMenu(); }

juce::KeyListener *menu_keys()
{
    NoxMenuModel *m = NoxMenuModel::getMainMenu();
    return m ? m->getCommandManager().getKeyMappings() : nullptr;
}

juce::ChangeBroadcaster *menu_changes() { return &noxmenumodel_mainmenuchanges(); }

void show_patcher(t_jpatcher *x) { jpatcher_vis_imp(x, 1); }

// Runs from the message loop, after the closing window is gone.
void quit_when_no_window_is_left()
{
    juce::MessageManager::callAsync([] {
        for (long i = 0; i < jwind_getcount(); i++)
            if (jwind_getat(i))
                return;
        if (t_object *nox = nox_get())
            typedmess(nox, gensym("quit"), 0, nullptr);
    });
}

} // namespace

void noxwindows_install(void)
{
    // The window class starts with the patcher library, in the application only: programs
    // without it (tests, the patch driver) keep whatever holder class they register.
    jpatcher_api_bind("jwind_initclass", jwind_initclass);
    NoxTopLevelWindow::MenuBarSource source;
    source.model = menu_model;
    source.keys = menu_keys;
    source.changes = menu_changes;
    NoxTopLevelWindow::setMenuBarSource(source);
    NoxTopLevelWindow::setClosedByUserHook(quit_when_no_window_is_left);
    t_jpatcher_hooks hooks = *jpatcher_gethooks();
    hooks.show = show_patcher;
    jpatcher_sethooks(&hooks);
}
