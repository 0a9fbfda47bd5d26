// A timer of a desktop UI component: each tick sends its selector to the component's owner with
// the component, the timer and the data. Owned by the owner, not by the component.
#ifndef NOX_JPATCHERLIB_GRAPHICS_DESKTOPUITIMER_H
#define NOX_JPATCHERLIB_GRAPHICS_DESKTOPUITIMER_H

#include <juce_events/juce_events.h>

#include "jpatcherlib/graphics/jdesktopui.h"

class DesktopUIComponent;

class DesktopUITimer : public juce::Timer {
public:
    DesktopUITimer(DesktopUIComponent *c, t_symbol *sel, void *d) : component(c), selector(sel), data(d) {}
    ~DesktopUITimer() override { stopTimer(); }
    void timerCallback() override;

    DesktopUIComponent *component; // null once the component is gone
    t_symbol *selector;
    void *data;
};

#endif
