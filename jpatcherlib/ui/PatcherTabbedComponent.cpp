/*
 * Keeps a tab bar of patcher views in step with the window's patcher. updateTabs marks every
 * TabData record for freeing, clears the toolkit's tabs and re-adds one tab per tab object through
 * addPatchertabIfNeededElseUpdateName, which reuses a record found by tab object and clears its
 * mark; records still marked are then deleted. Lookups by tab index go through recordForContent,
 * which maps a tab's canvas back to its record. The refreshing and menuShowing flags stop the
 * toolkit's tab-change callbacks from activating views while tabs are rebuilt or a tab menu is up.
 * Focus inside the current canvas is remembered per record and restored when that tab is activated
 * again.
 */
#include "jpatcherlib/ui/PatcherTabbedComponent.h"

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

namespace {

// Packs a long into a pointer-sized argument, since object_method takes its extra arguments as
// pointers; used for the activate flag and the menu's screen coordinates.
void *as_arg(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }

t_object *patcher_of_view(t_object *view)
{
    return view ? static_cast<t_object *>(object_attr_getobj(view, gensym("patcher"))) : nullptr;
}

std::function<int(bool)> &root_menu_chooser()
{
    // One chooser for the whole process, shared by every tabbed component; while it is empty, the
    // real popup menu is shown.
    static std::function<int(bool)> chooser;
    return chooser;
}

} // namespace

const char *const PatcherTabbedComponent::menuTabName = "?";

// ---- records -----------------------------------------------------------------------------------------

TabData::TabData(t_object *owner, t_object *tab) : ownerView(owner), tabObject(tab)
{
    // A null tab object or a missing tabpatcher leaves tabView null, so the record has no canvas
    // and its tab is added with null content.
    auto *tabPatcher = tab ? static_cast<t_object *>(object_attr_getobj(tab, gensym("tabpatcher"))) : nullptr;
    // The tab of the owner's own patcher reuses the owner view: no second view is made, and the
    // destructor never frees it.
    if (tabPatcher && tabPatcher == patcher_of_view(ownerView)) {
        tabView = ownerView;
    } else if (tabPatcher && jpatcher_is_patcher(tabPatcher)) {
        // A view in the owner's window: handed the holder, it makes no frame or window of its own.
        auto *holder = ownerView ? static_cast<t_object *>(object_method(ownerView, gensym("getholder"))) : nullptr;
        t_atom av[3];
        atom_setobj(av, tabPatcher);
        atom_setsym(av + 1, gensym("jwind"));
        atom_setobj(av + 2, holder);
        tabView = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 3, av));
        if (tabView)
            object_method(tabView, gensym("vis"));
    }
    // patchercomponent writes the view's canvas into c; if nothing is written, the canvas stays
    // null and recordForContent never matches this record.
    juce::Component *c = nullptr;
    if (tabView)
        object_method(tabView, gensym("patchercomponent"), &c);
    // Held through a SafePointer, so a canvas deleted along with its view reads as null
    // afterwards.
    canvas = c;
}

TabData::~TabData()
{
    // Frees only a view this record made, and only while its canvas is still alive.
    if (tabView && tabView != ownerView && canvas)
        object_free(tabView);
}

// ---- the tab button and the bar's mouse listener ------------------------------------------------------

PatcherTabBarButton::PatcherTabBarButton(const juce::String &name, juce::TabbedButtonBar &bar,
                                         PatcherTabbedComponent &owner)
    : juce::TabBarButton(name, bar), tabs(owner), menuTab(name == PatcherTabbedComponent::menuTabName)
{
    // A menu tab acts on mouse-down, so its menu opens on the press rather than on release.
    if (menuTab)
        setTriggeredOnMouseDown(true);
}

PatcherTabBarButton::~PatcherTabBarButton() = default;

void PatcherTabBarButton::clicked(const juce::ModifierKeys &mods)
{
    // Skipping the base class keeps the menu tab from becoming current.
    if (menuTab)
        tabs.popupMenuClickOnTab(getIndex(), getButtonText());
    else
        juce::TabBarButton::clicked(mods);
}

TabbedButtonBarMouseListener::TabbedButtonBarMouseListener(PatcherTabbedComponent &t, juce::TabbedButtonBar &b)
    : tabs(t), bar(b)
{
    // The listener is added with children included, so a press on any tab button also arrives in
    // mouseDown.
    bar.setInterceptsMouseClicks(true, true);
    bar.addMouseListener(this, true);
}

TabbedButtonBarMouseListener::~TabbedButtonBarMouseListener() { bar.removeMouseListener(this); }

// The menu is shown after the press has been handled: its choice changes the tabs, which deletes
// the buttons the press is being delivered to.
void TabbedButtonBarMouseListener::mouseDown(const juce::MouseEvent &e)
{
    // Plain left clicks pass through untouched to the buttons' own handling.
    if (!e.mods.isCtrlDown() && !e.mods.isPopupMenu())
        return;
    // The component may be deleted before the async call runs; the SafePointer then turns the call
    // into a no-op.
    juce::Component::SafePointer<PatcherTabbedComponent> safe(&tabs);
    juce::MessageManager::callAsync([safe] {
        if (safe)
            safe->showRootTabMenu();
    });
}

// ---- the tabbed component ------------------------------------------------------------------------------

PatcherTabbedComponent::PatcherTabbedComponent(t_object *v)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), view(v)
{
    setOutline(0);
    if (view)
        holder = static_cast<t_object *>(object_method(view, gensym("getholder")));
    barMouseListener = std::make_unique<TabbedButtonBarMouseListener>(*this, getTabbedButtonBar());
    // Focus changes anywhere in the application arrive in globalFocusChanged, which keeps only
    // those inside the current canvas.
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

PatcherTabbedComponent::~PatcherTabbedComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    barMouseListener.reset();
    // The canvases belong to their views: out of the component first, then the records free the
    // views they made.
    refreshing = true;
    clearTabs();
    // true: the array deletes each record, and each record's destructor frees the view it made.
    records.clear(true);
}

void PatcherTabbedComponent::setRootTabMenuChooser(std::function<int(bool)> chooser)
{
    root_menu_chooser() = std::move(chooser);
}

TabData *PatcherTabbedComponent::recordForContent(juce::Component *content) const
{
    if (!content)
        return nullptr;
    // A record whose canvas has gone holds null and so never matches, because content is non-null
    // here.
    for (TabData *r : records)
        if (r->canvas.getComponent() == content)
            return r;
    return nullptr;
}

t_object *PatcherTabbedComponent::getPatcherviewForTab(int index) const
{
    TabData *r = recordForContent(getTabContentComponent(index));
    // A record with a dead canvas yields null rather than its stale view pointer.
    return r && r->canvas ? r->tabView : nullptr;
}

t_object *PatcherTabbedComponent::getCurrentTabPatcherview() const
{
    return getPatcherviewForTab(getCurrentTabIndex());
}

int PatcherTabbedComponent::getIndexForPatcherview(t_object *v) const
{
    if (!v)
        return -1;
    // Searches by index, so a view shown in several tabs reports the lowest index.
    for (int i = 0; i < getNumTabs(); i++)
        if (getPatcherviewForTab(i) == v)
            return i;
    return -1;
}

void PatcherTabbedComponent::addPatchertabIfNeededElseUpdateName(t_object *tabObject)
{
    t_symbol *name = object_attr_getsym(tabObject, gensym("tabname"));
    TabData *record = nullptr;
    for (TabData *r : records)
        if (r->tabObject == tabObject) {
            record = r;
            break;
        }
    if (record)
        record->pendingFree = false;
    else
        record = records.add(new TabData(view, tabObject));
    // A null name symbol gives an empty title. false leaves the canvas undeleted by the toolkit,
    // because it belongs to its view. insertionIndex restarts at 0 in updateTabs, so the tabs keep
    // the patcher's order.
    addTab(juce::String::fromUTF8(name && name->name ? name->name : ""), juce::Colours::white,
           record->canvas.getComponent(), false, insertionIndex);
    resized();
    insertionIndex++;
}

void PatcherTabbedComponent::updateTabs()
{
    t_object *p = patcher_of_view(view);
    if (!p || !jpatcher_is_patcher(p))
        return;
    // Taken before clearing, because afterwards the current index no longer names the same view.
    t_object *remembered = getCurrentTabPatcherview();
    for (TabData *r : records)
        r->pendingFree = true;
    // The toolkit's own tab changes while the tabs are rebuilt activate nothing.
    refreshing = true;
    clearTabs();
    insertionIndex = 0;
    auto *patcher = reinterpret_cast<t_jpatcher *>(p);
    const long count = jpatcher_gettabcount(patcher);
    // Null entries in the patcher's tab list add no tab.
    for (long i = 0; i < count; i++)
        if (auto *tab = reinterpret_cast<t_object *>(jpatcher_gettab(patcher, i)))
            addPatchertabIfNeededElseUpdateName(tab);
    // Goes backwards, so a removal does not shift entries still to be checked; true deletes the
    // record and thereby frees its view.
    for (int i = records.size(); --i >= 0;)
        if (records[i]->pendingFree)
            records.remove(i, true);
    refreshing = false;
    // Example: the current view was on tab 2 and its tab object went, so this gives -1 and tab 0
    // becomes current.
    int index = getIndexForPatcherview(remembered);
    if (index < 0)
        index = 0;
    if (getNumTabs() == 0)
        return;
    if (getCurrentTabIndex() == index)
        activateCurrentTabPatcherview(); // already current: the toolkit reports no change
    else
        setCurrentTabIndex(index, true);
}

void PatcherTabbedComponent::currentTabChanged(int, const juce::String &)
{
    if (refreshing || menuShowing)
        return;
    activateCurrentTabPatcherview();
}

void PatcherTabbedComponent::activateCurrentTabPatcherview()
{
    TabData *record = recordForContent(getCurrentContentComponent());
    // Content without a record falls back to the window's own view.
    t_object *v = record ? record->tabView : view;
    if (v) {
        object_method(v, gensym("activate"), as_arg(1));
        // Runs only when an object is bound to the symbol nox; the active window is this window's
        // holder, whichever tab's view was activated.
        if (t_object *nox = gensym("nox")->thing)
            object_attr_setobj(nox, gensym("activewindow"), holder);
    }
    if (record && record->lastFocused)
        record->lastFocused->grabKeyboardFocus();
}

void PatcherTabbedComponent::globalFocusChanged(juce::Component *focused)
{
    juce::Component *content = getCurrentContentComponent();
    // Focus outside the current canvas is ignored, so each record remembers only focus within its
    // own tab.
    if (!focused || !content || !(content == focused || content->isParentOf(focused)))
        return;
    if (TabData *record = recordForContent(content))
        record->lastFocused = focused;
}

// A menu tab is never made current: the toolkit would switch the content to it. The view pops up
// the tab action menu under the tab while the current tab stays as it is.
void PatcherTabbedComponent::popupMenuClickOnTab(int index, const juce::String &name)
{
    if (menuShowing || name != menuTabName)
        return;
    TabData *record = recordForContent(getTabContentComponent(index));
    juce::TabBarButton *button = getTabbedButtonBar().getTabButton(index);
    if (!button)
        return;
    // The menu is placed at the tab button's left edge and bottom, just below the tab.
    const auto b = button->getScreenBounds();
    t_object *owner = record ? record->ownerView : view;
    if (!owner)
        return;
    // The tabmenu call can run any code, including code that deletes this component, so the flag
    // is cleared only if the component survived; while the flag is set, a second press is turned
    // away.
    juce::Component::SafePointer<PatcherTabbedComponent> self(this);
    menuShowing = true;
    object_method(owner, gensym("tabmenu"), const_cast<char *>(menuTabName), as_arg(b.getX()), as_arg(b.getBottom()));
    if (self)
        menuShowing = false;
}

juce::TabBarButton *PatcherTabbedComponent::createTabButton(const juce::String &name, int)
{
    return new PatcherTabBarButton(name, getTabbedButtonBar(), *this);
}

void PatcherTabbedComponent::showRootTabMenu()
{
    t_object *p = patcher_of_view(view);
    if (!p || !jpatcher_is_patcher(p))
        return;
    // The tick shows the current setting; choosing the item writes the opposite value.
    const bool ticked = object_attr_getlong(p, gensym("showrootpatcherontab")) != 0;
    int chosen = 0;
    if (root_menu_chooser()) {
        chosen = root_menu_chooser()(ticked);
    } else {
        t_jpopupmenu *menu = jpopupmenu_create();
        if (!menu)
            return;
        jpopupmenu_additem(menu, 1, str_tr("Show Root Patcher on Tab"), nullptr, ticked ? 1 : 0, 0, nullptr);
        const auto at = juce::Desktop::getMousePosition();
        chosen = jpopupmenu_popup(menu, {double(at.x), double(at.y)}, 0);
        jpopupmenu_destroy(menu);
    }
    // Item 1 is the only item, so any other answer, such as 0 for a dismissed menu, changes
    // nothing.
    if (chosen != 1)
        return;
    auto *controller = reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(p)->p_controller);
    // A patcher without a controller is left unchanged.
    if (!controller)
        return;
    t_atom a;
    atom_setlong(&a, ticked ? 0 : 1);
    jpatchercontroller_setpatcherattr(controller, gensym("showrootpatcherontab"), 1, &a);
}

void PatcherTabbedComponent::paint(juce::Graphics &g)
{
    auto *laf = dynamic_cast<NoxLookAndFeel *>(&getLookAndFeel());
    // Under any other look-and-feel, nothing is painted here.
    if (!laf)
        return;
    const auto area = getTabbedButtonBar().getBounds();
    juce::Graphics::ScopedSaveState saved(g);
    // Clipped and shifted to the bar's area, so paintBarBackground draws from (0,0) at the bar's
    // size.
    g.reduceClipRegion(area);
    g.setOrigin(area.getPosition());
    laf->paintBarBackground(g, area.getWidth(), area.getHeight(), false, NoxLookAndFeel::isInActiveWindow(this));
}
