// The menu bar on screen, its popups and the file dialog on a real X server (run under xvfb-run;
// without a display the tests skip themselves). The shipped interface file gives the menus; an
// object bound to "nox" and a window object record what the menus send. Modal menus and dialogs
// are driven by a script of steps run from a timer inside their loop.
#include <libgen.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/NoxFileDialog.h"
#include "appshell/NoxMenuModel.h"
#include "appshell/NoxNativePopup.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/kernel/class.h"
#include "jpatcherlib/graphics/jinput.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/startup.h"
#include "core/shell/sysmenu.h"
#include "system/cocoa_dialogs.h"
#include "system/cocoa_platform.h"
#include "tests/support/display_guard.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;

namespace
{

t_symbol *S(const char *s)
{
    return gensym(s);
}

// ---- a recording object: bound to "nox", or standing for the top window --------------------------

struct Spy {
    t_object ob;
    std::vector<std::string> *heard;
};
t_noxclass *s_spyclass = nullptr;

void spy_anything(Spy *x, t_symbol *s, long, t_atom *)
{
    x->heard->push_back(s->name);
}
void spy_updatemenu(Spy *x, t_jm *)
{
    x->heard->push_back("updatemenu");
}
// Standing for a window, the spy is its own command target: the editing commands, which go to the
// window's command target, reach it.
void *spy_getassoc(Spy *x)
{
    return x;
}

Spy *spy_new(std::vector<std::string> *heard)
{
    if (!s_spyclass) {
        s_spyclass = class_new("menubarspy", nullptr, nullptr, sizeof(Spy), nullptr, 0);
        class_addmethod(s_spyclass, as_method(spy_anything), "anything", atomtype_gimme, 0);
        class_addmethod(s_spyclass, as_method(spy_updatemenu), "updatemenu", atomtype_private, 0);
        class_addmethod(s_spyclass, as_method(spy_getassoc), "getassoc", atomtype_private, 0);
        class_register(S("nobox"), s_spyclass);
    }
    auto *x = static_cast<Spy *>(object_alloc(s_spyclass));
    x->heard = heard;
    return x;
}

std::vector<std::string> g_clues; // what the clue window heard: "flag|headline|text"
void clue_hook(long usertext, const char *headline, const char *text)
{
    g_clues.push_back(std::to_string(usertext) + "|" + headline + "|" + text);
}

// ---- driving modal loops -----------------------------------------------------------------------

// A step answers false to be run again at the next tick (waiting for a window to show).
class Script : private juce::Timer {
public:
    using Step = std::function<bool()>;
    explicit Script(std::vector<Step> s, int gap = 150) : steps(std::move(s)) { startTimer(gap); }
    ~Script() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (next < steps.size()) {
            if (steps[next]() || ++tries > 40) {
                next++;
                tries = 0;
            }
        } else {
            stopTimer();
        }
    }
    std::vector<Step> steps;
    size_t next = 0;
    int tries = 0;
};

template <typename F> Script::Step step(F f)
{
    return [f] {
        f();
        return true;
    };
}

// The newest showing desktop window: the menu window while a menu shows.
juce::Component *newestWindow()
{
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto *c = desktop.getComponent(i); c && c->isShowing() && c->getPeer() && !dynamic_cast<juce::TooltipWindow *>(c))
            return c;
    return nullptr;
}

void press(int key, juce::Component *to = nullptr)
{
    if (!to) to = newestWindow();
    if (to && to->getPeer()) to->getPeer()->handleKeyPress(juce::KeyPress(key));
}

// The showing menu windows, oldest first.
std::vector<juce::Component *> menuWindows()
{
    std::vector<juce::Component *> out;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); i++)
        if (auto *c = desktop.getComponent(i);
            c && c->isShowing() && c->getPeer() && (c->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsTemporary))
            out.push_back(c);
    return out;
}

void mouse(juce::Component *window, juce::Point<int> local, bool down)
{
    const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
    juce::ModifierKeys::currentModifiers = mods;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

// The centre of a menu window's item n (menu windows hold their items as children, in order).
juce::Point<int> itemOf(juce::Component *w, int n)
{
    return w && n < w->getNumChildComponents() ? w->getChildComponent(n)->getScreenBounds().getCentre()
                                               : juce::Point<int>();
}

// Moves the pointer there (the menus read its real position) and delivers the event.
void pointAt(juce::Component *w, juce::Point<int> screen, bool down)
{
    if (!w) return;
    jmouse_setposition_global(screen.x, screen.y);
    mouse(w, w->getLocalPoint(nullptr, screen), down);
}

// A click on item n of the newest menu window, once one shows.
std::vector<Script::Step> clickItem(int n)
{
    return {[] { return !menuWindows().empty(); }, step([n] { pointAt(menuWindows().back(), itemOf(menuWindows().back(), n), false); }),
            step([n] { pointAt(menuWindows().back(), itemOf(menuWindows().back(), n), true); }),
            step([n] {
                if (!menuWindows().empty()) pointAt(menuWindows().back(), itemOf(menuWindows().back(), n), false);
            }),
            step([] { press(juce::KeyPress::escapeKey); })};
}

struct Shown {
    juce::String text;
    int id;
    bool enabled, ticked, header, separator, submenu, command;
    juce::String keys;
};
std::vector<Shown> items_of(const juce::PopupMenu &menu)
{
    std::vector<Shown> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const auto &i = it.getItem();
        // A command item's keys are those its command manager maps to the id (what the menu shows).
        juce::String keys = i.shortcutKeyDescription;
        if (i.commandManager)
            for (const juce::KeyPress &k : i.commandManager->getKeyMappings()->getKeyPressesAssignedToCommand(i.itemID))
                keys << (keys.isEmpty() ? "" : ", ") << k.getTextDescription();
        out.push_back({i.text, i.itemID, i.isEnabled, i.isTicked, i.isSectionHeader, i.isSeparator,
                       i.subMenu != nullptr, i.commandManager != nullptr, keys});
    }
    return out;
}

const Shown *find_text(const std::vector<Shown> &items, const char *text)
{
    for (const Shown &s : items)
        if (s.text == juce::String::fromUTF8(text)) return &s;
    return nullptr;
}

// A submenu of three items, ids 11, 12 and 13.
juce::PopupMenu submenu_abc(const char *third)
{
    juce::PopupMenu inner;
    inner.addItem(11, "a");
    inner.addItem(12, "b");
    inner.addItem(13, third);
    return inner;
}

// A model that also records the items its menus highlight.
class RecordingModel : public NoxMenuModel {
public:
    using NoxMenuModel::NoxMenuModel;
    void menuItemHighlighted(int id, int index) override
    {
        highlighted.push_back(id);
        NoxMenuModel::menuItemHighlighted(id, index);
    }
    std::vector<int> highlighted;
};

// ---- the fixture ---------------------------------------------------------------------------------

class MenuBarGuiTest : public ScratchFolderTest
{
  protected:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> anchor;
    std::vector<std::string> noxheard, windowheard;
    Spy *noxspy = nullptr, *windowspy = nullptr;
    t_object *savednox = nullptr;
    NoxMenuModel *model = nullptr;

    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxmenubar-XXXXXX"));
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        jmenu_install();
        jmenu_init();
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        // The application folder the build lays out holds the shipped interface file.
        std::string app = NOX_APP_PATH;
        path_setappfolder_internal(dirname(app.data()));
        interface_init();
        noxmenumodel_install();
        jmenu_startup();
        model = NoxMenuModel::getMainMenu();
        ASSERT_NE(model, nullptr);
        noxspy = spy_new(&noxheard);
        windowspy = spy_new(&windowheard);
        savednox = static_cast<t_object *>(S("nox")->thing);
        S("nox")->thing = &noxspy->ob;
        reinterpret_cast<t_nox *>(nox_get())->activewindow = &windowspy->ob;
        g_clues.clear();
        jclue_setwritehook(clue_hook);
    }

    void TearDown() override
    {
        if (!gui) return;
        jclue_setwritehook(nullptr);
        if (nox_get()) reinterpret_cast<t_nox *>(nox_get())->activewindow = nullptr;
        if (noxspy) S("nox")->thing = savednox;
        noxmenumodel_shutdown();
        EXPECT_EQ(NoxMenuModel::getMainMenu(), nullptr);
        jm_settoolkithooks(nullptr);
        nox_tick_setfirsthook(nullptr);
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        path_setappfolder_internal(nullptr);
        for (Spy *s : {noxspy, windowspy})
            if (s) object_free(s);
        anchor.reset();
        cocoa_platform_setmenumode(0);
        ScratchFolderTest::TearDown();
    }

    // The toolkit closes a menu at once while none of the program's windows has the keyboard focus;
    // a bare X server has no window manager to give it, so a focused window of our own stands in.
    juce::Component *focusedWindow(juce::Component *content = nullptr)
    {
        anchor = std::make_unique<juce::Component>();
        anchor->setWantsKeyboardFocus(true);
        anchor->setBounds(40, 40, 400, 200);
        if (content) {
            anchor->addAndMakeVisible(content);
            content->setBounds(anchor->getLocalBounds());
        }
        anchor->addToDesktop(0);
        anchor->setVisible(true);
        // The focus comes with an event of the X server, late on a busy machine: bounded by time.
        const juce::uint32 end = juce::Time::getMillisecondCounter() + 10000;
        while (!juce::Process::isForegroundProcess() && (juce::int32)(end - juce::Time::getMillisecondCounter()) > 0) {
            anchor->grabKeyboardFocus();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        return anchor.get();
    }
    // Menus close at once while the program is not in front: the tests of menus require it. The
    // window tests hold the display's lock, so no other program takes the focus meanwhile.
    bool inFront() const
    {
        return juce::Process::isForegroundProcess();
    }

    static int count(const std::vector<std::string> &v, const char *s)
    {
        return static_cast<int>(std::count(v.begin(), v.end(), std::string(s)));
    }
};

TEST_F(MenuBarGuiTest, TheShippedBarListsItsMenusTheApplicationMenuFirst)
{
    juce::StringArray names = model->getMenuBarNames();
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names[0], juce::String::fromUTF8(g_nox_appname[0] ? g_nox_appname : "Nox"));
    EXPECT_EQ(names.joinIntoString(","), names[0] + ",File,Edit,Options,Window,Help");

    // The application menu ends with the quit item.
    std::vector<Shown> app = items_of(model->getMenuForIndex(0, names[0]));
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back().id, static_cast<int>(JMENU_ID_QUIT));
    EXPECT_TRUE(app.back().text.startsWith("Quit"));
    EXPECT_EQ(app.back().keys, juce::KeyPress('q', juce::ModifierKeys::commandModifier, 'q').getTextDescription());

    // No menu at an index: an empty popup.
    EXPECT_EQ(model->getMenuForIndex(6, "").getNumItems(), 0);
    EXPECT_EQ(model->getMenuForIndex(-1, "").getNumItems(), 0);
}

TEST_F(MenuBarGuiTest, EveryOpeningUpdatesTheMenuAndReplacesTheCachedPopup)
{
    juce::PopupMenu first = model->getMenuForIndex(2, "Edit");
    const juce::PopupMenu *cached = model->getCachedPopup(2);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(count(noxheard, "updatemenu"), 1);
    juce::PopupMenu second = model->getMenuForIndex(2, "Edit");
    EXPECT_EQ(count(noxheard, "updatemenu"), 2);
    EXPECT_NE(model->getCachedPopup(2), cached);

    // Command items show their keys; the state comes from the native item.
    std::vector<Shown> edit = items_of(second);
    struct Row {
        const char *text;
        juce::KeyPress key;
    } rows[] = {{"Undo", juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z')},
                {"Redo", juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'z')},
                {"Copy", juce::KeyPress('c', juce::ModifierKeys::commandModifier, 'c')}};
    for (const Row &r : rows) {
        const Shown *s = find_text(edit, r.text);
        ASSERT_NE(s, nullptr) << r.text;
        EXPECT_TRUE(s->command) << r.text;
        EXPECT_EQ(s->keys, r.key.getTextDescription()) << r.text;
    }
    t_jmenu *editmenu = jmenu_lookup(S("editmenu"));
    ASSERT_NE(editmenu, nullptr);
    sysmenu_setitem(editmenu->m_native, 4, 0); // Cut
    sysmenu_checkitem(editmenu->m_native, 5, 1); // Copy
    // The update rule is the spy's now, so the states set here stay.
    edit = items_of(model->getMenuForIndex(2, "Edit"));
    EXPECT_FALSE(find_text(edit, "Cut")->enabled);
    EXPECT_TRUE(find_text(edit, "Copy")->ticked);
    EXPECT_TRUE(find_text(edit, "Paste")->enabled);
}

TEST_F(MenuBarGuiTest, ChoicesHighlightsAndClosingReachTheSystem)
{
    model->menuItemSelected(static_cast<int>(JMENU_ID_ABOUT), 5);
    EXPECT_EQ(noxheard, std::vector<std::string>{"about"});
    t_jcommand *copy = jcommand_lookup(S("copy"));
    ASSERT_NE(copy, nullptr);
    model->menuItemSelected(static_cast<int>(copy->c_itemid), 2);
    EXPECT_EQ(windowheard, std::vector<std::string>{"copy"}); // the top window's command target receives it
    model->menuItemSelected(0, 2);
    EXPECT_EQ(windowheard.size(), 1u);

    // Closing writes the empty clue.
    model->menuItemHighlighted(static_cast<int>(JMENU_ID_ABOUT), 5);
    model->menuClosed();
    ASSERT_FALSE(g_clues.empty());
    EXPECT_EQ(g_clues.back().substr(g_clues.back().find('|')), "||");
    g_clues.clear();
    model->menuBarActivated(false);
    ASSERT_EQ(g_clues.size(), 1u);
    EXPECT_EQ(g_clues.back().substr(g_clues.back().find('|')), "||");
}

TEST_F(MenuBarGuiTest, WhileADialogShowsTheEditingIdsGoToTheFocusedTextField)
{
    auto *editor = new juce::TextEditor();
    std::unique_ptr<juce::TextEditor> owned(editor);
    focusedWindow(editor);
    editor->setText("some text");
    const juce::uint32 end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Component::getCurrentlyFocusedComponent() != editor &&
           (juce::int32)(end - juce::Time::getMillisecondCounter()) > 0) {
        editor->grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    ASSERT_EQ(juce::Component::getCurrentlyFocusedComponent(), editor) << "the text field never had the keyboard focus within 10 s";
    editor->setHighlightedRegion({0, 0});
    cocoa_platform_setmenumode(1);
    model->menuItemSelected(JMENU_ID_SELECTALL, 2);
    EXPECT_EQ(editor->getHighlightedText(), "some text");
    EXPECT_TRUE(windowheard.empty());
    cocoa_platform_setmenumode(0);
    model->menuItemSelected(JMENU_ID_SELECTALL, 2);
    EXPECT_EQ(windowheard, std::vector<std::string>{"selectall"});
    anchor->removeChildComponent(editor);
}

TEST_F(MenuBarGuiTest, KeyPressesOfIdsInToolkitTerms)
{
    // The first definition of an id wins.
    jm_setshortcut(nullptr, 9001, JSHORTCUT_CHAR, 'K', JSHORTCUT_SHIFT, 0);
    jm_setshortcut(nullptr, 9001, JSHORTCUT_CHAR, 'j', 0, 0);
    // "del" keeps its record (key 9, glyph 23) but is the Delete key; key 9 alone is Tab.
    sysmenu_setshortcut(nullptr, 9002, 1, JSHORTCUT_CHAR, JSHORTCUT_DELKEY, 0, 0, JSHORTCUT_DELGLYPH);
    sysmenu_setshortcut(nullptr, 9003, 1, JSHORTCUT_CHAR, '\t', 0, 0, 0);
    jm_setshortcut(nullptr, 9004, JSHORTCUT_FUNCTION, JSHORTCUT_FUNCTIONKEY, JSHORTCUT_ALT | JSHORTCUT_CONTROL, 3);
    jm_setshortcut(nullptr, 9005, JSHORTCUT_FUNCTION, JSHORTCUT_FUNCTIONKEY, 0, 200); // beyond the toolkit's keys
    const int cmd = juce::ModifierKeys::commandModifier;
    struct Row {
        int id;
        bool has;
        juce::KeyPress key;
    } rows[] = {{9001, true, juce::KeyPress('k', cmd | juce::ModifierKeys::shiftModifier, 'k')},
                {9002, true, juce::KeyPress(juce::KeyPress::deleteKey, cmd, 0)},
                {9003, true, juce::KeyPress(juce::KeyPress::tabKey, cmd, '\t')},
                {9004, true, juce::KeyPress(juce::KeyPress::F3Key,
                                            juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier, 0)},
                {9005, false, {}},
                {9006, false, {}}};
    for (const Row &r : rows) {
        juce::KeyPress k;
        EXPECT_EQ(model->getKeyPress(r.id, k), r.has) << r.id;
        if (r.has) {
            EXPECT_EQ(k, r.key) << r.id << " " << k.getTextDescription();
        }
    }

    // The command manager maps the keys: Ctrl+Delete reaches "del"'s id, Ctrl+Tab does not.
    t_jm *menu = jm_new(0, "Keys");
    jm_appenditem(menu, "Delete");
    jm_setcmdid(menu, 1, 9002);
    jm_insertmenu(menu, 0);
    model->registerAllCommands();
    auto *keys = model->getCommandManager().getKeyMappings();
    EXPECT_TRUE(keys->containsMapping(9002, juce::KeyPress(juce::KeyPress::deleteKey, cmd, 0)));
    EXPECT_FALSE(keys->containsMapping(9002, juce::KeyPress(juce::KeyPress::tabKey, cmd, 0)));
    // A key press invoked reaches the system like a menu choice.
    juce::ApplicationCommandTarget::InvocationInfo info(9002);
    info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
    EXPECT_TRUE(model->perform(info));
    info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromMenu;
    EXPECT_TRUE(model->perform(info)); // a menu's invocation is left to menuItemSelected
    jm_delete(menu);
}

TEST_F(MenuBarGuiTest, KeysPressedInAWindowRunTheirCommands)
{
    // "About" has no key in the shipped file: it gets the "del" record, defined after the bar was
    // installed.
    t_jm *help = jm_bar_getmenu(model->getBar(), 4);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(jm_getitem(help, 1), nullptr);
    t_atom_long about = jm_getitem(help, 1)->m_cmdid; // Help's "About Nox"
    sysmenu_setshortcut(nullptr, about, 1, JSHORTCUT_CHAR, JSHORTCUT_DELKEY, 0, 0, JSHORTCUT_DELGLYPH);
    model->registerAllCommands();
    juce::Component *window = focusedWindow();
    window->addKeyListener(model->getCommandManager().getKeyMappings());
    ASSERT_TRUE(inFront()) << "the program never came to the front within 10 s";
    const int cmd = juce::ModifierKeys::commandModifier;
    struct Row {
        juce::KeyPress key;
        const char *window, *nox;
    } rows[] = {{juce::KeyPress(juce::KeyPress::tabKey, cmd, 0), "", ""},
                {juce::KeyPress(juce::KeyPress::deleteKey, cmd, 0), "", "about"},
                {juce::KeyPress('c', cmd, 'c'), "copy", ""}};
    for (const Row &r : rows) {
        windowheard.clear();
        noxheard.clear();
        window->getPeer()->handleKeyPress(r.key);
        EXPECT_EQ(windowheard.empty() ? "" : windowheard.back(), std::string(r.window)) << r.key.getTextDescription();
        EXPECT_EQ(noxheard.empty() ? "" : noxheard.back(), std::string(r.nox)) << r.key.getTextDescription();
    }
    window->removeKeyListener(model->getCommandManager().getKeyMappings());
}

TEST_F(MenuBarGuiTest, NativeMenusBecomeToolkitMenus)
{
    t_jm *sub = jm_new(0, "Sub");
    jm_appenditem(sub, "Inner");
    jm_setcmdid(sub, 1, 9100);
    t_jm *menu = jm_new(0, "Main");
    jm_setreference(menu, &noxheard);
    for (const char *t : {"Plain", "Header", "-", "Off", "On", "More", "Keyed"})
        if (!strcmp(t, "-"))
            jm_appendseparator(menu);
        else
            jm_appenditem(menu, t);
    jm_setheader(menu, 2, 1);
    jm_setitem(menu, 4, 0);
    jm_setcmdid(menu, 4, 9101);
    jm_checkitem(menu, 5, 1);
    jm_setcmdid(menu, 5, 9102);
    jm_assignsubmenu(menu, 6, sub);
    jm_setcmdid(menu, 7, 9103);
    jm_setshortcut(nullptr, 9103, JSHORTCUT_CHAR, 'y', 0, 0);

    std::unique_ptr<juce::PopupMenu> popup = jm_jucemenu(menu, nullptr, true);
    EXPECT_EQ(jm_jucemenu_getuserpointer(popup.get()), &noxheard);
    std::vector<Shown> shown = items_of(*popup);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_GE(shown[0].id, 3000); // no id: one that no command answers
    EXPECT_TRUE(shown[1].header);
    EXPECT_TRUE(shown[2].separator);
    EXPECT_FALSE(shown[3].enabled);
    EXPECT_EQ(shown[3].id, 9101);
    EXPECT_TRUE(shown[4].ticked);
    EXPECT_TRUE(shown[5].submenu);
    EXPECT_FALSE(shown[6].command); // as a popup: a plain item
    EXPECT_EQ(shown[6].id, 9103);
    jm_jucemenu_forget(popup.get());
    EXPECT_EQ(jm_jucemenu_getuserpointer(popup.get()), nullptr);

    // For the bar, an item with a key press is a command item.
    jm_insertmenu(menu, 0);
    model->registerAllCommands();
    std::unique_ptr<juce::PopupMenu> bar = jm_jucemenu(menu, model, false);
    shown = items_of(*bar);
    EXPECT_TRUE(shown[6].command);
    EXPECT_EQ(shown[6].keys, juce::KeyPress('y', juce::ModifierKeys::commandModifier, 'y').getTextDescription());
    EXPECT_EQ(model->getCurrentItem(), nullptr);
    jm_jucemenu_forget(bar.get());
    jm_delete(menu);
    jm_delete(sub);
}

TEST_F(MenuBarGuiTest, PopupConversionCutsMarkersAndKeepsStates)
{
    juce::PopupMenu inner = submenu_abc("c<End>hidden");
    juce::PopupMenu menu;
    menu.addItem(1, "Open<end>x");
    menu.addItem(2, "Open<END>x", false, true);
    menu.addSectionHeader("Head");
    menu.addSeparator();
    menu.addSubMenu("Sub<end>menu", inner, true);
    std::unique_ptr<NoxNativeMenu> n = cocoa_utils_convert_juce_to_nsmenu(menu);
    EXPECT_EQ(n->title, "");
    ASSERT_EQ(n->items.size(), 5u);
    EXPECT_EQ(n->items[0].text, "Open");
    EXPECT_EQ(n->items[0].tag, 1);
    EXPECT_EQ(n->items[1].text, "Open");
    EXPECT_FALSE(n->items[1].enabled);
    EXPECT_TRUE(n->items[1].ticked);
    EXPECT_TRUE(n->items[2].header);
    EXPECT_FALSE(n->items[2].enabled);
    EXPECT_TRUE(n->items[3].separator);
    ASSERT_NE(n->items[4].submenu, nullptr);
    EXPECT_EQ(n->items[4].text, "Sub");
    EXPECT_EQ(n->items[4].submenu->title, "Sub<end>menu");
    EXPECT_EQ(n->items[4].submenu->items[2].text, "c");
}

TEST_F(MenuBarGuiTest, APopupReportsTheChosenIndexWithinItsMenuAndItsId)
{
    focusedWindow();
    ASSERT_TRUE(inFront()) << "the program never came to the front within 10 s";
    juce::PopupMenu inner = submenu_abc("c");
    juce::PopupMenu menu;
    menu.addItem(1, "First");
    menu.addSubMenu("Sub", inner, true);
    std::unique_ptr<NoxNativeMenu> n = cocoa_utils_convert_juce_to_nsmenu(menu);
    long index = -1, id = -1, during = -1;
    {
        // The pointer goes to the submenu's item, which opens the submenu; then it clicks the third
        // item there. Menu windows hold their items as children, in order.
        auto top = [] { return menuWindows().empty() ? nullptr : menuWindows().front(); };
        auto sub = [] { return menuWindows().size() < 2 ? nullptr : menuWindows().back(); };
        Script script({[&] {
                           if (!top()) return false; // the menu is not shown yet
                           during = noxpopup_insidenativepopup();
                           return true;
                       },
                       [&] {
                           pointAt(top(), itemOf(top(), 1), false);
                           return sub() != nullptr; // until the submenu shows
                       },
                       step([&] { pointAt(sub(), itemOf(sub(), 2), false); }),
                       step([&] { pointAt(sub(), itemOf(sub(), 2), true); }),
                       step([&] { pointAt(sub(), itemOf(sub(), 2), false); }),
                       step([] { press(juce::KeyPress::escapeKey); }), step([] { press(juce::KeyPress::escapeKey); })});
        jmouse_setposition_global(300, 300); // the menu opens at the pointer
        EXPECT_TRUE(cocoa_utils_popup(n.get(), anchor.get(), 0, 0, &index, &id, 0));
    }
    EXPECT_EQ(during, 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(id, 13);
    EXPECT_EQ(noxpopup_insidenativepopup(), 0);

    // Closed without a choice: 0 and 0, and the flag is clear.
    {
        Script script({[] { return !menuWindows().empty(); }, step([] { press(juce::KeyPress::escapeKey); }),
                       step([] { press(juce::KeyPress::escapeKey); })});
        EXPECT_FALSE(cocoa_utils_popup(n.get(), anchor.get(), 0, 0, &index, &id, 0));
    }
    EXPECT_EQ(index, 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(noxpopup_insidenativepopup(), 0);
}

TEST_F(MenuBarGuiTest, NativePopupsAnswerThePositionFromOneOrTheId)
{
    focusedWindow();
    ASSERT_TRUE(inFront()) << "the program never came to the front within 10 s";
    t_jm *menu = jm_new(0, "Popup");
    for (const char *t : {"One", "Two<end>hidden", "Three"})
        jm_appenditem(menu, t);
    for (long i = 1; i <= 3; i++)
        jm_setcmdid(menu, i, 9200 + i);
    struct Row {
        int item; // shown position, from 0
        long want_id, answer;
    } rows[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 9203}};
    for (const Row &r : rows) {
        long answer = -1;
        {
            Script script(clickItem(r.item));
            jmouse_setposition_global(300, 300);
            answer = jm_popup(menu, nullptr, 10, 20, r.want_id, 0);
        }
        EXPECT_EQ(answer, r.answer) << r.item;
        EXPECT_EQ(noxpopup_insidenativepopup(), 0);
    }
    jm_delete(menu);
}

TEST_F(MenuBarGuiTest, ABarInAWindowOpensAMenuByClickAndSendsTheChosenCommand)
{
    RecordingModel recording(model->getBar());
    recording.registerAllCommands();
    juce::MenuBarComponent bar(&recording);
    juce::Component *window = focusedWindow(&bar);
    bar.setBounds(0, 0, 400, 24);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    ASSERT_TRUE(inFront()) << "the program never came to the front within 10 s";
    // The title of the "Help" menu, the last one: the bar's last item.
    ASSERT_EQ(bar.getNumChildComponents(), recording.getMenuBarNames().size());
    juce::Point<int> help = bar.getChildComponent(bar.getNumChildComponents() - 1)->getBounds().getCentre();
    juce::Point<int> screen = bar.localPointToGlobal(help);
    jmouse_setposition_global(screen.x, screen.y);
    bool chose = false;
    {
        Script script({step([&] { mouse(window, help, false); }), step([&] { mouse(window, help, true); }),
                       step([&] { mouse(window, help, false); }), [] { return !menuWindows().empty(); },
                       step([] { press(juce::KeyPress::downKey); }), step([] { press(juce::KeyPress::returnKey); }),
                       step([&] { chose = true; })});
        for (int i = 0; i < 60 && !chose; i++)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(count(noxheard, "updatemenu"), 1);
    EXPECT_EQ(count(noxheard, "about"), 1);
    // The highlighted item (Help's first, the one chosen) was reported from its painting.
    const juce::PopupMenu *helpmenu = recording.getCachedPopup(5);
    ASSERT_NE(helpmenu, nullptr);
    std::vector<Shown> items = items_of(*helpmenu);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(recording.highlighted, std::vector<int>{items.front().id});
    bar.setModel(nullptr);
    anchor->removeChildComponent(&bar);
}

TEST_F(MenuBarGuiTest, AFileIsChosenInTheToolkitsFileDialog)
{
    write("song.a", "x");
    write("other.b", "x");
    ASSERT_EQ(mkdir((root + "/plain").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/Tool.app").c_str(), 0755), 0); // a package matching no pattern
    short folder = 0;
    char name[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
    fileformat_add(gensym(".a"), gensym("tyA "), 0, nullptr, nullptr);
    noxfiledialog_install();
    const uint32_t types[] = {NOX_FOURCC('t', 'y', 'A', ' ')};
    int listed = -1, stable = 0;
    // The browser's list of the folder (filled by a background scan).
    std::function<juce::FileListComponent *(juce::Component *)> findList = [&](juce::Component *c) -> juce::FileListComponent * {
        if (!c) return nullptr;
        if (auto *l = dynamic_cast<juce::FileListComponent *>(c)) return l;
        for (auto *child : c->getChildren())
            if (auto *l = findList(child)) return l;
        return nullptr;
    };
    auto findBrowser = []() -> juce::FileBrowserComponent * {
        if (auto *box = dynamic_cast<juce::FileChooserDialogBox *>(newestWindow()))
            for (auto *c : box->getChildren())
                for (juce::Component *d = c; d; d = d->getNumChildComponents() ? d->getChildComponent(0) : nullptr)
                    if (auto *b = dynamic_cast<juce::FileBrowserComponent *>(d)) return b;
        return nullptr;
    };
    short path = 0;
    uint32_t type = 0;
    char chosen[MAX_FILENAME_CHARS] = "";
    {
        Script script({[&] {
                           auto *b = findBrowser();
                           auto *list = b ? findList(b) : nullptr;
                           juce::ListBoxModel *rows = list ? static_cast<juce::ListBox *>(list)->getModel() : nullptr;
                           if (!rows) return false; // not shown yet
                           // The listing is made by a background scan: wait until it stays the same.
                           if (rows->getNumRows() == 0 || rows->getNumRows() != listed) {
                               listed = rows->getNumRows();
                               stable = 0;
                               return false;
                           }
                           if (++stable < 3) return false;
                           b->setFileName("song.a");
                           return true;
                       },
                       step([&] {
                           if (auto *box = dynamic_cast<juce::FileChooserDialogBox *>(newestWindow()))
                               for (auto *c : box->getChildren())
                                   for (auto *d : c->getChildren())
                                       if (auto *button = dynamic_cast<juce::TextButton *>(d);
                                           button && button->getButtonText() == "Open")
                                           button->triggerClick();
                       }),
                       step([] {
                           // Never leave a dialog standing if the steps above missed.
                           if (auto *box = dynamic_cast<juce::FileChooserDialogBox *>(newestWindow()))
                               box->exitModalState(0);
                       })},
                      300);
        EXPECT_EQ(cocoa_utils_openfiledialog("Choose", folder, chosen, &path, &type, types, 1, 0), 0);
    }
    EXPECT_STREQ(chosen, "song.a");
    EXPECT_EQ(path, folder);
    EXPECT_EQ(type, types[0]);
    EXPECT_EQ(listed, 2); // the folder "plain" and song.a: other.b and the package Tool.app are hidden
    EXPECT_EQ(cocoa_platform_getmenumode(), 0);
    sysalert_setfileresponder(nullptr, nullptr);
}

} // namespace
