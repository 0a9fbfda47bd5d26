// The check box editor: state from the cell's integer value, a click written before it is reported.
#include "jpatcherlib/components/CheckBoxCustomComponent.h"

CheckBoxCustomComponent::CheckBoxCustomComponent(DataViewComponent &o, long opts) : DataTableComponent(o, opts)
{
    button.setButtonText({});
    button.setWantsKeyboardFocus(false);
    button.setClickingTogglesState(true);
    button.setTriggeredOnMouseDown(true);
    button.addListener(this);
    addAndMakeVisible(button);
}

CheckBoxCustomComponent::~CheckBoxCustomComponent()
{
    button.removeListener(this);
    removeChildComponent(&button);
}

void CheckBoxCustomComponent::setState()
{
    value = owner.getSectionCellIntegerValue(section, row, column) != 0 ? 1 : 0;
    button.setToggleState(value != 0, juce::dontSendNotification);
}

bool CheckBoxCustomComponent::returnKeyPressed()
{
    button.triggerClick();
    return true;
}

void CheckBoxCustomComponent::resized() { button.setBounds(getLocalBounds().reduced(2)); }

void CheckBoxCustomComponent::buttonClicked(juce::Button *) { clicked = true; }

void CheckBoxCustomComponent::buttonStateChanged(juce::Button *)
{
    // The toolkit reports a toggle as a click and then a state change: the value is written here,
    // once, and the click reported after it. The client may free the table while it is told.
    juce::Component::SafePointer<juce::Component> alive(this);
    const int ticked = button.getToggleState() ? 1 : 0;
    if (ticked != value) {
        value = ticked;
        owner.notifyBeginChange(section, row, column);
        owner.setSectionCellIntegerValue(section, row, column, value);
        if (!alive)
            return;
        owner.notifyEndChange(section, row, column);
    }
    if (alive && clicked) {
        clicked = false;
        notifyClicked();
    }
}
