// The sizing handles of a selected box (see BoxSizingComponent.h).
#include "jpatcherlib/ui/BoxSizingComponent.h"

#include <algorithm>

#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"

BoxSizingComponent::BoxSizingComponent(BoxComponent *box, SizingMode m, int on)
    : ZoomableComponent(box->getPatcherComponent()->getZoomController()), boxView(box), mode(m), enabled(on)
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    boxView->addComponentListener(this);
    // A disabled handle keeps the default cursor.
    if (!enabled)
        return;
    // Opposite corners share a diagonal cursor and the top and bottom share a vertical one; left,
    // right and any other mode get the horizontal cursor.
    switch (mode) {
    case SizingTopLeft:
    case SizingBottomRight: setMouseCursor(juce::MouseCursor::BottomRightCornerResizeCursor); break;
    case SizingTop:
    case SizingBottom: setMouseCursor(juce::MouseCursor::TopEdgeResizeCursor); break;
    case SizingTopRight:
    case SizingBottomLeft: setMouseCursor(juce::MouseCursor::BottomLeftCornerResizeCursor); break;
    default: setMouseCursor(juce::MouseCursor::LeftEdgeResizeCursor); break;
    }
}

BoxSizingComponent::~BoxSizingComponent()
{
    if (!boxView)
        return;
    boxView->removeComponentListener(this);
    // If the handle is destroyed while a button is held on it, the canvas is told that the gesture
    // lost its component.
    if (isMouseButtonDown())
        boxView->getPatcherComponent()->handleRemovedDuringGesture();
}

BoxGrowth BoxGrowth::of(t_object *box)
{
    const auto *b = reinterpret_cast<const t_jbox *>(box);
    // A null box reads as no growth flags set; otherwise each flag is true when its record field
    // is nonzero.
    if (!b)
        return {false, false, false};
    return {b->b_growy != 0, b->b_growboth != 0, b->b_nogrow != 0};
}

bool BoxSizingComponent::enabledFor(SizingMode m, bool growy, bool growboth, bool nogrow)
{
    switch (m) {
    case SizingRight:
    case SizingLeft: return !growy && !nogrow;
    case SizingTop:
    case SizingBottom: return growboth;
    case SizingTopLeft:
    case SizingTopRight:
    case SizingBottomRight:
    case SizingBottomLeft: return growy || growboth;
    default: return false;
    }
}

namespace {
// The check is whether an 8-unit handle at this zoom would span fewer than 2 pixels. Example: zoom
// 0.2 gives 1.6, so the handle grows to 10 units (2 pixels) and its square to 9; zoom 1 gives 8
// and 7.
bool tooSmall(double zoom) { return static_cast<float>(8. * zoom) < 2.f; }
} // namespace

double BoxSizingComponent::handleSize(double zoom) { return tooSmall(zoom) ? 2. / zoom : 8.; }

double BoxSizingComponent::squareSize(double zoom) { return tooSmall(zoom) ? 2. / zoom - 1. : 7.; }

void BoxSizingComponent::getBoundsCanvasRelativeForBox(BoxComponent *box, SizingMode m, double &x, double &y,
                                                       double &width, double &height)
{
    // A null box yields an all-zero rectangle.
    x = y = width = height = 0.;
    if (!box)
        return;
    PatcherComponent *canvas = box->getPatcherComponent();
    const double z = canvas->getZoomFactor();
    const double S = handleSize(z);
    // The inner rectangle: the box view's bounds (world pixels) in canvas units, less the view's
    // margin, which is in canvas units too (a margin counted in pixels would put the handles inside
    // the box when zoomed out and outside it when zoomed in).
    const juce::Rectangle<int> b = box->getBounds();
    double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
    canvas->worldToCanvas(b.getX(), b.getY(), x0, y0);
    canvas->worldToCanvas(b.getRight(), b.getBottom(), x1, y1);
    const double margin = box->getMargin();
    const double cx = x0 + margin, cy = y0 + margin;
    // Width and height are floored at 0, so a view smaller than twice its margin gives an empty
    // inner rectangle instead of a negative one.
    const double W = std::max(0., x1 - x0 - 2. * margin), H = std::max(0., y1 - y0 - 2. * margin);
    // The border is drawn half inside: the handle sits on its middle.
    double border = 0.;
    if (t_object *o = box->getObject()) {
        t_jboxdrawparams p = {};
        jbox_getdrawparams(reinterpret_cast<t_jbox *>(o), canvas->getView(), &p);
        border = std::max(0., static_cast<double>(p.d_bordersize));
    }
    // Handles default to the right and bottom edges; left-side modes move to the left edge, and
    // top and bottom to the horizontal middle. Example: cx 100, W 60 and border 2 give a right
    // edge of 159, a left edge of 101 and a middle of 130.
    double hx = cx + W - border / 2., hy = cy + H - border / 2.;
    if (m == SizingTopLeft || m == SizingBottomLeft || m == SizingLeft)
        hx = cx + border / 2.;
    else if (m == SizingTop || m == SizingBottom)
        hx = cx + W / 2.;
    if (m == SizingTopLeft || m == SizingTop || m == SizingTopRight)
        hy = cy + border / 2.;
    else if (m == SizingRight || m == SizingLeft)
        hy = cy + H / 2.;
    // The handle is centred on that point. Example: centre 159 with side 8 gives x 155.
    x = hx - S / 2.;
    y = hy - S / 2.;
    width = height = S;
}

void BoxSizingComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    getBoundsCanvasRelativeForBox(boxView, mode, x, y, width, height);
}

void BoxSizingComponent::paint(juce::Graphics &g, const juce::AffineTransform &t)
{
    const double c = squareSize(zoomController->getZoomFactor());
    g.addTransform(t);
    const juce::Rectangle<float> square(0.5f, 0.5f, static_cast<float>(c), static_cast<float>(c));
    g.setColour(juce::Colours::white.withAlpha(0.35f));
    g.fillRect(square);
    // The fill is translucent white; the outline is black for an enabled handle and light grey for
    // a disabled one.
    g.setColour(enabled ? juce::Colours::black : juce::Colour(211, 211, 211));
    g.drawRect(square, 1.f);
}

void BoxSizingComponent::mouseEnter(const juce::MouseEvent &)
{
    if (g_nox_options.layoutbubbles)
        jclue_writemessage(gensym("jpatcher"), gensym("growbox"));
}

// The clue is cleared on exit whatever the "layoutbubbles" preference says.
void BoxSizingComponent::mouseExit(const juce::MouseEvent &) { jclue_clear(); }

void BoxSizingComponent::mouseDown(const juce::MouseEvent &e)
{
    if (!boxView)
        return;
    PatcherComponent *canvas = boxView->getPatcherComponent();
    // An enabled handle starts a handle gesture in its mode; a disabled one reports a hit on the
    // box itself.
    if (enabled)
        canvas->mouseDown(e, boxView, PatcherComponent::HitHandle, mode, false);
    else
        canvas->mouseDown(e, boxView, PatcherComponent::HitBox, 0, false);
}

void BoxSizingComponent::mouseDrag(const juce::MouseEvent &e)
{
    if (boxView)
        boxView->getPatcherComponent()->mouseDrag(e, boxView);
}

void BoxSizingComponent::mouseUp(const juce::MouseEvent &e)
{
    if (boxView)
        boxView->getPatcherComponent()->mouseUp(e, boxView);
}

void BoxSizingComponent::componentMovedOrResized(juce::Component &, bool, bool) { updateComponentBounds(); }
