// The window behind t_jdesktopui: a borderless transparent desktop component whose paint and mouse
// events go to its owner as messages, with a fade timer of its own.
#ifndef NOX_JPATCHERLIB_GRAPHICS_DESKTOPUICOMPONENT_H
#define NOX_JPATCHERLIB_GRAPHICS_DESKTOPUICOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jdesktopui.h"

class DesktopUITimer;

class DesktopUIComponent : public juce::Component, private juce::Timer {
public:
    DesktopUIComponent(t_object *owner, long flags);
    // Stops the owner's timers of this component (they stay the owner's to free).
    ~DesktopUIComponent() override;

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g) override;

    void setVisibleFaded(bool visible);
    bool isFading() const { return isTimerRunning(); }

    t_object *owner;
    int32_t flags;
    int32_t fadein = 0, fadeout = 0;
    t_jgraphics *context = nullptr;
    float opacity = 1.f;
    float fadedirection = 1.f;
    uint32_t fadeend = 0;
    juce::Array<DesktopUITimer *> timers;

private:
    void timerCallback() override;
    void fadeIn();
    void fadeOut();
    void sendMouse(const char *message, const juce::MouseEvent &e);
};

#endif
