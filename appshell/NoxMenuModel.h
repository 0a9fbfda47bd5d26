/* The menu bar on screen: NoxMenuModel shows the kernel's menu bar model (core/shell/jm.h) as a
 * toolkit menu bar model and command target. There is no menu bar outside windows here: every
 * top-level window shows the main menu model in a juce::MenuBarComponent, and the application
 * menu (the "<apple>" menu's items, a separator and the quit item) is its first menu, titled with
 * the application's name. Key presses are the kernel's records in toolkit terms (Ctrl is the
 * command modifier); a window reaches them by adding the model's key mappings as a key listener.
 *
 * Main thread only. */
#ifndef NOX_APPSHELL_NOXMENUMODEL_H
#define NOX_APPSHELL_NOXMENUMODEL_H

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shell/jm.h"

class NoxMenuModel : public juce::MenuBarModel, public juce::ApplicationCommandTarget {
public:
    /* The most menus, the application menu included. */
    static constexpr int maxMenus = JM_MAXMENUS + 1;

    explicit NoxMenuModel(t_jm_bar *bar);
    ~NoxMenuModel() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String &menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;
    /* The toolkit's menus report neither of these two: the bar's look-and-feel reports the
     * highlighted item, and the bar going inactive reports the closing. */
    virtual void menuItemHighlighted(int menuItemID, int topLevelMenuIndex);
    virtual void menuClosed();
    void menuBarActivated(bool isActive) override;

    juce::ApplicationCommandTarget *getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID> &commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo &result) override;
    /* A command chosen from a menu reaches the system through menuItemSelected only; one invoked by
     * its key press (no menu saw it) goes the same way from here. */
    bool perform(const InvocationInfo &info) override;

    t_jm_bar *getBar() const { return bar; }
    juce::ApplicationCommandManager &getCommandManager() { return commandManager; }
    /* Registers every command id of the bar with the model as target. */
    void registerAllCommands();
    /* The key press of an id, when it has one. */
    bool getKeyPress(juce::CommandID id, juce::KeyPress &out) const;
    /* The popup last built for a menu index (null before the first opening). */
    const juce::PopupMenu *getCachedPopup(int index) const;
    /* The item being made a command item, or null. */
    t_jm *getCurrentItem() const { return currentItem; }
    void setCurrentItem(t_jm *item) { currentItem = item; }

    /* The model the windows show (null when none), and the model of a kernel bar (made on first
     * use; freed when the bar is destroyed). */
    static NoxMenuModel *getMainMenu();
    static NoxMenuModel *forBar(t_jm_bar *bar);

    /* The key press of a kernel record. */
    static juce::KeyPress toKeyPress(const t_jm_keypress &k);
    /* The quit item of the application menu. */
    static constexpr int quitItemID = juce::StandardApplicationCommandIDs::quit;

private:
    t_jm_bar *bar;
    std::array<std::unique_ptr<juce::PopupMenu>, maxMenus> cachedPopups;
    t_jm *currentItem = nullptr;
    juce::ApplicationCommandManager commandManager;
    int shownIndex = -1; // the top-level menu open now, for the highlight reports
    class HighlightLookAndFeel;
    std::unique_ptr<HighlightLookAndFeel> lookAndFeel;
    juce::PopupMenu buildApplicationMenu();
};

/* Converts a native menu into a toolkit popup menu: with a model and not as a popup, items with a
 * key press become command items (the toolkit asks the model for their state and shows their
 * keys); others become plain items, an id of 0 taking the next of a counter that starts at 3000. */
std::unique_ptr<juce::PopupMenu> jm_jucemenu(t_jm *menu, NoxMenuModel *model, bool asPopup);
/* The user pointer a converted menu keeps (the native menu's reference); the entry goes when the
 * menu is freed through jm_jucemenu_forget. */
void *jm_jucemenu_getuserpointer(const juce::PopupMenu *menu);
void jm_jucemenu_forget(const juce::PopupMenu *menu);

/* Sent (synchronously) when the main menu model changes: windows that show it listen. */
juce::ChangeBroadcaster &noxmenumodel_mainmenuchanges();

/* Installs the toolkit side of the native menu layer (main menu, popups) and jmenu_startup as the
 * first tick's work. */
void noxmenumodel_install(void);
/* Destroys the current bar (jm_shutdown) and every toolkit model while the toolkit still runs. */
void noxmenumodel_shutdown(void);
/* Installs the current model as the main menu (run by the first tick). */
void jmenu_startup(void);

#endif
