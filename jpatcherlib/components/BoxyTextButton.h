// The button of a text label cell ("choose", "edit" or "view"): a text button whose caption is
// bold "Arial" of height min(0.6 x the button's height, 15).
#ifndef NOX_JPATCHERLIB_COMPONENTS_BOXYTEXTBUTTON_H
#define NOX_JPATCHERLIB_COMPONENTS_BOXYTEXTBUTTON_H

#include <juce_gui_basics/juce_gui_basics.h>

class BoxyTextButton : public juce::TextButton {
public:
    using juce::TextButton::TextButton;
    juce::Font getFont() const;
    // The look-and-feel's background, then the caption in getFont.
    void paintButton(juce::Graphics &g, bool highlighted, bool down) override;
};

#endif
