// The badge of a patch cord: a disc on the middle of the cord's longest segment, shown for a
// disabled cord (a red disc with an "x"). A cord that only has a watchpoint has a badge too, which
// draws nothing but marks where the message animation stops and where the watched message's bubble
// points. It lives on the canvas's cord decoration layer, follows the cord view's change
// broadcasts and takes no mouse input. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHLINE_BADGE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHLINE_BADGE_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/ui/ZoomableComponent.h"

class PatchlineComponent;

class PatchlineBadgeComponent : public ZoomableComponent, public juce::ChangeListener {
public:
    static const juce::Colour breakColour;

    explicit PatchlineBadgeComponent(PatchlineComponent *cordView);
    ~PatchlineBadgeComponent() override;

    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &transform) override;
    // Centred on the middle of the cord's longest segment: diameter + 2 square. Also sets the
    // badge's distance along the cord's path.
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    void changeListenerCallback(juce::ChangeBroadcaster *) override { updateComponentBounds(); }

    float getDiameter() const { return diameter; }
    // Where the badge lies along the cord's path (set with the bounds).
    float getDistanceAlongPath() const { return distance; }

private:
    float diameter = 16.f;
    PatchlineComponent *cordView;
    juce::DropShadowEffect shadow;
    float distance = 0.f;
};

#endif
