// The component that shows a markup text: a hypertext component, inside a scrolling viewport or
// directly, over a background colour. A clicked link becomes the message "action" (the href as
// UTF-8 text) to the owner object.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MARKUPCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_MARKUPCOMPONENT_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/HypertextComponent.h"

class MarkupComponent : public juce::Component, public HypertextComponent::Listener {
public:
    // With a viewport the hypertext grows with its text (auto-height) and the viewport scrolls.
    MarkupComponent(t_object *owner, bool withViewport);
    ~MarkupComponent() override;

    HypertextComponent *getLayout() const { return hypertext.get(); }
    juce::Viewport *getViewport() const { return viewport.get(); }
    void setBorderSize(int n);
    int getBorderSize() const { return borderSize; }
    void setBackgroundColor(juce::Colour colour) { backgroundColour = colour; }
    juce::Colour getBackgroundColor() const { return backgroundColour; }
    void resetViewPosition();
    // The hypertext's justification from its number: 1 centred, 2 right, any other left.
    void setJustificationIndex(long justification);
    // The object told of clicked links (null: nobody).
    void setOwner(t_object *o) { owner = o; }
    t_object *getOwner() const { return owner; }

    void paint(juce::Graphics &g) override;
    void resized() override;
    void linkClicked(HypertextComponent *source, juce::String &href) override;

private:
    t_object *owner;
    std::unique_ptr<HypertextComponent> hypertext;
    int borderSize = 2;
    std::unique_ptr<juce::Viewport> viewport;
    juce::Colour backgroundColour = juce::Colours::transparentBlack;

    JUCE_DECLARE_NON_COPYABLE(MarkupComponent)
};

#endif
