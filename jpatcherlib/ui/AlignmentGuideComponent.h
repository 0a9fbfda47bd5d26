// A thin blue line on the canvas's overlay layer showing what a moved or sized box snapped to:
// from one canvas point to another, at least 1 unit wide and high. It joins the overlay layer,
// shown and laid out, when made. Main thread.
#ifndef NOX_JPATCHERLIB_UI_ALIGNMENT_GUIDE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_ALIGNMENT_GUIDE_COMPONENT_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class PatcherComponent;

class AlignmentGuideComponent : public ZoomableComponent {
public:
    AlignmentGuideComponent(PatcherComponent *canvas, t_pt from, t_pt to);

    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;

private:
    double x1, y1, x2, y2;
};

#endif
