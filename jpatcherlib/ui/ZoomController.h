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

// zoom_round (below) for a value below 2^52 in magnitude, where adding and taking away 2^52 rounds
// to the nearest integer, ties to even, as nearbyint does in the default rounding mode; the bias
// of 1.5e-8 sends halves up. Inline: the world conversions of a zoom's layout make four per view.
inline double zoom_round_near_double(double v)
{
    constexpr double kTwo52 = 4503599627370496.0;
    const double x = v + 1.5e-8;
    return x >= 0. ? (x + kTwo52) - kTwo52 : (x - kTwo52) + kTwo52;
}
// The same for a value whose rounding fits an int.
inline int zoom_round_near(double v) { return static_cast<int>(zoom_round_near_double(v)); }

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
    // Inline: a zoom converts both corners of every view it lays out.
    void canvasToWorld(double cx, double cy, int &wx, int &wy) const
    {
        wx = toWorld(cx, originX);
        wy = toWorld(cy, originY);
    }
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
    // One world coordinate, held to +-2^29. Values and origins below 2^28 in magnitude (all but the
    // absurd) are rounded here as zoom_round rounds and need no holding; the rest go the long way.
    int toWorld(double canvas, int origin) const
    {
        constexpr double kNear = 268435456.0; // 2^28
        const double v = canvas * zoom;
        if (origin > -(1 << 28) && origin < (1 << 28) && v > -kNear && v < kNear)
            return zoom_round_near(v) + origin;
        return toWorldFar(canvas, zoom, origin);
    }
    static int toWorldFar(double canvas, double zoom, int origin);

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
