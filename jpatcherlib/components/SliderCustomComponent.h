// The slider of a data view cell (editor kind 3): a horizontal slider showing the cell's number.
// Option 0x1 hides its text box, 0x2 makes its range 0 to 1. Every value it takes is written to
// the cell; a user's drag is bracketed by one begin of change at its start and one end at its end.
#ifndef NOX_JPATCHERLIB_COMPONENTS_SLIDERCUSTOMCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_SLIDERCUSTOMCOMPONENT_H

#include "jpatcherlib/components/DataTableComponent.h"

class SliderCustomComponent : public DataTableComponent, public juce::Slider::Listener {
public:
    SliderCustomComponent(DataViewComponent &owner, long options);
    ~SliderCustomComponent() override;

    void setState() override;
    void resized() override;
    void sliderValueChanged(juce::Slider *) override;
    void sliderDragStarted(juce::Slider *) override;
    void sliderDragEnded(juce::Slider *) override;

    juce::Slider &getSlider() { return slider; }

private:
    juce::Slider slider;
    bool dragging = false;
};

#endif
