// The keyboard focus order of a canvas: a box names the next and previous box by its symbol
// attributes "nextfocus" and "prevfocus" (a scripting name or a box id); anything else goes back
// to the content component (next) or the canvas (previous). Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_KEYBOARD_FOCUS_TRAVERSER_H
#define NOX_JPATCHERLIB_UI_PATCHER_KEYBOARD_FOCUS_TRAVERSER_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherKeyboardFocusTraverser : public juce::KeyboardFocusTraverser {
public:
    explicit PatcherKeyboardFocusTraverser(PatcherComponent *owner) : canvas(owner) {}
    juce::Component *getNextComponent(juce::Component *current) override;
    juce::Component *getPreviousComponent(juce::Component *current) override;
    juce::Component *getDefaultComponent(juce::Component *) override { return nullptr; }

private:
    juce::Component *step(juce::Component *current, const char *attribute, juce::Component *fallback);
    PatcherComponent *canvas;
};

#endif
