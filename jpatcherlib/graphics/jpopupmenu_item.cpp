#include "jpatcherlib/graphics/jpopupmenu_item.h"

#include <algorithm>

#include "jpatcherlib/graphics/jpopupmenu_internal.h"

JPopupMenuItemComponent::JPopupMenuItemComponent(t_jpopupmenu *owner)
    : juce::PopupMenu::CustomComponent(true), menu(owner)
{
}

namespace {

// The item components kept for reuse, let go of when the toolkit shuts down (components a menu
// still holds then live on until their menu lets go of them). A kept component is free when the
// pool holds its only reference: no menu item and no shown menu window holds it.
class ItemPool : public juce::DeletedAtShutdown {
public:
    ~ItemPool() override;
    juce::ReferenceCountedArray<JPopupMenuItemComponent> kept;
    int next = 0; // where the next search for a free one starts
};

ItemPool *s_pool = nullptr;

ItemPool::~ItemPool()
{
    if (s_pool == this)
        s_pool = nullptr;
}

// At most this many are kept; a menu larger than that makes (and destroys) the rest as before.
constexpr int kMaxKept = 1024;
// How many kept components one take looks at before making a new one. Components let go of
// together lie in runs, so a free one is usually the first looked at; a menu held open for long
// costs each take at most this many looks.
constexpr int kLooks = 16;

} // namespace

JPopupMenuItemComponent *JPopupMenuItemComponent::take(t_jpopupmenu *owner)
{
    if (!s_pool)
        s_pool = new ItemPool();
    auto &kept = s_pool->kept;
    const int n = kept.size();
    for (int k = 0; k < std::min(n, kLooks); k++) {
        int i = s_pool->next;
        s_pool->next = i + 1 < n ? i + 1 : 0;
        JPopupMenuItemComponent *c = kept.getObjectPointerUnchecked(i);
        if (c->getReferenceCount() != 1 || c->getParentComponent())
            continue;
        // What the last menu left on it: its owner, a highlight and a tooltip.
        c->menu = owner;
        if (c->isItemHighlighted())
            c->setHighlighted(false);
        if (c->getTooltip().isNotEmpty())
            c->setTooltip({});
        return c;
    }
    auto *c = new JPopupMenuItemComponent(owner);
    if (n < kMaxKept)
        kept.add(c);
    return c;
}

void JPopupMenuItemComponent::getIdealSize(int &idealWidth, int &idealHeight)
{
    const auto *item = getItem();
    if (!item)
        return;
    getLookAndFeel().getIdealPopupMenuItemSize(item->text, item->isSeparator, 0, idealWidth, idealHeight);
}

void JPopupMenuItemComponent::paint(juce::Graphics &g)
{
    if (const auto *item = getItem())
        getLookAndFeel().drawPopupMenuItemWithOptions(g, getLocalBounds(), isItemHighlighted(), *item,
                                                      juce::PopupMenu::Options());
    reportHighlight();
}

// The toolkit repaints an item whenever its highlight changes; by paint time every item of the
// window has its new state, so "nothing highlighted" is known by looking at the siblings.
void JPopupMenuItemComponent::reportHighlight()
{
    if (menu != jpopupmenu_shownmenu())
        return; // a submenu's items, or a menu not shown now
    const auto *item = getItem();
    if (isItemHighlighted()) {
        if (menu->reported.getComponent() == this)
            return;
        menu->reported = this;
        menu->reportedany = true;
        for (int i = menu->listeners.size(); --i >= 0;)
            menu->listeners[i]->mouseOverMenuItem(item ? item->text : juce::String(), item ? item->itemID : 0,
                                                  item && item->isEnabled, item && item->isTicked,
                                                  item && item->isSeparator, this);
        return;
    }
    if (!menu->reportedany || menu->reported.getComponent() == nullptr)
        return;
    if (auto *window = getParentComponent() ? getParentComponent()->getParentComponent() : nullptr)
        for (auto *wrapper : window->getChildren())
            if (auto *other = dynamic_cast<JPopupMenuItemComponent *>(wrapper->getChildComponent(0)))
                if (other->isItemHighlighted())
                    return;
    menu->reported = nullptr;
    for (int i = menu->listeners.size(); --i >= 0;)
        menu->listeners[i]->mouseOverMenuItem(juce::String(), 0, false, false, false, nullptr);
}

juce::Rectangle<int> JPopupMenuItemComponent::placeTooltip(juce::Rectangle<int> item, juce::Rectangle<int> tip,
                                                           juce::Rectangle<int> usableArea)
{
    // Right of the item unless the tip would then pass the display's usable right edge.
    int x = item.getX() + item.getWidth() + 4;
    if (x + tip.getWidth() > usableArea.getRight())
        x = item.getX() - tip.getWidth() - 4;
    const int y = item.getY() + item.getHeight() / 2 - tip.getHeight() / 2;
    return tip.withPosition(x, y);
}

juce::Rectangle<int> JPopupMenuItemComponent::tooltipBoundsFor(juce::Rectangle<int> tip) const
{
    const auto screen = getScreenBounds();
    const auto *display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screen.getTopLeft());
    const auto usable = display ? display->userArea : juce::Rectangle<int>(0, 0, 1 << 20, 1 << 20);
    return placeTooltip(screen, tip, usable);
}
