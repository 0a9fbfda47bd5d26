// The zoom of one canvas and the conversions between its coordinate spaces:
// - canvas: doubles in the patcher's own units, as box rectangles are stored; unchanged by zoom;
// - world: integer pixels of the canvas's world component (65536 square), whose point
//   (32768, 32768) is canvas point (0, 0);
// - component: integer pixels relative to any component; screen: desktop pixels.
// Main thread.
#ifndef NOX_JPATCHERLIB_UI_ZOOM_CONTROLLER_H
#define NOX_JPATCHERLIB_UI_ZOOM_CONTROLLER_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class ZoomController {
public:
    static constexpr int kWorldSize = 65536;
    static constexpr int kWorldOrigin = 32768;

    // The zoom range (docs/patcher-views.md): 1/64 to 64.
    static constexpr double kMinZoom = 1. / 64.;
    static constexpr double kMaxZoom = 64.;
    // False for a factor that is 0, negative or not a finite number (refused: such a factor makes
    // a singular transform); otherwise true with z held to the zoom range.
    static bool limitZoom(double &z);

    ZoomController(PatcherComponent *owner, juce::Component *world);

    double getZoomFactor() const { return zoom; }
    const juce::AffineTransform &getTransform() const { return transform; }
    const juce::AffineTransform &getInverseTransform() const { return inverse; }

    // Stores the factor (held to the zoom range; a refused factor changes nothing) and lays out
    // every zoomable component below the canvas again (children of each component from the last
    // to the first).
    void ZoomTo(double z);

    // canvas = (world - origin) / zoom.
    void worldToCanvas(int wx, int wy, double &cx, double &cy) const;
    // world = round(canvas * zoom) + origin; a value exactly halfway between two integers goes up.
    void canvasToWorld(double cx, double cy, int &wx, int &wy) const;
    void componentPositionToCanvas(juce::Component *c, int x, int y, double &cx, double &cy) const;
    void canvasToComponentPosition(juce::Component *c, double cx, double cy, int &x, int &y) const;
    // Where the world's origin lies in c's coordinates (c's offset from the world, no scaling:
    // nothing between the world and its zoomable components is transformed).
    juce::Point<int> worldOffsetIn(juce::Component *c) const;

    // Bounds set by updateComponentBounds move over this time (ms) when it is not 0.
    int getAnimationTime() const { return animationTime; }
    void setAnimationTime(int ms) { animationTime = ms; }
    juce::ComponentAnimator &getAnimator() { return animator; }
    juce::Component *getWorld() const { return world; }
    PatcherComponent *getOwner() const { return owner; }

private:
    PatcherComponent *owner;
    juce::Component *world;
    double zoom = 1.;
    juce::AffineTransform transform;
    juce::AffineTransform inverse;
    int originX = kWorldOrigin;
    int originY = kWorldOrigin;
    juce::ComponentAnimator animator;
    int animationTime = 0;
};

// Rounds as the canvas does: 1.5e-8 is added, then the nearest integer with ties to even, so a
// value exactly halfway between two integers goes up.
int zoom_round(double v);

#endif
