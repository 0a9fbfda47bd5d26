// The thin strip at the foot of a patcher window that shows the current clue (hint) text while
// its window is the active one. A clue listener it owns feeds it each new clue. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_STATUSBARCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_STATUSBARCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

struct _jcluelistener;

class StatusBarComponent : public juce::Component, public juce::TooltipClient {
public:
    StatusBarComponent();
    ~StatusBarComponent() override;

    // Painted only while the application look-and-feel is the default one.
    void paint(juce::Graphics &) override;
    // The font follows the height: bar height − 6.
    void resized() override;
    // The text.
    juce::String getTooltip() override;

    // Kept while the bar's window is the active window; otherwise the bar shows nothing.
    void setMessage(const juce::String &text);

    const juce::String &getText() const { return text; }
    const juce::Font &getFont() const { return font; }

private:
    juce::Colour colour;
    juce::Font font;
    juce::String text;
    int32_t leftMargin = 6;
    int32_t verticalMargin = 6;
    struct _jcluelistener *clueListener = nullptr;
};

#endif
