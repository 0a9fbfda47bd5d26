// The view of one patch cord in one canvas: a child of the canvas's cord layer that draws nothing
// of its own. The cord object owns its points, path, colour and drawing; the view gives it a
// drawing context at the world origin ("paint"), answers the canvas's hit tests with a probe
// square of about 3 canvas units ("hittest"), takes its bounds from "getbounds", and keeps the
// cord's badge, message animation and watchpoint display in step with the cord. It takes no
// mouse clicks (the canvas finds cords by hit testing). Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHLINE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHLINE_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/SelectableComponent.h"

class PatchlineBadgeComponent;
class PatchlineMessageAnimation;
class WatchpointDisplayComponent;

class PatchlineComponent : public SelectableComponent, public juce::ChangeBroadcaster {
public:
    static const juce::Identifier PROP_PATCHLINECOMPONENT;

    PatchlineComponent(PatcherComponent *canvas, t_object *cord);
    ~PatchlineComponent() override;

    using SelectableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &transform) override;
    // "getbounds" of the cord: its rectangle in canvas coordinates.
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    t_object *getObject() override { return cord; }
    t_symbol *getType() override;

    // Whether the cord passes near (x, y), in the view's own pixels. `segment`, when given,
    // receives the cord's answer (left as it is when the view lies inside the probe square).
    using juce::Component::hitTest;
    bool hitTest(int x, int y, int *segment);
    // Whether the cord crosses `square`, given in world pixels.
    bool intersects(const juce::Rectangle<int> &square, int *segment);
    // The two ends of the cord's longest straight segment (the first of equal lengths), in canvas
    // coordinates; all 0 for a cord with fewer than two points.
    void getLongestSegmentCanvasRelative(double &x1, double &y1, double &x2, double &y2);

    // Makes, moves or deletes the badge: there is one exactly while the cord has a watchpoint or
    // is disabled.
    void updateBadge();
    // The cord moved or changed: bounds, repaint, badge; then (asynchronously) the badge and the
    // animation hear it through the change broadcaster.
    void notify_linechanged();
    // The cord's "pulsate" state changed: starts or releases the message animation.
    void updatePulsation();
    // The watchpoint saw a message: shows it in a bubble at the badge.
    void watchpointGotMessage();

    // The canvas keeps the bounds of its visible cord views for its mouse-move lookups: it hears
    // of every change of them.
    void moved() override;
    void resized() override;
    void visibilityChanged() override;

    PatchlineBadgeComponent *getBadge() const;
    PatchlineMessageAnimation *getMessageAnimation() const;
    WatchpointDisplayComponent *getWatchpointDisplay() const;

private:
    t_object *cord;
    juce::Component::SafePointer<PatchlineBadgeComponent> badge;
    juce::Component::SafePointer<WatchpointDisplayComponent> display;
    juce::Component::SafePointer<PatchlineMessageAnimation> animation;
};

#endif
