// The base of every component laid out in canvas coordinates (box views, overlays): it paints
// through its canvas's zoom transform and takes its pixel bounds from its canvas rectangle. It
// carries the property "ZoomableComponent" and deletes its children with itself. Main thread.
#ifndef NOX_JPATCHERLIB_UI_ZOOMABLE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_ZOOMABLE_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

class ZoomController;

class ZoomableComponent : public juce::Component {
public:
    // The property every zoomable component carries (set by this constructor only).
    static const juce::Identifier &propertyName();

    explicit ZoomableComponent(ZoomController *controller);
    ~ZoomableComponent() override;

    using juce::Component::paint;
    using juce::Component::paintOverChildren;
    virtual void paint(juce::Graphics &, const juce::AffineTransform &) {}
    virtual void paintOverChildren(juce::Graphics &, const juce::AffineTransform &) {}
    // The component's rectangle in canvas coordinates.
    virtual void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) = 0;

    void paint(juce::Graphics &g) override;
    void paintOverChildren(juce::Graphics &g) override;

    // Pixel bounds from the canvas rectangle: both corners through the zoom controller, relative
    // to the parent; animated when the controller has an animation time and the component shows.
    void updateComponentBounds();
    // The same with the parent's offset from the world given (the same for all its children).
    void updateComponentBounds(juce::Point<int> parentOffsetFromWorld);

    ZoomController *getZoomController() const { return zoomController; }

protected:
    ZoomController *zoomController;
};

#endif
