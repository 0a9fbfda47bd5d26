// The check box of a data view cell (editor kind 1): ticked when the cell's integer value is not
// 0; a click writes the new value (0 or 1) once, bracketed by begin and end of change, and then
// reports the click. The box is not read back from the client until its next setState.
#ifndef NOX_JPATCHERLIB_COMPONENTS_CHECKBOXCUSTOMCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_CHECKBOXCUSTOMCOMPONENT_H

#include "jpatcherlib/components/DataTableComponent.h"

class CheckBoxCustomComponent : public DataTableComponent, public juce::Button::Listener {
public:
    CheckBoxCustomComponent(DataViewComponent &owner, long options);
    ~CheckBoxCustomComponent() override;

    void setState() override;
    bool returnKeyPressed() override;
    void resized() override;
    void buttonClicked(juce::Button *) override;
    void buttonStateChanged(juce::Button *) override;

    juce::ToggleButton &getButton() { return button; }
    int getValue() const { return value; }

private:
    juce::ToggleButton button;
    int value = 0;
    bool clicked = false;
};

#endif
