// One item of a popup menu record: paints through the menu's look-and-feel, reports itself to
// the record's listeners when its highlight changes while the record's menu is shown, and can
// carry a tooltip that it places beside itself. Item components are kept for reuse: a menu's
// items take ones that no menu holds any more (take), so a menu of hundreds of items does not
// make and destroy hundreds of components each time it is built.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_ITEM_H
#define NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_ITEM_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jpopupmenu.h"

class JPopupMenuItemComponent : public juce::PopupMenu::CustomComponent, public juce::SettableTooltipClient {
public:
    explicit JPopupMenuItemComponent(t_jpopupmenu *owner);

    // An item component for the menu: one that no menu or menu window holds any more, reset
    // (no tooltip, not highlighted), or a new one. The caller's item holds it; the kept ones are
    // let go of when the toolkit shuts down.
    static JPopupMenuItemComponent *take(t_jpopupmenu *owner);

    void getIdealSize(int &idealWidth, int &idealHeight) override;
    void paint(juce::Graphics &g) override;

    // The tooltip rectangle `tip` moved beside this item (right of it unless that passes the
    // display's usable right edge, then left of it), centred vertically on it.
    juce::Rectangle<int> tooltipBoundsFor(juce::Rectangle<int> tip) const;
    // The same placement as a pure function of the item's screen rectangle and the display area.
    static juce::Rectangle<int> placeTooltip(juce::Rectangle<int> item, juce::Rectangle<int> tip,
                                             juce::Rectangle<int> usableArea);

    t_jpopupmenu *menu; // the record whose item this is now

private:
    void reportHighlight();
};

#endif
