// The row of tab buttons at the top of a patcher window's drawer: one toggle button per tab that
// the drawer controller names, centred, 26 pixels high. A click tells the controller which tab was
// chosen. Main thread only.
#ifndef NOX_JPATCHERLIB_UI_DRAWERBARCOMPONENT_H
#define NOX_JPATCHERLIB_UI_DRAWERBARCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class DrawerBarComponent : public juce::Component, public juce::Button::Listener {
public:
    static constexpr int barHeight = 26;

    // The buttons are the controller's "tabs" (none without a controller).
    explicit DrawerBarComponent(t_object *drawercontroller);
    ~DrawerBarComponent() override;
    void paint(juce::Graphics &) override;
    void resized() override;
    void buttonClicked(juce::Button *) override;

    // Turns on the button whose text is the name and every other off, telling no one; all off for
    // a null name.
    void updateButtonState(t_symbol *name);
    int getNumButtons() const { return buttons.size(); }
    juce::TextButton *getButton(int i) const { return buttons[i]; }

    // Where a chosen tab goes: the drawer controller's entry, installed by the controller's class.
    typedef void (*t_clickedfn)(t_object *drawercontroller, t_symbol *tab);
    static void setClickedHook(t_clickedfn fn);

private:
    t_object *controller;
    juce::OwnedArray<juce::TextButton> buttons;
};

#endif
