// The look of single popup menus: the application look-and-feel with one menu font of its own (and
// the colours a menu style sets in its own colour table). A menu gets one of these when a colour
// or font is first set on it.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_LOOKANDFEEL_H
#define NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_LOOKANDFEEL_H

#include "jpatcherlib/components/NoxLookAndFeel.h"

class JPopupMenuLookAndFeel : public NoxLookAndFeel {
public:
    JPopupMenuLookAndFeel() : menuFont(systemFont(14.)) {}
    ~JPopupMenuLookAndFeel() override = default;

    juce::Font getPopupMenuFont() override { return menuFont; }

    juce::Font menuFont;
};

#endif
