// The look of popup menus: the application's popup rules (light translucent background, grey
// header text, item height factor 1.5, no padding, bold system font at 14) plus one menu font of
// its own. A menu gets one of these when a colour or font is first set on it.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_LOOKANDFEEL_H
#define NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_LOOKANDFEEL_H

#include <juce_gui_basics/juce_gui_basics.h>

class JPopupMenuLookAndFeel : public juce::LookAndFeel_V2 {
public:
    JPopupMenuLookAndFeel();
    ~JPopupMenuLookAndFeel() override = default;

    // The bold font named by the "system_fontname" preference (a fallback when unset) at `height`.
    static juce::Font systemFont(double height);
    // The "system_fontname" preference, or a fallback when it is unset.
    static struct _symbol *systemFontName();

    juce::Font getPopupMenuFont() override { return menuFont; }
    void getIdealPopupMenuItemSize(const juce::String &text, bool isSeparator, int standardMenuItemHeight,
                                   int &idealWidth, int &idealHeight) override;
    // Places a tooltip beside the popup item under the mouse when that item asks for it.
    juce::Rectangle<int> getTooltipBounds(const juce::String &tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;

    juce::Font menuFont;
    double itemHeightFactor = 1.5;
    int32_t itemPadding = 0;
};

#endif
