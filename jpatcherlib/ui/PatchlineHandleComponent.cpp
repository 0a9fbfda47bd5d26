// The end handles of a selected patch cord (see PatchlineHandleComponent.h).
#include "jpatcherlib/ui/PatchlineHandleComponent.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/attr.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "system/event_state.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"

namespace {
constexpr float kLength = 10.f; // from tail to tip, along the cord
constexpr float kHalfWidth = 5.f;
} // namespace

PatchlineHandleComponent::PatchlineHandleComponent(PatcherComponent *owner, PatchlineComponent *cord, int index)
    : ZoomableComponent(owner->getZoomController()), canvas(owner), pointIndex(index)
{
    // The handle never takes focus, so keys stay with the canvas.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    moveHandleToPatchline(cord);
}

PatchlineHandleComponent::~PatchlineHandleComponent()
{
    // Null when componentBeingDeleted already saw the cord view go.
    if (cordView)
        cordView->removeComponentListener(this);
}

void PatchlineHandleComponent::moveHandleToPatchline(PatchlineComponent *cord)
{
    // The handle detaches from the old view before attaching to the new one, so it hears only one
    // cord. Null is allowed.
    if (cordView)
        cordView->removeComponentListener(this);
    cordView = cord;
    if (cordView)
        cordView->addComponentListener(this);
}

t_object *PatchlineHandleComponent::getBox() const
{
    t_object *cord = cordView ? cordView->getObject() : nullptr;
    if (!cord)
        return nullptr;
    return pointIndex == 0 ? jpatchline_get_box1(cord) : jpatchline_get_box2(cord);
}

long PatchlineHandleComponent::getIndex() const
{
    t_object *cord = cordView ? cordView->getObject() : nullptr;
    if (!cord)
        return -1;
    // The outlet number for the start handle, the inlet number for the end handle, and -1 without
    // a cord.
    return static_cast<long>(pointIndex == 0 ? jpatchline_get_outletnum(cord) : jpatchline_get_inletnum(cord));
}

double PatchlineHandleComponent::offsetForLength(double length)
{
    // Cords of 24 or more get offset 2. Shorter ones get (L − 20) / 2, but never below −5.
    // Examples: L = 22 gives 1, L = 14 gives −3, L = 8 gives −5.
    if (length >= 24.)
        return 2.;
    return std::max(-5., (length - 20.) / 2.);
}

void PatchlineHandleComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    x = y = width = height = 0.;
    t_object *cord = cordView ? cordView->getObject() : nullptr;
    if (!cord)
        return;
    long ac = 0;
    t_atom *av = nullptr;
    // Only the count is used and the array is freed. On failure ac stays 0, so n is 0 and the
    // method returns below.
    object_attr_getvalueof(cord, gensym("allpoints"), &ac, &av);
    if (av)
        sysmem_freeptr(av);
    const long n = ac / 2;
    auto *path = static_cast<t_jpath *>(jpatchline_getpath(reinterpret_cast<t_jpatchline *>(cord)));
    // In these cases the bounds stay zero and the colours, tail and tip keep their old values.
    if (pointIndex >= n || n < 2 || !path)
        return;
    const double L = jgraphics_path_getlength(path);
    const double o = offsetForLength(L);
    const bool start = pointIndex == 0;
    if (start) {
        fillColour = juce::Colour(144, 238, 144).withAlpha(0.3f);
        strokeColour = juce::Colour(0, 100, 0);
    } else {
        fillColour = juce::Colour(255, 0, 0).withAlpha(0.3f);
        strokeColour = juce::Colour(139, 0, 0);
    }
    double tx = 0., ty = 0., px = 0., py = 0.;
    if (o >= 0.) {
        // Example: L = 100, o = 2. The start handle runs from distance 2 to 12, the end handle
        // from 88 to 98, and each tip points along the cord.
        const double d = start ? o : L - o - kLength;
        jgraphics_path_getpointalongpath(path, d, &tx, &ty);
        jgraphics_path_getpointalongpath(path, d + kLength, &px, &py);
    } else if (start) {
        double x0 = 0., y0 = 0.;
        jgraphics_path_getpointalongpath(path, 0., &x0, &y0);
        tx = px = x0;
        ty = y0 + o;
        py = y0 + o + kLength;
    } else {
        double x1 = 0., y1 = 0.;
        jgraphics_path_getpointalongpath(path, L, &x1, &y1);
        tx = px = x1;
        py = y1 - o;
        ty = y1 - o - kLength;
    }
    tail = {static_cast<float>(tx), static_cast<float>(ty)};
    tip = {static_cast<float>(px), static_cast<float>(py)};
    // 5 units from the tail towards the tip.
    const float len = tail.getDistanceFrom(tip);
    // The centre is 5 units from the tail; for zero length it is the tail itself.
    centre = len > 0.f ? tail + (tip - tail) * (kLength / 2.f / len) : tail;
    // A 20-unit square around the centre, in canvas units.
    x = centre.x - 10.;
    y = centre.y - 10.;
    width = height = 20.;
    // The cached outline is dropped so getOutline rebuilds it from the new points.
    outline.reset();
}

const juce::Path &PatchlineHandleComponent::getOutline()
{
    if (outline)
        return *outline;
    juce::Point<float> a, b;
    // Example: tail (0,0), tip (6,8) gives length 10 and across (−4, 3), so a = centre + (4, −3).
    // When tail equals tip, the next branch is taken instead.
    if (tail.x != tip.x && tail.y != tip.y) {
        // Across the line from tail to tip, through the centre.
        const juce::Point<float> d = tip - tail;
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        const juce::Point<float> across(-d.y / len * kHalfWidth, d.x / len * kHalfWidth);
        a = centre - across;
        b = centre + across;
    } else if (tail.y == tip.y) {
        a = {centre.x, centre.y - kHalfWidth};
        b = {centre.x, centre.y + kHalfWidth};
    } else {
        a = {centre.x - kHalfWidth, centre.y};
        b = {centre.x + kHalfWidth, centre.y};
    }
    // A diamond: tail, one side, tip, the other side.
    outline = std::make_unique<juce::Path>();
    outline->startNewSubPath(tail);
    outline->lineTo(a);
    outline->lineTo(tip);
    outline->lineTo(b);
    outline->closeSubPath();
    return *outline;
}

void PatchlineHandleComponent::paint(juce::Graphics &g, const juce::AffineTransform &t)
{
    int ox = 0, oy = 0;
    // The outline is in canvas coordinates. The canvas origin's position in this component gives
    // the translation.
    canvas->canvasToComponentPosition(this, 0., 0., ox, oy);
    g.addTransform(t.translated(static_cast<float>(ox), static_cast<float>(oy)));
    const juce::Path &p = getOutline();
    g.setColour(fillColour);
    g.fillPath(p);
    g.setColour(strokeColour);
    g.strokePath(p, juce::PathStrokeType(1.f));
}

bool PatchlineHandleComponent::hitTest(int x, int y)
{
    const juce::Path &p = getOutline();
    double cx = 0., cy = 0.;
    canvas->componentPositionToCanvas(this, x, y, cx, cy);
    const juce::Line<float> toCentre(static_cast<float>(cx), static_cast<float>(cy), centre.x, centre.y);
    // The diamond is convex and holds the centre, so a point inside reaches the centre without
    // crossing an edge, while one outside must cross one, within 1 unit.
    return !p.intersectsLine(toCentre, 1.f);
}

void PatchlineHandleComponent::updateMouseCursor()
{
    setMouseCursor(OptionKeyDown() ? juce::MouseCursor::CopyingCursor
                                   : juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void PatchlineHandleComponent::mouseEnter(const juce::MouseEvent &)
{
    updateMouseCursor();
    // Tells the canvas this handle is the one under the mouse.
    canvas->setPatchlineHandleComponent(this);
}

// May delete this handle (its cord is no longer selected).
void PatchlineHandleComponent::mouseExit(const juce::MouseEvent &) { canvas->setPatchlineHandleComponent(nullptr); }

void PatchlineHandleComponent::mouseMove(const juce::MouseEvent &e)
{
    updateMouseCursor();
    // Events are re-expressed relative to the canvas, so the canvas handles moves, clicks and
    // drags on the handle as its own.
    canvas->mouseMove(e.getEventRelativeTo(canvas));
}

void PatchlineHandleComponent::mouseDown(const juce::MouseEvent &e) { canvas->mouseDown(e.getEventRelativeTo(canvas)); }

void PatchlineHandleComponent::mouseDrag(const juce::MouseEvent &e) { canvas->mouseDrag(e.getEventRelativeTo(canvas)); }

void PatchlineHandleComponent::mouseUp(const juce::MouseEvent &e) { canvas->mouseUp(e.getEventRelativeTo(canvas)); }

void PatchlineHandleComponent::componentMovedOrResized(juce::Component &, bool, bool) { updateComponentBounds(); }

void PatchlineHandleComponent::componentBeingDeleted(juce::Component &c)
{
    // Cleared so the destructor, getBox and getIndex never touch the deleted view.
    if (&c == cordView)
        cordView = nullptr;
}
