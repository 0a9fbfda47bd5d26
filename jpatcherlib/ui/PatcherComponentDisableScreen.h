// The veil laid over a whole canvas while its user interface is disabled: a light grey cover in
// front of the viewport that takes every mouse event aimed at the canvas and does nothing with it.
// It follows the canvas's size. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_COMPONENT_DISABLE_SCREEN_H
#define NOX_JPATCHERLIB_UI_PATCHER_COMPONENT_DISABLE_SCREEN_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherComponentDisableScreen : public juce::Component, public juce::ComponentListener {
public:
    explicit PatcherComponentDisableScreen(PatcherComponent *canvas);
    ~PatcherComponentDisableScreen() override;

    void paint(juce::Graphics &g) override;
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;

private:
    PatcherComponent *canvas;
};

#endif
