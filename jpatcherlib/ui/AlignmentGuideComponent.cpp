// An alignment guide (see AlignmentGuideComponent.h).
#include "jpatcherlib/ui/AlignmentGuideComponent.h"

#include <algorithm>
#include <cmath>

#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"

// The guide's two end points are kept in canvas coordinates; the canvas's zoom controller handles
// scaling them to the screen.
AlignmentGuideComponent::AlignmentGuideComponent(PatcherComponent *canvas, t_pt from, t_pt to)
    : ZoomableComponent(canvas->getZoomController()), x1(from.x), y1(from.y), x2(to.x), y2(to.y)
{
    // The guide never takes clicks, so clicks on it go to whatever lies beneath on the canvas.
    setInterceptsMouseClicks(false, false);
    canvas->getLayer(PatcherComponent::Overlay)->addAndMakeVisible(this);
    updateComponentBounds();
}

void AlignmentGuideComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    x = std::min(x1, x2);
    y = std::min(y1, y2);
    width = std::fabs(x1 - x2);
    height = std::fabs(y1 - y2);
    // A horizontal or vertical guide has no extent on one axis and is widened to 1 so it still
    // shows. For example, (10,40) to (90,40) gives an 80 by 1 rectangle. The negated test also
    // catches NaN.
    if (!(width > 0.))
        width = 1.;
    if (!(height > 0.))
        height = 1.;
}

void AlignmentGuideComponent::paint(juce::Graphics &g, const juce::AffineTransform &)
{
    g.fillAll(juce::Colour(0, 0, 205).withAlpha(0.6f));
}
