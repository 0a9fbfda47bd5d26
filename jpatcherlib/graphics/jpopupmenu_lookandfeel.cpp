/*
 * Gives popup menus a translucent grey background, grey headers and a bold font named by the
 * preferences, sizes items from that font, and places the tooltip of a hovered menu item beside
 * the item.
 */
#include "jpatcherlib/graphics/jpopupmenu_lookandfeel.h"

#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"

JPopupMenuLookAndFeel::JPopupMenuLookAndFeel()
    : menuFont(systemFont(14.))
{
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour::fromRGBA(198, 198, 198, 242));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colours::grey);
}

t_symbol *JPopupMenuLookAndFeel::systemFontName()
{
    t_symbol *name = preferences_getsym("system_fontname");
    // An unset or empty preference falls back to Arial.
    return (name && name->name[0]) ? name : gensym("Arial");
}

juce::Font JPopupMenuLookAndFeel::systemFont(double height)
{
    return juce::Font(juce::String::fromUTF8(systemFontName()->name), (float)height, juce::Font::bold);
}

void JPopupMenuLookAndFeel::getIdealPopupMenuItemSize(const juce::String &text, bool isSeparator,
                                                      int standardMenuItemHeight, int &idealWidth,
                                                      int &idealHeight)
{
    if (isSeparator) {
        idealWidth = 50;
        // A separator is 50 pixels wide and half the standard height, or 10 pixels high when no
        // standard height is given.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }
    juce::Font font(getPopupMenuFont());
    // With a standard height of 24, the font is capped at 16 pixels so that its text fits the
    // item.
    if (standardMenuItemHeight > 0 && font.getHeight() > standardMenuItemHeight / 1.5f)
        font.setHeight((float)(standardMenuItemHeight / 1.5f));
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight
                                             : juce::roundToInt(font.getHeight() * itemHeightFactor);
    // Padding goes on both sides; when it is zero, the item height stands in for it.
    idealWidth = font.getStringWidth(text) + (itemPadding != 0 ? 2 * itemPadding : 2 * idealHeight);
}

juce::Rectangle<int> JPopupMenuLookAndFeel::getTooltipBounds(const juce::String &tipText, juce::Point<int> screenPos,
                                                             juce::Rectangle<int> parentArea)
{
    auto r = LookAndFeel_V2::getTooltipBounds(tipText, screenPos, parentArea);
    // A menu item under the mouse gets its tip placed beside itself; other components keep the
    // base placement.
    auto *under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (auto *item = dynamic_cast<JPopupMenuItemComponent *>(under))
        return item->tooltipBoundsFor(r);
    return r;
}
