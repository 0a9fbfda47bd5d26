/*
 * Builds a patcher window's toolbar from a named toolbar definition and keeps its items' state
 * current. The factory collects the definition's items once, in order, and gives each one an id:
 * separators and spacers get special ids, and the others get their position plus one, so an item
 * id also serves as an index. updateToolbar asks each item's status against the target view (the
 * current tab's view when the frame shows tabs) and enables items only while the window is active
 * or the pointer is inside the toolbar. A timer repeats that refresh while the window is active
 * and no controller transaction is open, and toolbarChanged rebuilds the factory and items from
 * the view's toolbarid.
 */
#include "jpatcherlib/ui/PatcherToolbarComponent.h"

#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/PatcherTabbedComponent.h"
#include "jpatcherlib/ui/PatcherToolbarItemComponent.h"

// ---- item ids ---------------------------------------------------------------------------------------

int patchertoolbar::itemIdForEntry(t_symbol *name, int index)
{
    // "-", " " and "--" are the three special entries; any other name gets index + 1, so the item
    // at index 4 gets id 5, and getItem(5) reads items[4].
    if (name == gensym("-"))
        return separatorBarId;
    if (name == gensym(" "))
        return spacerId;
    if (name == gensym("--"))
        return flexibleSpacerId;
    return index + 1;
}

// ---- the factory ------------------------------------------------------------------------------------

PatcherToolbarItemFactory::PatcherToolbarItemFactory(PatcherToolbarComponent *t, t_object *v, t_symbol *n)
    : toolbar(t), view(v), name(n)
{
    juce::Component *f = nullptr;
    // Only views that answer getframecomponent give a frame; otherwise frame stays null and
    // getTargetView uses the view itself.
    if (view && zgetfn(view, gensym("getframecomponent")))
        object_method(view, gensym("getframecomponent"), &f);
    frame = f;
    // A null or unknown toolbar name leaves items empty, which gives an empty toolbar.
    if (t_jtoolbar *definition = name ? jtoolbar_lookup(name) : nullptr)
        jtoolbar_funall(
            definition,
            [](t_jtoolbaritem *i, void *arg) { static_cast<std::vector<t_jtoolbaritem *> *>(arg)->push_back(i); },
            &items);
}

PatcherToolbarItemFactory::~PatcherToolbarItemFactory() = default;

void PatcherToolbarItemFactory::getAllToolbarItemIds(juce::Array<int> &ids)
{
    // Special entries may repeat in a definition but are offered once each: for a special id the
    // slot -id - 1 covers ids -1 to -3, and these ids are added after all the positive ones.
    bool used[3] = {false, false, false};
    for (size_t i = 0; i < items.size(); i++) {
        const int id = patchertoolbar::itemIdForEntry(items[i]->t_name, static_cast<int>(i));
        if (id > 0)
            ids.add(id);
        else
            used[-id - 1] = true;
    }
    for (int k = 0; k < 3; k++)
        if (used[k])
            ids.add(-(k + 1));
}

void PatcherToolbarItemFactory::getDefaultItemSet(juce::Array<int> &ids)
{
    // Unlike the list above, special entries repeat here as often as the definition lists them, in
    // its order.
    for (size_t i = 0; i < items.size(); i++)
        ids.add(patchertoolbar::itemIdForEntry(items[i]->t_name, static_cast<int>(i)));
}

juce::ToolbarItemComponent *PatcherToolbarItemFactory::createItem(int itemId)
{
    t_jtoolbaritem *item = getItem(itemId);
    return item ? new PatcherToolbarItemComponent(itemId, item, view, toolbar) : nullptr;
}

t_jtoolbaritem *PatcherToolbarItemFactory::getItem(int itemId) const
{
    // Ids outside 1 to the item count give null, so special and stale ids have no item.
    return itemId >= 1 && itemId <= getNumItems() ? items[static_cast<size_t>(itemId - 1)] : nullptr;
}

t_object *PatcherToolbarItemFactory::getTargetView() const
{
    // With tabs showing, commands act on the current tab's view; without tabs or a current view,
    // they act on the window's view.
    if (auto *f = dynamic_cast<PatcherFrameComponent *>(frame.getComponent()))
        if (PatcherTabbedComponent *tabs = f->getTabs())
            if (t_object *current = tabs->getCurrentTabPatcherview())
                return current;
    return view;
}

void PatcherToolbarItemFactory::updateToolbar()
{
    updates++;
    t_object *target = getTargetView();
    // Items are disabled while the window is inactive and the pointer is outside the toolbar.
    const bool live = toolbar->isWindowActive() || toolbar->isMouseInsideToolbar();
    // Asking a command's status can run arbitrary code; items that go meanwhile are skipped.
    std::vector<juce::Component::SafePointer<PatcherToolbarItemComponent>> components;
    for (PatcherToolbarItemComponent *c : toolbar->getItemComponents())
        components.emplace_back(c);
    for (auto &c : components) {
        if (!c || !getItem(c->getItemId()))
            continue;
        long checked = 0, enabled = 1;
        // checked 0 and enabled 1 stand if the status call sets neither.
        jtoolbaritem_getstatus(c->getItem(), target, &checked, &enabled);
        if (!c)
            continue;
        c->setEnabled(live && enabled != 0);
        c->setState(checked);
        c->updateCaption();
    }
}

// ---- the mouse listener -----------------------------------------------------------------------------

PatcherToolbarMouseListener::PatcherToolbarMouseListener(PatcherToolbarComponent *t) : toolbar(t)
{
    // true: the listener also hears the events of every item, so entering any item counts as
    // entering the toolbar.
    toolbar->addMouseListener(this, true);
}

PatcherToolbarMouseListener::~PatcherToolbarMouseListener() { toolbar->removeMouseListener(this); }

void PatcherToolbarMouseListener::mouseEnter(const juce::MouseEvent &) { toolbar->setIsMouseInside(true); }

// Moving from one item to the next leaves one child and enters another: only a position outside
// the toolbar counts as leaving it.
void PatcherToolbarMouseListener::mouseExit(const juce::MouseEvent &e)
{
    // Example: moving from item A to item B at a point inside the toolbar's screen bounds keeps
    // mouseInside true, so setIsMouseInside does nothing.
    toolbar->setIsMouseInside(toolbar->getScreenBounds().contains(e.getScreenPosition()));
}

// ---- the toolbar --------------------------------------------------------------------------------------

PatcherToolbarComponent::PatcherToolbarComponent(t_object *v, t_symbol *n) : view(v), name(n)
{
    // An explicit name wins; without one, the view's toolbarid attribute names the definition.
    if (!name && view)
        name = object_attr_getsym(view, gensym("toolbarid"));
    setMouseClickGrabsKeyboardFocus(true);
    setWantsKeyboardFocus(false);
    bar.setMouseClickGrabsKeyboardFocus(true);
    bar.setWantsKeyboardFocus(false);
    bar.setStyle(juce::Toolbar::iconsOnly);
    addAndMakeVisible(bar);
    // A provisional size until the owner lays the toolbar out; resized then fits the bar.
    setBounds(0, 0, 1000, defaultDepth);
    init();
    mouseListener = std::make_unique<PatcherToolbarMouseListener>(this);
}

PatcherToolbarComponent::~PatcherToolbarComponent()
{
    mouseListener.reset();
    // Items are cleared before the factory that made them; once factory is null, updateToolbar
    // does nothing.
    bar.clear();
    factory.reset();
    stopTimer();
}

void PatcherToolbarComponent::init()
{
    // Idempotent: resized calls this on every layout, and only the first call after a reset builds
    // items.
    if (factory)
        return;
    factory = std::make_unique<PatcherToolbarItemFactory>(this, view, name);
    bar.addDefaultItems(*factory);
    for (int i = 0; i < bar.getNumItems(); i++)
        if (juce::ToolbarItemComponent *c = bar.getItemComponent(i)) {
            c->setMouseClickGrabsKeyboardFocus(true);
            c->setWantsKeyboardFocus(false);
        }
}

void PatcherToolbarComponent::toolbarChanged()
{
    // The old items came from the old definition, so they go before the factory is rebuilt from
    // the current toolbarid.
    bar.clear();
    factory.reset();
    if (view)
        name = object_attr_getsym(view, gensym("toolbarid"));
    init();
    resized();
}

void PatcherToolbarComponent::updateToolbar()
{
    if (factory)
        factory->updateToolbar();
}

std::vector<PatcherToolbarItemComponent *> PatcherToolbarComponent::getItemComponents() const
{
    std::vector<PatcherToolbarItemComponent *> out;
    for (int i = 0; i < bar.getNumItems(); i++)
        if (auto *c = dynamic_cast<PatcherToolbarItemComponent *>(bar.getItemComponent(i)))
            out.push_back(c);
    return out;
}

PatcherToolbarItemComponent *PatcherToolbarComponent::getToolbarItemComponent(t_symbol *itemName) const
{
    for (PatcherToolbarItemComponent *c : getItemComponents())
        if (c->getItem() && c->getItem()->t_name == itemName)
            return c;
    return nullptr;
}

void PatcherToolbarComponent::getToolbarItemScreenBounds(t_symbol *itemName, t_rect *r) const
{
    if (!r)
        return;
    *r = {0., 0., 0., 0.};
    if (PatcherToolbarItemComponent *c = getToolbarItemComponent(itemName)) {
        const auto b = c->getScreenBounds();
        *r = {double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
    }
}

bool PatcherToolbarComponent::isWindowActive() const { return NoxLookAndFeel::isInActiveWindow(this); }

void PatcherToolbarComponent::setIsMouseInside(bool inside)
{
    // Repeated enter or exit reports change nothing, so each crossing causes one refresh and one
    // repaint.
    if (inside == mouseInside)
        return;
    mouseInside = inside;
    updateTimer();
    updateToolbar();
    repaint();
}

bool PatcherToolbarComponent::isTransactionOpen() const
{
    t_object *p = view ? static_cast<t_object *>(object_attr_getobj(view, gensym("patcher"))) : nullptr;
    if (!p || !jpatcher_is_patcher(p))
        return false;
    auto *controller = reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(p)->p_controller);
    return controller && jpatchercontroller_toptransaction(controller);
}

// The refresh runs while the toolbar shows in an active window outside a transaction. Otherwise it
// stops, after one last refresh unless a transaction is open (whose end restarts it).
void PatcherToolbarComponent::updateTimer()
{
    // Example: while the toolbar is shown in an active window with no transaction, the timer ticks
    // every refreshMilliseconds. When the window goes inactive, one last refresh greys the items
    // out and the timer stops. While a transaction is open, the timer stops without that refresh.
    const bool inTransaction = isTransactionOpen();
    if (isShowing() && isWindowActive() && !inTransaction) {
        startTimer(refreshMilliseconds);
        return;
    }
    if (!inTransaction)
        timerCallback();
    stopTimer();
}

void PatcherToolbarComponent::timerCallback()
{
    // A window that went inactive (or a toolbar hidden) without a repaint of the toolbar stops
    // the ticks here.
    if (isTimerRunning() && !(isShowing() && isWindowActive()))
        stopTimer();
    updateToolbar();
}

void PatcherToolbarComponent::visibilityChanged() { updateTimer(); }

void PatcherToolbarComponent::paint(juce::Graphics &g)
{
    const bool active = isWindowActive();
    // A change of window activation is noticed here, on repaint; comparing with the stored state
    // acts once per change.
    if (active != windowActive) {
        windowActive = active;
        updateTimer();
        updateToolbar();
    }
    // The room beside the toolkit's toolbar looks like the toolbar itself.
    getLookAndFeel().paintToolbarBackground(g, getWidth(), getHeight(), bar);
}

void PatcherToolbarComponent::resized()
{
    // Makes sure items exist before the refresh and the layout.
    init();
    updateToolbar();
    bar.setBounds(0, 0, getLength(), getHeight());
    // Run after every layout, because the toolkit may make the overflow button again.
    hookOverflowButton();
}

// The toolkit's button for items that do not fit is a child of the toolkit's toolbar (made again
// when the look-and-feel changes). Its click is wrapped so that the application's look-and-feel
// draws the menu it builds in the toolbar's style.
void PatcherToolbarComponent::hookOverflowButton()
{
    for (juce::Component *child : bar.getChildren()) {
        auto *button = dynamic_cast<juce::Button *>(child);
        // Skips non-buttons, toolbar items and the button already wrapped, so no click is wrapped
        // twice; any other button child is taken as the overflow button.
        if (!button || dynamic_cast<juce::ToolbarItemComponent *>(child) || button == hookedOverflowButton.getComponent())
            continue;
        hookedOverflowButton = button;
        auto toolkitClick = button->onClick;
        button->onClick = [toolkitClick] {
            // Looked up on each click, so the look-and-feel installed at click time is the one
            // told.
            NoxLookAndFeel *laf = NoxLookAndFeel::installed();
            if (laf)
                laf->setDrawPopupMenuBackgroundIsInToolbar(true);
            if (toolkitClick)
                toolkitClick();
            if (laf)
                laf->setDrawPopupMenuBackgroundIsInToolbar(false);
        };
    }
}
