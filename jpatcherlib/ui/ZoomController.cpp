// The zoom controller of a canvas (see zoom_controller.h).
#include "jpatcherlib/ui/ZoomController.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

namespace {

// Lays out every zoomable component below c, children from the last to the first. A zoomable
// component is known by the property its constructor sets (a dynamic_cast on every one of
// thousands of box views was a large part of a zoom); box views, nearly all of them, by their
// type alone (their property set lies elsewhere in memory, one more wait for each). The offset of
// c from the world is found once for the children that share a zoom controller, and the records
// of the children a few places ahead are asked for while one is laid out (the views lie apart in
// memory, and laying one out reads several parts of it).
void layout_below(juce::Component *c)
{
    constexpr int kAhead = 8;
    const ZoomController *offsetFor = nullptr;
    juce::Point<int> offset;
    for (int i = c->getNumChildComponents(); --i >= 0;) {
        juce::Component *child = c->getChildComponent(i);
        if (!child) // an index below the count always names a child
            continue;
        if (i >= kAhead) {
            const char *ahead = reinterpret_cast<const char *>(c->getChildComponent(i - kAhead));
            for (size_t at = 0; at < sizeof(BoxComponent); at += 64)
                __builtin_prefetch(ahead + at);
        }
        if (typeid(*child) == typeid(BoxComponent)
            || child->getProperties().contains(ZoomableComponent::propertyName())) {
            auto *z = static_cast<ZoomableComponent *>(child);
            if (z->getZoomController() != offsetFor) {
                offsetFor = z->getZoomController();
                offset = offsetFor ? offsetFor->worldOffsetIn(c) : juce::Point<int>();
            }
            if (offsetFor)
                z->updateComponentBounds(offset);
            else
                z->updateComponentBounds();
        }
        layout_below(child);
    }
}

} // namespace

int zoom_round(double v)
{
    // nearbyint rounds to even under the default rounding mode; the small bias sends halves up.
    // Below 2^52 in magnitude the same rounding is had by adding and taking away 2^52 (the sum
    // keeps no fraction), without the library call that was a good part of laying out a zoom.
    constexpr double kTwo52 = 4503599627370496.0;
    const double x = v + 1.5e-8;
    const double r = x > -kTwo52 && x < kTwo52 ? zoom_round_near_double(v) : std::nearbyint(x);
    if (!(r > -2147483648.0 && r < 2147483647.0))
        return r > 0 ? 2147483647 : (r < 0 ? -2147483647 - 1 : 0);
    return static_cast<int>(r);
}

ZoomController::ZoomController(PatcherComponent *canvas, juce::Component *worldComponent)
    : owner(canvas), world(worldComponent)
{
}

bool ZoomController::limitZoom(double &z)
{
    if (!(z > 0.) || !std::isfinite(z))
        return false;
    z = std::clamp(z, kMinZoom, kMaxZoom);
    return true;
}

void ZoomController::ZoomTo(double z)
{
    if (!limitZoom(z))
        return;
    zoom = z;
    transform = juce::AffineTransform::scale(static_cast<float>(z));
    inverse = transform.inverted();
    if (owner)
        layout_below(owner);
}

void ZoomController::worldToCanvas(int wx, int wy, double &cx, double &cy) const
{
    cx = static_cast<double>(wx - originX) / zoom;
    cy = static_cast<double>(wy - originY) / zoom;
}

// World pixels are held to +-2^29: the world is 65,536 pixels wide, so nothing shown is lost, and
// positions and widths made of such values (a rectangle from a corner at one end to a corner at the
// other, offsets of parents) stay within an int. Canvas points from outside input (bend points of
// 1e308) overflowed here. (The near values are rounded inline, in the header.)
int ZoomController::toWorldFar(double canvas, double zoom, int origin)
{
    constexpr long long kWorldLimit = 1LL << 29;
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(zoom_round(canvas * zoom)) + origin,
                                                  -kWorldLimit, kWorldLimit));
}

void ZoomController::componentPositionToCanvas(juce::Component *c, int x, int y, double &cx, double &cy) const
{
    const juce::Point<int> p = c && world ? world->getLocalPoint(c, juce::Point<int>(x, y)) : juce::Point<int>(x, y);
    worldToCanvas(p.x, p.y, cx, cy);
}

juce::Point<int> ZoomController::worldOffsetIn(juce::Component *c) const
{
    if (!c || !world || c == world)
        return {};
    // A layer: a plain child of the world (no transform), the usual parent of zoomable views.
    if (c->getParentComponent() == world && !c->isTransformed())
        return -c->getPosition();
    return c->getLocalPoint(world, juce::Point<int>());
}

void ZoomController::canvasToComponentPosition(juce::Component *c, double cx, double cy, int &x, int &y) const
{
    int wx = 0, wy = 0;
    canvasToWorld(cx, cy, wx, wy);
    const juce::Point<int> p = c && world ? c->getLocalPoint(world, juce::Point<int>(wx, wy)) : juce::Point<int>(wx, wy);
    x = p.x;
    y = p.y;
}

// ---- the zoomable components' layout ----
// Defined here, beside the conversions to world pixels, so that they are made inline: four of
// them for every box view laid out by a zoom.

void ZoomableComponent::updateComponentBounds()
{
    updateComponentBounds(zoomController->worldOffsetIn(getParentComponent()));
}

void ZoomableComponent::updateComponentBounds(juce::Point<int> off)
{
    double x = 0., y = 0., w = 0., h = 0.;
    getBoundsCanvasRelative(x, y, w, h);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners to world pixels, then by the parent's offset from the world.
    zoomController->canvasToWorld(x, y, x0, y0);
    zoomController->canvasToWorld(x + w, y + h, x1, y1);
    x0 += off.x;
    y0 += off.y;
    x1 += off.x;
    y1 += off.y;
    const juce::Rectangle<int> r(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    if (isVisible() && zoomController->getAnimationTime() != 0)
        zoomController->getAnimator().animateComponent(this, r, 1.f, zoomController->getAnimationTime(), false, 1.,
                                                       1.);
    else
        setBounds(r);
}
