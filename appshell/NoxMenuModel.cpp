// The kernel's menu bar model as a toolkit menu bar model and command target, the conversion of
// native menus into toolkit popup menus, and the toolkit hooks of the native menu layer.
#include "appshell/NoxMenuModel.h"

#include <map>
#include <unordered_map>

#include "appshell/NoxNativePopup.h"
#include "appshell/noxapplication.h"
#include "core/files/translation.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox_app.h"
#include "core/shell/startup.h"
#include "core/shell/sysmenu.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "system/cocoa_platform.h"

namespace
{

NoxMenuModel *s_mainmenu = nullptr;
std::map<t_jm_bar *, std::unique_ptr<NoxMenuModel>> s_models;
std::unordered_map<const juce::PopupMenu *, void *> s_userpointers; // the menus' user pointers
int s_idcounter = 3000;                                             // ids of items without one

juce::String text_of(t_symbol *s)
{
    return juce::String::fromUTF8(s ? s->name : "");
}

juce::String application_name()
{
    if (auto *app = juce::JUCEApplicationBase::getInstance())
        if (auto *nox = dynamic_cast<juce::JUCEApplication *>(app)) return nox->getApplicationName();
    return juce::String::fromUTF8(g_nox_appname[0] ? g_nox_appname : "Nox");
}

juce::String quit_text()
{
    if (auto *nox = dynamic_cast<NoxApplication *>(juce::JUCEApplicationBase::getInstance()))
        return nox->getQuitApplicationMenuItem();
    char buf[512];
    sprintf_tr(buf, sizeof buf, "Quit %s", application_name().toRawUTF8());
    return juce::String::fromUTF8(buf);
}

bool menu_has_id(t_jm *menu, t_atom_long id)
{
    for (long i = 1; i <= jm_itemcount(menu); i++)
        if (t_jm *item = jm_getitem(menu, i); item && item->m_cmdid == id) return true;
    return false;
}

// While a file dialog shows, the standard editing ids act on the focused text field instead of
// the program's own commands.
bool edit_in_dialog(int id)
{
    if (!cocoa_platform_getmenumode()) return false;
    auto *editor = dynamic_cast<juce::TextEditor *>(juce::Component::getCurrentlyFocusedComponent());
    if (!editor) return false;
    switch (id) {
    case JMENU_ID_CUT: editor->cut(); return true;
    case JMENU_ID_COPY: editor->copy(); return true;
    case JMENU_ID_PASTE: editor->paste(); return true;
    case JMENU_ID_SELECTALL: editor->selectAll(); return true;
    case JMENU_ID_UNDO: editor->undo(); return true;
    case JMENU_ID_REDO: editor->redo(); return true;
    default: return false;
    }
}

// The update rule of the menus: "updatemenu" of the object bound to "nox".
void update_menu(t_jm *menu)
{
    if (t_object *nox = static_cast<t_object *>(gensym("nox")->thing)) object_method(nox, gensym("updatemenu"), menu);
}

} // namespace

// The bar's menus report the item under the highlight from their painting: the toolkit's menus
// have no highlight callback, but they repaint an item whenever its highlight changes.
class NoxMenuModel::HighlightLookAndFeel : public NoxLookAndFeel {
public:
    explicit HighlightLookAndFeel(NoxMenuModel &m) : model(m) {}
    void drawPopupMenuItemWithOptions(juce::Graphics &g, const juce::Rectangle<int> &area, bool isHighlighted,
                                      const juce::PopupMenu::Item &item,
                                      const juce::PopupMenu::Options &options) override
    {
        NoxLookAndFeel::drawPopupMenuItemWithOptions(g, area, isHighlighted, item, options);
        if (isHighlighted && item.itemID != lastReported) {
            lastReported = item.itemID;
            model.menuItemHighlighted(item.itemID, model.shownIndex);
        }
    }
    int lastReported = 0;

private:
    NoxMenuModel &model;
};

NoxMenuModel::NoxMenuModel(t_jm_bar *b) : bar(b), lookAndFeel(std::make_unique<HighlightLookAndFeel>(*this))
{
    commandManager.setFirstCommandTarget(this);
}

NoxMenuModel::~NoxMenuModel()
{
    for (auto &p : cachedPopups)
        if (p) jm_jucemenu_forget(p.get());
    commandManager.setFirstCommandTarget(nullptr);
    if (s_mainmenu == this) s_mainmenu = nullptr;
}

juce::StringArray NoxMenuModel::getMenuBarNames()
{
    juce::StringArray names;
    names.add(application_name());
    for (long i = 0; i < jm_bar_menucount(bar); i++) {
        t_jm *menu = jm_bar_getmenu(bar, i);
        names.add(text_of(menu ? menu->m_text : nullptr));
    }
    return names;
}

juce::PopupMenu NoxMenuModel::buildApplicationMenu()
{
    t_jm *app = jm_bar_getappmenu(bar);
    std::unique_ptr<juce::PopupMenu> menu = app ? jm_jucemenu(app, this, false) : std::make_unique<juce::PopupMenu>();
    // The quit item closes the menu, unless the application menu already has the quit command.
    if (!app || !menu_has_id(app, JMENU_ID_QUIT)) {
        if (menu->getNumItems() > 0) menu->addSeparator();
        juce::PopupMenu::Item quit(quit_text());
        quit.itemID = static_cast<int>(JMENU_ID_QUIT);
        quit.shortcutKeyDescription = juce::KeyPress('q', juce::ModifierKeys::commandModifier, 'q').getTextDescription();
        menu->addItem(std::move(quit));
    }
    juce::PopupMenu out(*menu);
    jm_jucemenu_forget(menu.get());
    return out;
}

juce::PopupMenu NoxMenuModel::getMenuForIndex(int index, const juce::String &)
{
    if (index < 0 || index > jm_bar_menucount(bar)) return {};
    shownIndex = index;
    lookAndFeel->lastReported = 0;
    registerAllCommands(); // ids that joined the bar since it was installed
    std::unique_ptr<juce::PopupMenu> built;
    if (index == 0) {
        if (t_jm *app = jm_bar_getappmenu(bar)) update_menu(app);
        built = std::make_unique<juce::PopupMenu>(buildApplicationMenu());
    } else {
        t_jm *menu = jm_bar_getmenu(bar, index - 1);
        if (!menu) return {};
        update_menu(menu); // the update rule runs at every opening
        built = jm_jucemenu(menu, this, false);
    }
    built->setLookAndFeel(lookAndFeel.get());
    auto &cached = cachedPopups[static_cast<size_t>(index)];
    if (cached) jm_jucemenu_forget(cached.get());
    cached = std::move(built); // the previous one is deleted here
    return *cached;
}

const juce::PopupMenu *NoxMenuModel::getCachedPopup(int index) const
{
    return index >= 0 && index < maxMenus ? cachedPopups[static_cast<size_t>(index)].get() : nullptr;
}

void NoxMenuModel::menuItemSelected(int id, int)
{
    if (id == 0 || edit_in_dialog(id)) return;
    interface_process(id, interface_gettopwindow());
}

void NoxMenuModel::menuItemHighlighted(int id, int)
{
    jmenu_showcmdclue(id);
}

void NoxMenuModel::menuClosed()
{
    jclue_clear();
}

void NoxMenuModel::menuBarActivated(bool isActive)
{
    if (!isActive) menuClosed();
}

void NoxMenuModel::getAllCommands(juce::Array<juce::CommandID> &commands)
{
    for (long i = 0; i < jm_bar_commandcount(bar); i++)
        commands.add(static_cast<juce::CommandID>(jm_bar_getcommandid(bar, i)));
}

void NoxMenuModel::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo &result)
{
    result.setInfo("a command", "useful", "action", 0);
    juce::KeyPress key;
    if (getKeyPress(id, key)) result.defaultKeypresses.add(key);
    result.setActive(!(currentItem && !currentItem->m_enabled));
    result.setTicked(currentItem && currentItem->m_checked);
}

bool NoxMenuModel::perform(const InvocationInfo &info)
{
    if (info.invocationMethod == InvocationInfo::fromKeyPress) menuItemSelected(info.commandID, 0);
    return true;
}

void NoxMenuModel::registerAllCommands()
{
    commandManager.registerAllCommandsForTarget(this);
    // The toolkit maps a command's default keys only when the command is first registered; a key
    // press defined after that is mapped here.
    auto *keys = commandManager.getKeyMappings();
    for (long i = 0; i < jm_bar_commandcount(bar); i++) {
        auto id = static_cast<juce::CommandID>(jm_bar_getcommandid(bar, i));
        juce::KeyPress key;
        if (getKeyPress(id, key) && !keys->containsMapping(id, key)) keys->addKeyPress(id, key);
    }
}

bool NoxMenuModel::getKeyPress(juce::CommandID id, juce::KeyPress &out) const
{
    t_jm_keypress k;
    if (!jm_bar_getkeypress(bar, id, &k)) return false;
    out = toKeyPress(k);
    return out.isValid();
}

juce::KeyPress NoxMenuModel::toKeyPress(const t_jm_keypress &k)
{
    int mods = 0;
    if (k.modifiers & JM_KEYMOD_SHIFT) mods |= juce::ModifierKeys::shiftModifier;
    if (k.modifiers & JM_KEYMOD_CONTROL) mods |= juce::ModifierKeys::ctrlModifier;
    if (k.modifiers & JM_KEYMOD_ALT) mods |= juce::ModifierKeys::altModifier;
    if (k.modifiers & JM_KEYMOD_COMMAND) mods |= juce::ModifierKeys::commandModifier;
    int code = static_cast<int>(k.keycode);
    juce::juce_wchar text = static_cast<juce::juce_wchar>(k.textchar);
    if (k.keycode == JM_KEY_DELETE) {
        code = juce::KeyPress::deleteKey;
        text = 0;
    } else if (k.keycode >= JM_KEY_F1 && k.keycode < JM_KEY_F1 + 256) {
        long n = k.keycode - JM_KEY_F1; // the toolkit names keys up to F35
        if (n > juce::KeyPress::F35Key - juce::KeyPress::F1Key) return {};
        code = juce::KeyPress::F1Key + static_cast<int>(n);
        text = 0;
    } else if (k.keycode == '\t') {
        code = juce::KeyPress::tabKey;
    }
    // With Ctrl held the X server hands the window a control character (Ctrl-C comes as 0x03 with
    // the key code 'c'): a key press that named the letter as its text would never match it. The
    // key code and the modifiers alone identify such a press.
    if (mods & (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier))
        text = 0;
    return juce::KeyPress(code, juce::ModifierKeys(mods), text);
}

NoxMenuModel *NoxMenuModel::getMainMenu()
{
    return s_mainmenu;
}

NoxMenuModel *NoxMenuModel::forBar(t_jm_bar *bar)
{
    if (!bar) return nullptr;
    auto &slot = s_models[bar];
    if (!slot) slot = std::make_unique<NoxMenuModel>(bar);
    return slot.get();
}

// ---- conversion ----------------------------------------------------------------------------------

std::unique_ptr<juce::PopupMenu> jm_jucemenu(t_jm *menu, NoxMenuModel *model, bool asPopup)
{
    auto out = std::make_unique<juce::PopupMenu>();
    s_userpointers[out.get()] = jm_getreference(menu);
    for (long i = 1; i <= jm_itemcount(menu); i++) {
        t_jm *item = jm_getitem(menu, i);
        if (!item) continue;
        juce::String text = text_of(item->m_text);
        if (item->m_submenu) {
            std::unique_ptr<juce::PopupMenu> sub = jm_jucemenu(item->m_submenu, model, asPopup);
            out->addSubMenu(text, *sub, item->m_enabled != 0, nullptr, item->m_checked != 0, 0);
            jm_jucemenu_forget(sub.get());
        } else if (item->m_separator) {
            out->addSeparator();
        } else if (item->m_header) {
            out->addSectionHeader(text);
        } else {
            juce::KeyPress key;
            if (model && !asPopup && model->getKeyPress(static_cast<juce::CommandID>(item->m_cmdid), key)) {
                model->setCurrentItem(item);
                out->addCommandItem(&model->getCommandManager(), static_cast<juce::CommandID>(item->m_cmdid), text);
                model->setCurrentItem(nullptr);
            } else {
                juce::PopupMenu::Item plain(text);
                plain.itemID = item->m_cmdid ? static_cast<int>(item->m_cmdid) : s_idcounter++;
                plain.isEnabled = item->m_enabled != 0;
                plain.isTicked = item->m_checked != 0;
                out->addItem(std::move(plain));
            }
        }
    }
    return out;
}

void *jm_jucemenu_getuserpointer(const juce::PopupMenu *menu)
{
    auto found = s_userpointers.find(menu);
    return found == s_userpointers.end() ? nullptr : found->second;
}

void jm_jucemenu_forget(const juce::PopupMenu *menu)
{
    s_userpointers.erase(menu);
}

// ---- the toolkit hooks of the native menu layer --------------------------------------------------------

namespace
{

void hook_setmainmenu(t_jm_bar *bar)
{
    NoxMenuModel *model = NoxMenuModel::forBar(bar);
    if (model) model->registerAllCommands();
    s_mainmenu = model;
    noxmenumodel_mainmenuchanges().sendSynchronousChangeMessage();
}

// The window argument is not read: callers pass the platform window of the top window or none, and
// the popup shows at the mouse either way.
long hook_popup(t_jm *menu, void *, long first, long second, long want_id)
{
    if (NoxMenuModel *model = NoxMenuModel::forBar(jm_bar_current())) model->registerAllCommands();
    std::unique_ptr<juce::PopupMenu> popup = jm_jucemenu(menu, nullptr, true);
    std::unique_ptr<NoxNativeMenu> native = cocoa_utils_convert_juce_to_nsmenu(*popup);
    long index = 0, id = 0;
    bool chosen = cocoa_utils_popup(native.get(), nullptr, first, second, &index, &id, 0);
    jm_jucemenu_forget(popup.get());
    if (want_id) return id;
    return chosen ? index + 1 : 0; // a 1-based position: the first item is not "nothing chosen"
}

void hook_destroyed(t_jm_bar *bar)
{
    auto found = s_models.find(bar);
    if (found == s_models.end()) return;
    if (s_mainmenu == found->second.get()) {
        s_mainmenu = nullptr;
        noxmenumodel_mainmenuchanges().sendSynchronousChangeMessage();
    }
    s_models.erase(found);
}

} // namespace

juce::ChangeBroadcaster &noxmenumodel_mainmenuchanges()
{
    static juce::ChangeBroadcaster changes;
    return changes;
}

void jmenu_startup(void)
{
    sysmenu_setbar(sysmenu_getbar());
}

void noxmenumodel_shutdown(void)
{
    jm_shutdown();
    s_mainmenu = nullptr;
    s_models.clear(); // models of bars that were never current
}

void noxmenumodel_install(void)
{
    static const t_jm_toolkithooks hooks = {hook_setmainmenu, hook_popup, hook_destroyed};
    jm_settoolkithooks(&hooks);
    nox_tick_setfirsthook(jmenu_startup);
}
