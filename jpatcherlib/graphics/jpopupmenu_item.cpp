#include "jpatcherlib/graphics/jpopupmenu_item.h"

#include "jpatcherlib/graphics/jpopupmenu_internal.h"

JPopupMenuItemComponent::JPopupMenuItemComponent(t_jpopupmenu *owner)
    : juce::PopupMenu::CustomComponent(true), menu(owner)
{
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
