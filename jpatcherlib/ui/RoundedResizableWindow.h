// A borderless desktop window painted as a rounded rectangle (corner 15) in a colour its subclass
// gives, with the look-and-feel's resizable border around it when not full screen, and the resize
// corner, when it has one, inside the rounded corner. Main thread.
#ifndef NOX_JPATCHERLIB_UI_ROUNDED_RESIZABLE_WINDOW_H
#define NOX_JPATCHERLIB_UI_ROUNDED_RESIZABLE_WINDOW_H

#include <juce_gui_basics/juce_gui_basics.h>

class RoundedResizableWindow : public juce::ResizableWindow {
public:
    static constexpr float cornerSize = 15.f;

    // The toolkit background is white at alpha 0.4; the window is not opaque.
    RoundedResizableWindow(const juce::String &name, bool addToDesktop);
    ~RoundedResizableWindow() override;

    void paint(juce::Graphics &g) override;
    void resized() override;

    virtual juce::Colour getBackgroundColor() = 0;

private:
    JUCE_DECLARE_NON_COPYABLE(RoundedResizableWindow)
};

#endif
