// The view of a patch cord (see PatchlineComponent.h).
#include "jpatcherlib/ui/PatchlineComponent.h"

#include <cmath>
#include <cstdint>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/PatchlineBadgeComponent.h"
#include "jpatcherlib/ui/PatchlineMessageAnimation.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/WatchpointDisplayComponent.h"
#include "jpatcherlib/ui/patcherview.h"

const juce::Identifier PatchlineComponent::PROP_PATCHLINECOMPONENT("PatchlineComponent");

namespace {

t_jpatchline *as_cord(t_object *o) { return reinterpret_cast<t_jpatchline *>(o); }

} // namespace

PatchlineComponent::PatchlineComponent(PatcherComponent *owner, t_object *c) : SelectableComponent(owner), cord(c)
{
    // The property marks this child as a cord view among the layer's components. It starts
    // unselected.
    getProperties().set(PROP_PATCHLINECOMPONENT, true);
    getProperties().set(PatcherComponent::PROP_SELECTED, false);
    // Clicks pass through. The canvas finds cords by calling hitTest itself.
    setInterceptsMouseClicks(false, false);
    // A cord that is already disabled or watched gets its badge at once.
    updateBadge();
}

PatchlineComponent::~PatchlineComponent()
{
    // The animation refers to this view: it goes first.
    delete animation.getComponent();
    // SafePointers are null for parts already gone, and deleting null does nothing.
    delete badge.getComponent();
    delete display.getComponent();
    // Invalidates the area the cord covered so the parent redraws it without the cord.
    repaint();
    removeAllChangeListeners();
}

PatchlineBadgeComponent *PatchlineComponent::getBadge() const { return badge.getComponent(); }

PatchlineMessageAnimation *PatchlineComponent::getMessageAnimation() const { return animation.getComponent(); }

WatchpointDisplayComponent *PatchlineComponent::getWatchpointDisplay() const { return display.getComponent(); }

t_symbol *PatchlineComponent::getType()
{
    static t_symbol *const type = gensym("patchline");
    return type;
}

void PatchlineComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    t_rect r = {0., 0., 0., 0.};
    // Without a cord the bounds are all zero.
    if (cord)
        object_method(cord, gensym("getbounds"), &r);
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
}

void PatchlineComponent::paint(juce::Graphics &g, const juce::AffineTransform &transform)
{
    t_object *view = canvas->getView();
    if (!cord || !view)
        return;
    // The cord draws in canvas coordinates: the origin goes to the world origin seen from here.
    g.setOrigin(juce::Point<int>(ZoomController::kWorldOrigin - getX(), ZoomController::kWorldOrigin - getY()));
    double x = 0., y = 0., w = 0., h = 0.;
    getBoundsCanvasRelative(x, y, w, h);
    t_jgraphics *jg = jgraphics_create_internal(g, transform, w, h);
    if (!jg)
        return;
    // The context is attached to the view only for the cord's paint call and detached before it is
    // destroyed, so the view never keeps a freed context.
    patcherview_set_jgraphics(view, jg);
    // The selection state goes as the integer 1 or 0 in a pointer argument.
    object_method(cord, gensym("paint"), view, reinterpret_cast<void *>(static_cast<intptr_t>(isSelected() ? 1 : 0)),
                  nullptr);
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(jg);
}

void PatchlineComponent::moved() { canvas->cordViewsChanged(); }
void PatchlineComponent::resized() { canvas->cordViewsChanged(); }
void PatchlineComponent::visibilityChanged() { canvas->cordViewsChanged(); }

bool PatchlineComponent::hitTest(int x, int y, int *segment)
{
    // About 3 canvas units at every zoom, never less than a pixel.
    int s = static_cast<int>(std::nearbyint(static_cast<float>(3. * canvas->getZoomFactor())));
    if (s < 1)
        s = 1;
    const int half = s / 2;
    // Adding getX/getY turns local pixels into world pixels. Example: s = 3, half = 1, point (10,
    // 5) on a view at (200, 100) gives square (209, 104, 3, 3).
    return intersects(juce::Rectangle<int>(x + getX() - half, y + getY() - half, s, s), segment);
}

bool PatchlineComponent::intersects(const juce::Rectangle<int> &square, int *segment)
{
    const juce::Rectangle<int> bounds = getBounds();
    if (!square.intersects(bounds))
        return false;
    // A square that holds the whole view counts as a hit without asking the cord, and segment is
    // left untouched.
    if (square.contains(bounds))
        return true;
    double l = 0., t = 0., r = 0., b = 0.;
    canvas->worldToCanvas(square.getX(), square.getY(), l, t);
    canvas->worldToCanvas(square.getRight(), square.getBottom(), r, b);
    t_atom a[4];
    atom_setfloat(a, l);
    atom_setfloat(a + 1, t);
    atom_setfloat(a + 2, r - l);
    atom_setfloat(a + 3, b - t);
    t_atom answer;
    // Preset to -1, so a cord that never writes an answer counts as a miss.
    atom_setlong(&answer, -1);
    static t_symbol *const hittest = gensym("hittest");
    if (!cord || !zgetfn(cord, hittest))
        return false;
    const auto err = reinterpret_cast<intptr_t>(object_method(cord, hittest, 4L, a, &answer));
    // A non-zero error is a miss, and segment is left as it was.
    if (err != 0)
        return false;
    const t_atom_long v = atom_getlong(&answer);
    if (segment)
        *segment = static_cast<int>(v);
    return v != -1;
}

void PatchlineComponent::getLongestSegmentCanvasRelative(double &x1, double &y1, double &x2, double &y2)
{
    x1 = y1 = x2 = y2 = 0.;
    long ac = 0;
    t_atom *av = nullptr;
    // A failed lookup may still have allocated the array, so it is freed before returning.
    if (!cord || object_attr_getvalueof(cord, gensym("allpoints"), &ac, &av) != NOX_ERR_NONE || ac <= 0 || !av) {
        if (av)
            sysmem_freeptr(av);
        return;
    }
    // Values are read as x, y pairs, and an odd trailing value is ignored. With n < 2 the loop
    // never runs and all four stay 0.
    const long n = ac / 2;
    double best = -1.;
    for (long i = 0; i + 1 < n; i++) {
        const double ax = atom_getfloat(av + 2 * i), ay = atom_getfloat(av + 2 * i + 1);
        const double bx = atom_getfloat(av + 2 * i + 2), by = atom_getfloat(av + 2 * i + 3);
        // Squared lengths keep the same order as lengths, so no square root is needed. Example:
        // points (0,0), (3,4), (3,10) give 25 and then 36, so the second segment wins.
        const double d = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        // Strictly longer only: among equal lengths the first one stays. A length that is not a
        // number never wins.
        if (d > best) {
            best = d;
            x1 = ax;
            y1 = ay;
            x2 = bx;
            y2 = by;
        }
    }
    sysmem_freeptr(av);
}

void PatchlineComponent::updateBadge()
{
    // The watchpoint and the disabled flag read from the cord's record (the attribute lookup was
    // a good part of making the views of many cords).
    if (cord && (as_cord(cord)->wiretap || as_cord(cord)->disabled)) {
        if (!badge) {
            // Made once, then kept on the decoration layer until the cord is neither watched nor
            // disabled.
            badge = new PatchlineBadgeComponent(this);
            canvas->getLayer(PatcherComponent::CordDecoration)->addAndMakeVisible(badge.getComponent());
        }
        badge->updateComponentBounds();
        badge->repaint();
    } else if (badge) {
        delete badge.getComponent();
        badge = nullptr;
    }
}

void PatchlineComponent::notify_linechanged()
{
    // Bounds come first so the repaint covers the new area, and the badge then reads the new
    // points. sendChangeMessage delivers to listeners later.
    updateComponentBounds();
    repaint();
    updateBadge();
    sendChangeMessage();
}

void PatchlineComponent::updatePulsation()
{
    if (cord && as_cord(cord)->pulsate) {
        if (!animation) {
            // The animation receives the badge as it is now, which may be null.
            animation = new PatchlineMessageAnimation(this, badge.getComponent());
            canvas->getLayer(PatcherComponent::CordDecoration)->addAndMakeVisible(animation.getComponent());
        }
        animation->triggerBreakpointAnimation();
    } else if (animation) {
        animation->triggerContinueAnimation();
    }
}

void PatchlineComponent::watchpointGotMessage()
{
    // No bubble is shown without a badge to point at.
    if (!badge)
        return;
    badge->repaint();
    // Made once and reused for every later message.
    if (!display)
        display = new WatchpointDisplayComponent(this);
    display->show();
}
