// The slider editor: state from the cell's number, every value written back, drags bracketed.
#include "jpatcherlib/components/SliderCustomComponent.h"

SliderCustomComponent::SliderCustomComponent(DataViewComponent &o, long opts) : DataTableComponent(o, opts)
{
    slider.setName({});
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setWantsKeyboardFocus(false);
    if (options & kCellOptionOne)
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    if (options & kCellOptionTwo)
        slider.setRange(0., 1., 0.);
    slider.addListener(this);
    addAndMakeVisible(slider);
}

SliderCustomComponent::~SliderCustomComponent()
{
    // An editor deleted in the middle of a drag (its row went) still ends the client's change.
    if (dragging)
        owner.notifyEndChange(section, row, column);
    slider.removeListener(this);
    removeChildComponent(&slider);
}

void SliderCustomComponent::setState()
{
    slider.setValue(owner.getSectionCellDoubleValue(section, row, column), juce::sendNotificationAsync);
}

void SliderCustomComponent::resized() { slider.setBounds(getLocalBounds().reduced(2)); }

void SliderCustomComponent::sliderValueChanged(juce::Slider *)
{
    owner.setSectionCellDoubleValue(section, row, column, slider.getValue());
}

// A user's gesture is one change for the client: begun when the drag starts, ended when it ends.
void SliderCustomComponent::sliderDragStarted(juce::Slider *)
{
    if (dragging)
        return;
    dragging = true;
    owner.notifyBeginChange(section, row, column);
}

void SliderCustomComponent::sliderDragEnded(juce::Slider *)
{
    if (!dragging)
        return;
    dragging = false;
    owner.notifyEndChange(section, row, column);
}
