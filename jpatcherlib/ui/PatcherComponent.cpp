// The canvas of a patcher view (see patcher_component.h).
#include "jpatcherlib/ui/PatcherComponent.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "core/shell/preferences.h"
#include "system/event_state.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_notify.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PaletteTargetComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatcherComponentDisableScreen.h"
#include "jpatcherlib/ui/CanvasListeners.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/DesktopHooks.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// ---- the canvas preferences: four colours and two times, defined by the first canvas ----

t_jrgba s_inactiveselection = {211. / 255., 211. / 255., 211. / 255., 0.5};
t_jrgba s_activeselection = {135. / 255., 206. / 255., 235. / 255., 0.5};
t_jrgba s_assistancebg = {0., 0., 0., 0.55};
t_jrgba s_assistancetext = {1., 1., 1., 1.};
t_atom_long s_boxfadetime = 200;
t_atom_long s_scrollanimatetime = 200;

t_noxerr answer_colour(const t_jrgba &c, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    jrgba_to_atoms(&c, *av);
    *ac = 4;
    return NOX_ERR_NONE;
}

t_noxerr take_colour(t_jrgba &c, long ac, t_atom *av)
{
    t_jrgba v;
    const t_noxerr err = atoms_to_jrgba(ac, av, &v);
    if (err == NOX_ERR_NONE)
        c = v;
    return err;
}

t_noxerr answer_long(t_atom_long v, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    *ac = 1;
    return NOX_ERR_NONE;
}

// A time in milliseconds: a negative value is stored as 0 (no fade, no animation).
t_noxerr take_long(t_atom_long &v, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    v = std::max<t_atom_long>(0, atom_getlong(av));
    return NOX_ERR_NONE;
}

#define COLOUR_PREF(name, var)                                                                                     \
    t_noxerr name##_get(t_object *, void *, long *ac, t_atom **av) { return answer_colour(var, ac, av); }            \
    t_noxerr name##_set(t_object *, void *, long ac, t_atom *av) { return take_colour(var, ac, av); }
#define LONG_PREF(name, var)                                                                                       \
    t_noxerr name##_get(t_object *, void *, long *ac, t_atom **av) { return answer_long(var, ac, av); }              \
    t_noxerr name##_set(t_object *, void *, long ac, t_atom *av) { return take_long(var, ac, av); }
COLOUR_PREF(inactivesel, s_inactiveselection)
COLOUR_PREF(activesel, s_activeselection)
COLOUR_PREF(assistbg, s_assistancebg)
COLOUR_PREF(assisttext, s_assistancetext)
LONG_PREF(fadetime, s_boxfadetime)
LONG_PREF(scrolltime, s_scrollanimatetime)
#undef COLOUR_PREF
#undef LONG_PREF

void define_preferences()
{
    static bool done = false;
    if (done || !preferences_class())
        return;
    done = true;
    preferences_define("box_inactiveselectioncolor", "atom", "Box Select-Highlight Color", "rgba", "Patching", 0,
                       M(inactivesel_get), M(inactivesel_set), 0);
    preferences_define("box_activeselectioncolor", "atom", "Box Select-Highlight Color (Active)", "rgba", "Patching", 0,
                       M(activesel_get), M(activesel_set), 0);
    preferences_define("assistance_bgcolor", "atom", "Assistance Background Color", "rgba", "Assistance", 0,
                       M(assistbg_get), M(assistbg_set), 0);
    preferences_define("assistance_textcolor", "atom", "Assistance Text Color", "rgba", "Assistance", 0,
                       M(assisttext_get), M(assisttext_set), 0);
    preferences_define("patcher_boxfadetime", "long", "Box Fade Time (ms)", nullptr, "Patching", 0, M(fadetime_get),
                       M(fadetime_set), 0);
    preferences_define("patcher_scrollanimatetime", "long", "Scroll Animation Time (ms)", nullptr, "Patching", 0,
                       M(scrolltime_get), M(scrolltime_set), 0);
}

// The toolkit's component fades, with no movement and no scaling; 0 ms is at once (the toolkit's
// fade-in would leave the view transparent until its next timer tick).
void toolkit_fade_in(juce::Component *c, int ms)
{
    juce::ComponentAnimator &a = juce::Desktop::getInstance().getAnimator();
    if (ms <= 0) {
        a.cancelAnimation(c, false);
        c->setAlpha(1.f);
        c->setVisible(true);
    } else {
        a.fadeIn(c, ms);
    }
}

void toolkit_fade_out(juce::Component *c, int ms)
{
    juce::ComponentAnimator &a = juce::Desktop::getInstance().getAnimator();
    if (a.isAnimating(c))
        a.cancelAnimation(c, false);
    a.fadeOut(c, ms);
    c->setAlpha(1.f);
}

const PatcherComponent::Fader s_toolkitFader = {toolkit_fade_in, toolkit_fade_out};
const PatcherComponent::Fader *s_fader = &s_toolkitFader;

void run_bounds_update(void *arg) { static_cast<PatcherComponent *>(arg)->doUpdateBounds(); }
void run_cord_handle_update(void *arg) { static_cast<PatcherComponent *>(arg)->doUpdatePatchlineHandleComponents(); }

t_jbox *as_box(t_object *o) { return reinterpret_cast<t_jbox *>(o); }


// Asks the processor to bring a box's record into its cache ahead of its use: making a view
// reads a few fields of every box, and the boxes lie apart in memory, so that waiting for each
// in turn was a good part of the time. Only a hint: nothing is read.
void prefetch_box(const t_jbox *b)
{
    __builtin_prefetch(b);
    __builtin_prefetch(&b->b_patching_rect.width);
    __builtin_prefetch(&b->b_textfield);
    __builtin_prefetch(&b->b_hidden);
    __builtin_prefetch(&b->b_opaque);
}

} // namespace

const juce::Identifier PatcherComponent::PROP_SELECTED("selected");

PatcherComponent::PatcherComponent(t_object *p, t_object *v)
    : patcher(p), view(v), boxSelection(std::make_unique<SelectedComponentSet>(this)),
      lineSelection(std::make_unique<SelectedComponentSet>(this))
{
    define_preferences();
    boundsUpdate = qelem_new(this, run_bounds_update);
    cordHandleUpdate = qelem_new(this, run_cord_handle_update);
    content = new PatcherContentComponent(this);
    world = new PatcherWorldComponent();
    for (int i = 0; i < LayerCount; i++) {
        layers[i] = new PatcherLayerComponent(this);
        layers[i]->setInterceptsMouseClicks(false, true);
    }
    world->setInterceptsMouseClicks(false, true);
    layers[Cords]->setInterceptsMouseClicks(false, false);
    layers[Presentation]->setInterceptsMouseClicks(false, false);
    zoomController = std::make_unique<ZoomController>(this, world);
    content->addAndMakeVisible(world);
    for (auto *l : layers)
        world->addAndMakeVisible(l);
    viewport = new PatcherViewport(this);
    addAndMakeVisible(viewport);
    viewport->setViewedComponent(content, true);
    world->setBounds(-ZoomController::kWorldOrigin, -ZoomController::kWorldOrigin, ZoomController::kWorldSize,
                     ZoomController::kWorldSize);
    for (auto *l : layers)
        l->setBounds(0, 0, world->getWidth(), world->getHeight());
    // The cord decoration layer shows in patching mode only, the presentation layer in presentation.
    const bool presentation = view && patcherview_get_presentation(view);
    layers[CordDecoration]->setVisible(!presentation);
    layers[Presentation]->setVisible(presentation);
    // A press on empty canvas finds the patcher.
    jmouse_setobjectforcomponent(this, patcher);
    // The canvas's own listeners (the signal probe among them).
    canvas_add_standard_listeners(this);
}

PatcherComponent::~PatcherComponent()
{
    // The overlays are children of the layers and the canvas: they go before them.
    paletteTarget.reset();
    disableScreen.reset();
    currentCordHandle = nullptr;
    boxesInMotion.clear();
    // A handle gesture cut short by the view going: its transaction is not left open on the
    // patcher's controller (every later edit would nest in it).
    if (transactionOpen && patcher) {
        transactionOpen = false;
        jpatchercontroller_endtransaction(getController());
    }
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)->freeingPatcherComponent(this);
    listeners.clear();
    BoxComponent::hideCaption(); // the one box caption goes with any canvas
    // The selections go with the views they hold, quietly: the view is being freed, and nobody
    // is told that its selection changed.
    freeingViews = true;
    boxSelection.reset();
    lineSelection.reset();
    editedBox = nullptr;
    // Cord views take their badges, animations and bubbles with them. They leave their layer from
    // the end of its list first (a deletion inside the layer would look for each from the start).
    PatcherLayerComponent *cordLayer = layers[Cords];
    for (int i = cordLayer->getNumChildComponents(); --i >= 0;)
        if (dynamic_cast<PatchlineComponent *>(cordLayer->getChildComponent(i)))
            cordLayer->removeChildComponent(i);
    for (size_t i = lineViews.size(); i-- > 0;)
        delete lineViews[i];
    lineViews.clear();
    lineTable.clear();
    for (Layer l : {Overlay, CordDecoration, Presentation}) {
        delete layers[l];
        layers[l] = nullptr;
    }
    // A component deleted inside its parent is looked for in the parent's list from the start, so
    // deleting thousands of box views one by one took time growing with the square of their number.
    // Box views leave their layers first, from the end of each list; only those holding a
    // component of their own or the keyboard focus (whose leaving the toolkit tells them) are
    // left for their deletion to take out.
    for (Layer l : {BackgroundBoxes, ForegroundBoxes}) {
        PatcherLayerComponent *layer = layers[l];
        for (int i = layer->getNumChildComponents(); --i >= 0;) {
            juce::Component *child = layer->getChildComponent(i);
            if (dynamic_cast<BoxComponent *>(child) && child->getNumChildComponents() == 0
                && !child->hasKeyboardFocus(true))
                layer->removeChildComponent(i);
        }
    }
    freeingViews = true;
    for (size_t i = boxViews.size(); i-- > 0;) {
        if (i >= 4)
            __builtin_prefetch(boxViews[i - 4]->getObject()); // its header: the messages it answers
        delete boxViews[i];
    }
    boxViews.clear();
    viewedBoxes.clear();
    stillBoxesGeneration++;
    knownMethods.clear();
    freeingViews = false;
    boxTable.clear();
    jmouse_setobjectforcomponent(this, nullptr);
    // The viewport deletes the content, which deletes the world and the remaining layers.
    deleteAllChildren();
    if (boundsUpdate)
        qelem_free(boundsUpdate);
    if (cordHandleUpdate)
        qelem_free(cordHandleUpdate);
}

PatcherComponent *PatcherComponent::getTopLevelPatcherComponent()
{
    PatcherComponent *top = this;
    for (juce::Component *c = getParentComponent(); c; c = c->getParentComponent())
        if (auto *pc = dynamic_cast<PatcherComponent *>(c))
            top = pc;
    return top;
}

BoxComponent *PatcherComponent::boxComponentFromBox(t_object *box) const
{
    auto it = boxTable.find(box);
    return it == boxTable.end() ? nullptr : it->second;
}

// The view's `locked` and `presentation` are plain attributes of its record: read there, without
// the attribute look-ups (asked several times for every box view made).
bool PatcherComponent::getLocked() const { return !view || reinterpret_cast<t_patcherview *>(view)->locked != 0; }

bool PatcherComponent::getPresentation() const
{
    return view && reinterpret_cast<t_patcherview *>(view)->presentation != 0;
}

t_noxerr PatcherComponent::getBoxRect(t_object *box, t_rect *r) const
{
    if (!view)
        return jbox_get_rect_for_view(box, view, r);
    return jbox_get_rect_direct(box, getPresentation() ? 1 : 0, r);
}

bool PatcherComponent::isHiddenForView(t_object *box) const
{
    if (!box || !view)
        return false;
    const t_jbox *b = as_box(box);
    return b->b_hidden || (reinterpret_cast<t_patcherview *>(view)->presentation && !b->b_presentation);
}

bool PatcherComponent::getUnlockedInteraction() const
{
    return view && object_attr_getlong(view, gensym("unlockedinteraction")) != 0;
}

// ---- coordinates ----

void PatcherComponent::screenToWorld(int sx, int sy, int &wx, int &wy) const
{
    const auto p = layers[ForegroundBoxes]->getLocalPoint(nullptr, juce::Point<int>(sx, sy));
    wx = p.x;
    wy = p.y;
}

void PatcherComponent::worldToScreen(int wx, int wy, int &sx, int &sy) const
{
    const auto p = layers[ForegroundBoxes]->localPointToGlobal(juce::Point<int>(wx, wy));
    sx = p.x;
    sy = p.y;
}

void PatcherComponent::screenToCanvas(int sx, int sy, double &cx, double &cy) const
{
    int wx = 0, wy = 0;
    screenToWorld(sx, sy, wx, wy);
    worldToCanvas(wx, wy, cx, cy);
}

void PatcherComponent::canvasToScreen(double cx, double cy, int &sx, int &sy) const
{
    int wx = 0, wy = 0;
    canvasToWorld(cx, cy, wx, wy);
    worldToScreen(wx, wy, sx, sy);
}

t_rect PatcherComponent::getVisibleCanvasRect() const
{
    const juce::Rectangle<int> area = viewport->getViewArea();
    double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
    componentPositionToCanvas(content, area.getX(), area.getY(), x0, y0);
    componentPositionToCanvas(content, area.getRight(), area.getBottom(), x1, y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

t_rect PatcherComponent::getViewSpan() const
{
    double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
    componentPositionToCanvas(content, 0, 0, x0, y0);
    componentPositionToCanvas(content, content->getWidth(), content->getHeight(), x1, y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---- bounds, scrolling and zoom ----

void PatcherComponent::scheduleUpdateBounds()
{
    // While the view is made, once at its end (the request runs later on the main thread anyway).
    if (constructionDepth > 0)
        boundsUpdatePending = true;
    else if (boundsUpdate)
        qelem_set(boundsUpdate);
}

void PatcherComponent::doUpdateBounds()
{
    // A handle gesture recomputes once at its end.
    if (boundsUpdatesSuspended)
        return;
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    const int vw = viewport->getMaximumVisibleWidth(), vh = viewport->getMaximumVisibleHeight();
    double visl = 0., vist = 0., visr = 0., visb = 0.;
    componentPositionToCanvas(content, vx, vy, visl, vist);
    componentPositionToCanvas(content, vx + vw, vy + vh, visr, visb);

    const t_rect span = boxSpan();
    const double W = getWidth(), H = getHeight();
    double left = std::min(0., span.x), top = std::min(0., span.y);
    double right = std::max(W, span.x + span.width), bottom = std::max(H, span.y + span.height);
    if (view) {
        auto *pv = reinterpret_cast<t_patcherview *>(view);
        const double *a = pv->minimumviewspan;
        left = std::min(a[0], left);
        top = std::min(a[1], top);
        right = std::max(a[0] + a[2], right);
        bottom = std::max(a[1] + a[3], bottom);
    }
    right = std::max(right, visr);
    bottom = std::max(bottom, visb);

    if (getZoomFactor() <= 1.) {
        const double T = viewport->getScrollBarThickness();
        const double Vw = viewport->getWidth(), Vh = viewport->getHeight();
        const double spanW = std::nearbyint(span.x + span.width) - std::nearbyint(std::min(0., span.x));
        const double spanH = std::nearbyint(span.y + span.height) - std::nearbyint(std::min(0., span.y));
        const bool hEnabled = viewport->isHorizontalScrollBarShown();
        const bool vEnabled = viewport->isVerticalScrollBarShown();
        bool hBar = false, vBar = false;
        if (right - left > Vw && hEnabled) {
            hBar = true;
            if (spanH > Vh - T && vEnabled) {
                bottom += T;
                vBar = true;
            }
        } else if (bottom - top > Vh && vEnabled) {
            vBar = true;
            if (spanW > Vw - T && hEnabled) {
                right += T;
                hBar = true;
            }
        }
        // The toolkit's scroll bars take room beside the content (no overlaying bars).
        if (hBar && !vBar)
            bottom -= T;
        else if (vBar && !hBar)
            right -= T;
    }

    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    canvasToWorld(left, top, X0, Y0);
    canvasToWorld(std::max(span.x + span.width, right), std::max(span.y + span.height, bottom), X1, Y1);
    const int cw = std::max(0, X1 - X0), ch = std::max(0, Y1 - Y0);
    if (content->getWidth() != cw || content->getHeight() != ch)
        content->setBounds(0, 0, cw, ch);
    world->setTopLeftPosition(-X0, -Y0);

    int px = 0, py = 0;
    canvasToComponentPosition(content, visl, vist, px, py);
    viewport->setViewPosition(px, py);
    viewport->constrainVisibleArea();
    // Done now: a request waiting in the queue would only repeat it.
    boundsUpdatePending = false;
    if (boundsUpdate)
        qelem_unset(boundsUpdate);
}

t_rect PatcherComponent::boxSpan()
{
    // The span read last serves as long as no change has been heard since (the bounds rule runs
    // for every resize, zoom and scroll into view, with the boxes as they were).
    if (spanKnown && spanAt == modelChanges && spanPresentation == getPresentation())
        return heldSpan;
    t_rect span = {0., 0., 0., 0.};
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    // Without cords to take (none, or a presentation, which leaves them out) the span is the
    // rectangles of the boxes the view shows, as the model works it out, from the rectangles
    // held for the box views.
    const bool boxesOnly = getPresentation() || !p || !p->p_lines || linklist_getsize(p->p_lines) == 0;
    if (constructionDepth > 0 && view && boxesOnly && readHeldBoxes()) {
        double l = 1e10, t = 1e10, r = -1e10, b = -1e10;
        bool any = false;
        for (const HeldBox &h : heldBoxes) {
            if (!h.hasRect || !h.spanned)
                continue;
            l = std::min(l, h.rect.x);
            t = std::min(t, h.rect.y);
            r = std::max(r, h.rect.x + h.rect.width);
            b = std::max(b, h.rect.y + h.rect.height);
            any = true;
        }
        if (any)
            span = {l, t, r - l, b - t};
    } else if (!(view && boxesOnly && viewedBoxesSpan(span))) {
        jpatcher_boxspan(p, view, 0, nullptr, &span);
    }
    heldSpan = span;
    spanKnown = true;
    spanAt = modelChanges;
    spanPresentation = getPresentation();
    return span;
}

bool PatcherComponent::viewedBoxesSpan(t_rect &span) const
{
    // The box views stand for the patcher's boxes when there is one for each (a view is made as
    // its box comes and removed as it goes). Their boxes are held in an array: the records of the
    // boxes ahead are asked for while the current one is read, where the patcher's linked list
    // could only be followed one box at a time, each waiting for memory.
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    const size_t count = viewedBoxes.size();
    if (!p || !p->p_boxes || static_cast<t_atom_long>(count) != linklist_getsize(p->p_boxes))
        return false;
    const bool locked = getLocked(), presentation = getPresentation();
    double l = 1e10, t = 1e10, r = -1e10, b = -1e10;
    bool any = false;
    for (size_t i = 0; i < count; i++) {
        if (i + 16 < count) {
            // Only the lines read here: the processor keeps few requests in flight.
            const t_jbox *far = as_box(viewedBoxes[i + 16]);
            __builtin_prefetch(far);
            __builtin_prefetch(&far->b_presentation_rect);
            __builtin_prefetch(&far->b_hidden);
        }
        if (i + 8 < count) {
            const t_jbox *ahead = as_box(viewedBoxes[i + 8]);
            if (ahead && ahead->b_obex) {
                __builtin_prefetch(ahead->b_obex);
                if (ahead->b_obex->extension)
                    __builtin_prefetch(ahead->b_obex->extension);
            }
        }
        t_object *box = viewedBoxes[i];
        const t_jbox *bx = as_box(box);
        if ((bx->b_hidden && locked) || (presentation && !bx->b_presentation))
            continue;
        t_rect rc = {0., 0., 0., 0.};
        if (jbox_get_rect_direct(box, presentation ? 1 : 0, &rc) != NOX_ERR_NONE)
            continue;
        l = std::min(l, rc.x);
        t = std::min(t, rc.y);
        r = std::max(r, rc.x + rc.width);
        b = std::max(b, rc.y + rc.height);
        any = true;
    }
    span = any ? t_rect{l, t, r - l, b - t} : t_rect{0., 0., 0., 0.};
    return true;
}

bool PatcherComponent::readHeldBoxes()
{
    if (constructionDepth <= 0)
        return false;
    if (boxesKnown && boxesAt == modelChanges)
        return true;
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    const t_atom_long n = p && p->p_boxes ? linklist_getsize(p->p_boxes) : 0;
    std::vector<void *> list(static_cast<size_t>(std::max<t_atom_long>(n, 0)));
    if (n > 0)
        list.resize(static_cast<size_t>(linklist_makearray(p->p_boxes, list.data(), n)));
    heldBoxes.clear();
    heldBoxes.reserve(list.size());
    // What the span and the box views' order need of each box, read while it is at hand (the
    // boxes lie apart in memory: each pass over them costs more than what it reads).
    // The records of the boxes ahead are asked for in steps (the box, then its attribute table
    // whose address the box holds, then that table's record), each once the step before is in.
    const bool locked = getLocked(), presentation = getPresentation();
    const size_t count = list.size();
    auto ahead = [&](size_t i) { return static_cast<const t_jbox *>(list[i]); };
    for (size_t i = 0; i < count; i++) {
        if (i + 16 < count)
            prefetch_box(ahead(i + 16));
        if (i + 8 < count && ahead(i + 8)->b_obex)
            __builtin_prefetch(ahead(i + 8)->b_obex);
        if (i + 4 < count && ahead(i + 4)->b_obex && ahead(i + 4)->b_obex->extension)
            __builtin_prefetch(ahead(i + 4)->b_obex->extension);
        auto *b = static_cast<t_jbox *>(list[i]);
        HeldBox h = {b, {0., 0., 0., 0.}, false, !((b->b_hidden && locked) || (presentation && !b->b_presentation)),
                     b->b_background != 0};
        h.hasRect = getBoxRect(&b->b_ob, &h.rect) == NOX_ERR_NONE;
        heldBoxes.push_back(h);
    }
    boxesKnown = true;
    boxesAt = modelChanges;
    return true;
}

void PatcherComponent::beginConstruction() { constructionDepth++; }

void PatcherComponent::endConstruction()
{
    if (constructionDepth > 0 && --constructionDepth == 0) {
        spanKnown = populated = boxesKnown = false;
        heldBoxes.clear();
        heldBoxes.shrink_to_fit();
        if (!freeingViews)
            knownMethods.clear();
        if (boundsUpdatePending) {
            boundsUpdatePending = false;
            scheduleUpdateBounds();
        }
    }
}

method PatcherComponent::getBoxMethod(t_object *box, t_symbol *selector)
{
    if ((constructionDepth <= 0 && !freeingViews) || !box || box->o_magic != OB_MAGIC || !box->o_messlist)
        return zgetfn(box, selector);
    t_noxclass *c = NOX_MESSLIST_CLASS(box->o_messlist);
    for (const KnownMethod &k : knownMethods)
        if (k.cls == c && k.selector == selector)
            return k.fn;
    const method fn = zgetfn(box, selector);
    knownMethods.push_back({c, selector, fn});
    return fn;
}

void PatcherComponent::scrollViewportTo(const t_pt *point, bool animate)
{
    if (!point || !viewport)
        return;
    int x = 0, y = 0;
    canvasToComponentPosition(content, point->x, point->y, x, y);
    viewport->setViewPosition(x, y, animate ? static_cast<int>(s_scrollanimatetime) : 0);
    viewport->constrainVisibleArea();
}

void PatcherComponent::scrollViewportToShow(const t_rect *r, bool animate)
{
    if (!viewport || !r)
        return;
    doUpdateBounds();
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    double vl = 0., vt = 0., vr = 0., vb = 0.;
    componentPositionToCanvas(content, vx, vy, vl, vt);
    componentPositionToCanvas(content, vx + viewport->getMaximumVisibleWidth(),
                              vy + viewport->getMaximumVisibleHeight(), vr, vb);
    // The near edge when the rectangle starts before the view, the far edge when it ends after.
    auto place = [](double start, double size, double lo, double hi) {
        if (start < lo)
            return start;
        if (start + size > hi)
            return start + size - (hi - lo);
        return lo;
    };
    const double nl = place(r->x, r->width, vl, vr), nt = place(r->y, r->height, vt, vb);
    int px = 0, py = 0;
    canvasToComponentPosition(content, nl, nt, px, py);
    if (px != vx || py != vy)
        viewport->setViewPosition(px, py, animate ? static_cast<int>(s_scrollanimatetime) : 0);
    viewport->constrainVisibleArea();
}

void PatcherComponent::scrollSelectedObjectsIntoView(bool animate)
{
    t_rect span = {0., 0., 0., 0.};
    if (selectedBoxSpan(span))
        scrollViewportToShow(&span, animate);
}

bool PatcherComponent::selectedBoxSpan(t_rect &span) const
{
    const long n = boxSelection->getNumSelected();
    if (n <= 0)
        return false;
    std::vector<t_atom> boxes(static_cast<size_t>(n));
    long count = n;
    t_atom *atoms = boxes.data();
    if (boxSelection->getSelectedObjects(&count, &atoms, 0, 0) != 0)
        return false;
    span = {0., 0., 0., 0.};
    jpatcher_boxspan(reinterpret_cast<t_jpatcher *>(patcher), view, n, atoms, &span);
    return true;
}

void PatcherComponent::ZoomTo(double factor)
{
    double z = factor;
    if (!ZoomController::limitZoom(z))
        return;
    if (z > 0.99 && z < 1.01)
        z = 1.;
    const double current = getZoomFactor();
    if (current > z - 0.001 && current < z + 0.001)
        return;
    // The centre to keep: the selected boxes' span, else the middle of the view.
    double cx = 0., cy = 0.;
    t_rect span = {0., 0., 0., 0.};
    if (selectedBoxSpan(span)) {
        cx = span.x + span.width * 0.5;
        cy = span.y + span.height * 0.5;
    } else {
        const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
        const int w = viewport->getMaximumVisibleWidth(), h = viewport->getMaximumVisibleHeight();
        componentPositionToCanvas(content, static_cast<int>(std::nearbyint(vx + w * 0.5)),
                                  static_cast<int>(std::nearbyint(vy + h * 0.5)), cx, cy);
    }
    // No box's rectangle changes with the zoom: box views lay themselves out from the rectangle
    // they read last, when nothing was heard since.
    zooming = true;
    zoomLeft = current;
    zoomGeneration++;
    zoomLayersDropped = 0;
    zoomController->ZoomTo(z);
    zooming = false;
    viewport->setViewPosition(0, 0);
    doUpdateBounds();
    int px = 0, py = 0;
    canvasToComponentPosition(content, cx, cy, px, py);
    const int w = viewport->getMaximumVisibleWidth(), h = viewport->getMaximumVisibleHeight();
    viewport->setViewPosition(static_cast<int>(std::nearbyint(px - 0.5 * w)),
                              static_cast<int>(std::nearbyint(py - 0.5 * h)));
    viewport->constrainVisibleArea();
    // Box views laid out by the zoom put their layers aside then; any other does now.
    if (zoomLayersDropped != boxViews.size())
        for (BoxComponent *bc : boxViews)
            bc->zoomChanged();
    repaintCanvas();
}

TingeComponent *PatcherComponent::tinge(const t_rect *r, bool scrollToShow, bool animate, bool keep)
{
    if (!r)
        return nullptr;
    if (scrollToShow && viewport && viewport->isHorizontalScrollBarShown() && viewport->isVerticalScrollBarShown())
        scrollViewportToShow(r, animate);
    if (!keep) {
        delete currentTinge; // its destructor clears currentTinge
        currentTinge = nullptr;
    }
    auto *t = new TingeComponent(r, this);
    if (!keep)
        currentTinge = t;
    t->show(keep);
    return t;
}

void PatcherComponent::handleDragAutoScroll(const juce::MouseEvent &e)
{
    if (!viewport)
        return;
    const juce::Point<int> pos = e.getEventRelativeTo(viewport).getPosition();
    const int w = viewport->getMaximumVisibleWidth(), h = viewport->getMaximumVisibleHeight();
    if (pos.x > 0 && pos.x < w && pos.y > 0 && pos.y < h)
        return;
    juce::Component::beginDragAutoRepeat(50);
    // A fifth of the overshoot, at most 100 pixels in either direction.
    auto step = [](int p, int size) {
        const int over = p < 0 ? p : (p > size ? p - size : 0);
        return std::clamp(over / 5, -100, 100);
    };
    const int maxX = std::max(0, content->getWidth() - w), maxY = std::max(0, content->getHeight() - h);
    const int nx = std::clamp(viewport->getViewPositionX() + step(pos.x, w), 0, maxX);
    const int ny = std::clamp(viewport->getViewPositionY() + step(pos.y, h), 0, maxY);
    viewport->setViewPosition(nx, ny);
}

juce::Image PatcherComponent::createPatcherSnapshot(const t_rect *r)
{
    // No selection marks in the picture: both selections are emptied meanwhile and then made
    // again in the same order, each item checked to be still there.
    const juce::Array<SelectableComponent *> boxes = boxSelection->getItemArray();
    const juce::Array<SelectableComponent *> lines = lineSelection->getItemArray();
    boxSelection->deselectAll();
    lineSelection->deselectAll();
    juce::Rectangle<int> area = content->getLocalBounds();
    if (r && r->width > 0. && r->height > 0.) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        canvasToComponentPosition(content, r->x, r->y, x0, y0);
        canvasToComponentPosition(content, r->x + r->width, r->y + r->height, x1, y1);
        area = juce::Rectangle<int>(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    area = area.getIntersection(content->getLocalBounds());
    snapshotInProgress = true;
    juce::Image picture;
    if (!area.isEmpty())
        picture = content->createComponentSnapshot(area, true, 1.f);
    snapshotInProgress = false;
    for (SelectableComponent *s : boxes)
        if (std::find(boxViews.begin(), boxViews.end(), dynamic_cast<BoxComponent *>(s)) != boxViews.end())
            boxSelection->addToSelection(s);
    for (SelectableComponent *s : lines)
        if (std::find(lineViews.begin(), lineViews.end(), dynamic_cast<PatchlineComponent *>(s)) != lineViews.end())
            lineSelection->addToSelection(s);
    return picture;
}

// ---- box views ----

void PatcherComponent::boxnotify_newobject(t_object *box)
{
    if (!box || boxComponentFromBox(box))
        return;
    newBoxComponent(box, neighbourInOrder(as_box(box), jbox_get_nextobject));
    boxSelection->deselectAll();
    lineSelection->deselectAll();
}

t_jbox *PatcherComponent::neighbourInOrder(t_jbox *box, const NextBox &nextOf)
{
    t_jbox *next = nextOf(box);
    if (!next || (box->b_background && !next->b_background))
        return nullptr;
    if (!box->b_background)
        while (next && next->b_background)
            next = nextOf(next);
    return next;
}

void PatcherComponent::populate()
{
    // The order read once: asking the patcher for each box's next box walks its list every time.
    // While the view is made, the boxes and their rectangles read for the span serve.
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    std::vector<void *> list;
    const bool held = readHeldBoxes();
    if (held) {
        list.reserve(heldBoxes.size());
        for (const HeldBox &h : heldBoxes)
            list.push_back(h.box);
    } else {
        const t_atom_long n = p && p->p_boxes ? linklist_getsize(p->p_boxes) : 0;
        if (n > 0) {
            list.resize(static_cast<size_t>(n));
            list.resize(static_cast<size_t>(linklist_makearray(p->p_boxes, list.data(), n)));
        }
    }
    if (list.empty())
        return;
    const size_t count = list.size();
    auto at = [&list](size_t i) { return static_cast<t_jbox *>(list[i]); };
    // Every box's neighbour in one pass from the end: the next box for a background box followed
    // by one, the next foreground box for a foreground box (walking to it from each box took time
    // growing with the square of the number of background boxes after it). Views are made in the
    // order, so a neighbour can have a view only when the canvas had views before.
    std::vector<t_jbox *> neighbours(count, nullptr);
    t_jbox *nextForeground = nullptr;
    auto background = [&](size_t i) { return held ? heldBoxes[i].background : at(i)->b_background != 0; };
    for (size_t i = boxViews.empty() ? 0 : count; i-- > 0;) {
        if (background(i))
            neighbours[i] = i + 1 < count && background(i + 1) ? at(i + 1) : nullptr;
        else
            neighbours[i] = nextForeground;
        if (!background(i))
            nextForeground = at(i);
    }
    const unsigned long readAt = held ? boxesAt : modelChanges;
    const bool hadViews = !boxViews.empty();
    boxViews.reserve(boxViews.size() + count);
    viewedBoxes.reserve(viewedBoxes.size() + count);
    boxTable.reserve(boxTable.size() + count);
    // After a change heard while making the views, the neighbours are found by walking the order
    // read at the start, with the boxes' layers as they are then.
    size_t cursor = 0;
    const NextBox next = [&](t_jbox *b) -> t_jbox * {
        for (size_t i = cursor; i < count; i++)
            if (at(i) == b)
                return i + 1 < count ? at(i + 1) : nullptr;
        for (size_t i = 0; i < cursor && i < count; i++)
            if (at(i) == b)
                return i + 1 < count ? at(i + 1) : nullptr;
        return nullptr;
    };
    for (size_t i = 0; i < count; i++) {
        t_jbox *b = at(i);
        if (i + 4 < count)
            prefetch_box(at(i + 4));
        // Only a view made before, or while a change was heard, can already be there.
        if ((hadViews || modelChanges != readAt) && boxComponentFromBox(&b->b_ob))
            continue;
        cursor = i;
        const bool unchanged = modelChanges == readAt;
        const t_rect rect = held && unchanged ? heldBoxes[i].rect : t_rect{0., 0., 0., 0.};
        newBoxComponent(&b->b_ob, unchanged ? neighbours[i] : neighbourInOrder(b, next),
                        held && unchanged ? &rect : nullptr);
    }
    populated = constructionDepth > 0 && modelChanges == readAt;
    populatedAt = readAt;
}

void PatcherComponent::newBoxComponent(t_object *box, t_jbox *neighbour, const t_rect *rect)
{
    if (boxViews.empty())
        repaint();
    const unsigned long before = modelChanges;
    auto *bc = new BoxComponent(this, box);
    boxTable[box] = bc;
    boxViews.push_back(bc);
    viewedBoxes.push_back(box);
    stillBoxesGeneration++;
    // The box view's construction asked the box its `canhilite`; asked again only when the box
    // changed since (its answer to being told the view is locked).
    if (modelChanges != before)
        bc->notify_canhilite(getLocked());
    placeBoxComponent(bc, box, neighbour);
    scheduleUpdateBounds();
    applyIgnoreClick(bc, box);
    applyHidden(bc, box);
    scheduleUpdateBounds();
    bc->notify_presentation();
    // The rectangle given was read before any change heard since.
    if (rect && modelChanges == before)
        bc->updateComponentBounds(*rect);
    else
        bc->updateComponentBounds();
    if (view && getBoxMethod(box, _sym_newpatcherview))
        object_method(box, _sym_newpatcherview, view);
    scheduleUpdateBounds();
}

void PatcherComponent::placeBoxComponent(BoxComponent *bc, t_object *box, t_jbox *neighbourBox)
{
    const bool hidden = isHiddenForView(box);
    const bool background = as_box(box)->b_background != 0;
    PatcherLayerComponent *target = layers[background ? BackgroundBoxes : ForegroundBoxes];
    BoxComponent *neighbour = neighbourBox ? boxComponentFromBox(&neighbourBox->b_ob) : nullptr;
    if (bc->getParentComponent() != target) {
        bc->setVisible(false);
        target->addChildComponent(bc);
    }
    if (neighbour && neighbour->getParentComponent() == target)
        bc->toBehind(neighbour);
    else
        bc->toFront(false);
    bc->setVisible(!hidden);
}

void PatcherComponent::boxnotify_zorder(t_object *box)
{
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc)
        return;
    placeBoxComponent(bc, box, neighbourInOrder(as_box(box), jbox_get_nextobject));
    // A box view moved into a layer that is not shown leaves the selection.
    if (bc->getParentComponent() && !bc->getParentComponent()->isVisible())
        boxSelection->deselect(bc);
}

void PatcherComponent::boxnotify_background(t_object *box)
{
    boxnotify_zorder(box);
    scheduleUpdateBounds();
}

void PatcherComponent::boxnotify_hidden(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        applyHidden(bc, box);
    scheduleUpdateBounds();
}

void PatcherComponent::applyHidden(BoxComponent *bc, t_object *box)
{
    const bool show = !isHiddenForView(box);
    if (show != bc->isVisible()) {
        bc->setVisible(show);
        if (show)
            bc->repaint();
    }
}

void PatcherComponent::boxnotify_ignoreclick(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box); bc && getLocked())
        applyIgnoreClick(bc, box);
}

void PatcherComponent::applyIgnoreClick(BoxComponent *bc, t_object *box)
{
    // A locked view takes no clicks at all on a box that ignores them (`ignoreclick` read from the
    // box record, as the model's hit test reads it).
    const bool takes = !(getLocked() && as_box(box)->b_ignoreclick);
    bc->setInterceptsMouseClicks(takes, takes);
}

void PatcherComponent::boxGeometryChanged(t_object *box)
{
    if (std::none_of(boxesInMotion.begin(), boxesInMotion.end(),
                     [box](BoxComponent *bc) { return bc->getObject() == box; }))
        stillBoxesGeneration++;
}

void PatcherComponent::boxnotify_rect(t_object *box)
{
    boxGeometryChanged(box);
    if (BoxComponent *bc = boxComponentFromBox(box); bc && !deferredToMotionStep(bc, false))
        bc->notify_rect();
    scheduleUpdateBounds();
}

void PatcherComponent::boxnotify_presentation_rect(t_object *box)
{
    boxGeometryChanged(box);
    if (BoxComponent *bc = boxComponentFromBox(box); bc && !deferredToMotionStep(bc, true))
        bc->notify_presentation_rect();
    scheduleUpdateBounds();
}

void PatcherComponent::boxnotify_presentation(t_object *box)
{
    boxGeometryChanged(box);
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc)
        return;
    bc->notify_presentation();
    if (!bc->isVisible())
        boxSelection->deselect(bc);
}

void PatcherComponent::boxnotify_canhilite(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->notify_canhilite(getLocked());
}

void PatcherComponent::boxnotify_redraw(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->repaintCanvasInset(0.);
}

void PatcherComponent::boxnotify_redrawcontents(t_object *box)
{
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc)
        return;
    t_jboxdrawparams params = {};
    params.d_bordersize = 0.f;
    jbox_getdrawparams(as_box(box), view, &params);
    const double border = params.d_bordersize > 0.f ? params.d_bordersize : 0.;
    bc->repaintCanvasInset(border);
}

void PatcherComponent::boxnotify_color(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->repaint();
}

void PatcherComponent::boxnotify_annotation(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        bc->invalidateFrame();
        bc->repaint();
    }
}

void PatcherComponent::boxnotify_showcaption(t_object *box)
{
    BoxComponent *bc = boxComponentFromBox(box);
    method m = bc ? getBoxMethod(box, gensym("getcaptioninfo")) : nullptr;
    if (!m)
        return;
    using CaptionFn = void *(*)(t_object *, char *, long, long *, long *, long *, long *);
    char text[128] = "";
    long x = 0, y = 0, width = 0, height = 0;
    reinterpret_cast<CaptionFn>(m)(box, text, static_cast<long>(sizeof text), &x, &y, &width, &height);
    text[sizeof text - 1] = 0; // the class may have filled the whole buffer
    bc->showCaption(text, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

void PatcherComponent::boxnotify_hidecaption(t_object *box)
{
    if (boxComponentFromBox(box))
        BoxComponent::hideCaption();
}

void PatcherComponent::boxnotify_inletoutlet(t_object *box)
{
    // The next paint of the box draws the new inlets and outlets; nothing is repainted now.
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->invalidateFrame();
}

void PatcherComponent::boxnotify_outline(t_object *box)
{
    if (box)
        jbox_redraw(as_box(box));
}

void PatcherComponent::boxnotify_opaque(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->setOpaque(object_attr_getlong(box, gensym("opaque")) != 0);
}

void PatcherComponent::boxnotify_useimagebuffer(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->setUseImageBuffer(object_attr_getlong(box, gensym("useimagebuffer")) != 0);
}

void PatcherComponent::boxnotify_grabfocus(t_object *box)
{
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc)
        return;
    juce::Component *target = bc->getContainedComponent();
    if (!target)
        target = bc;
    // Focus already inside the target (on it or a child of it) stays where it is.
    if (!target->hasKeyboardFocus(true))
        target->grabKeyboardFocus();
}

void PatcherComponent::boxnotify_editonclick(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->notify_editonclick();
}

void PatcherComponent::boxnotify_textmargins(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->notify_textmargins();
}

void PatcherComponent::boxnotify_textsettings(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->notify_textsettings();
}

// ---- cord views ----

PatchlineComponent *PatcherComponent::patchlineComponentFromLine(t_object *cord) const
{
    auto it = lineTable.find(cord);
    return it == lineTable.end() ? nullptr : it->second;
}

void PatcherComponent::linenotify_newobject(t_object *cord)
{
    if (!cord || patchlineComponentFromLine(cord)) {
        scheduleUpdateBounds();
        return;
    }
    auto *lc = new PatchlineComponent(this, cord);
    lineTable[cord] = lc;
    lineViews.push_back(lc);
    // Stacked in the order made: each new view in front of the ones before.
    layers[Cords]->addChildComponent(lc);
    lc->updateComponentBounds();
    lc->setVisible(!getPresentation() && !reinterpret_cast<t_jpatchline *>(cord)->hidden);
    scheduleUpdateBounds();
}

void PatcherComponent::populateLines()
{
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    if (!p || !p->p_lines)
        return;
    const t_atom_long n = linklist_getsize(p->p_lines);
    if (n <= 0)
        return;
    std::vector<void *> list(static_cast<size_t>(n));
    list.resize(static_cast<size_t>(linklist_makearray(p->p_lines, list.data(), n)));
    lineViews.reserve(lineViews.size() + list.size());
    for (void *c : list)
        linenotify_newobject(static_cast<t_object *>(c));
}

void PatcherComponent::linenotify_free(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord)) {
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
            (*it)->freeingLine(this, lc);
        forgetInputComponent(lc);
        // A picture of the view fades out over the box fade time; the view itself goes at once. A
        // cord already given back (freed on another thread before its row reached the main
        // thread) cannot be painted for the picture.
        if (s_boxfadetime > 0 && lc->isShowing() && !jpatcher_notifyobjectgone(cord))
            fadeOut(lc, getBoxFadeTime());
        lineSelection->deselect(lc);
        releasePatchlineHandleComponentLine(lc);
        lineTable.erase(cord);
        lineViews.erase(std::remove(lineViews.begin(), lineViews.end(), lc), lineViews.end());
        delete lc;
    }
    scheduleUpdateBounds();
}

void PatcherComponent::linenotify_linechanged(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord)) {
        lc->notify_linechanged();
        if (lineSelection->isSelected(lc))
            scheduleCordHandleUpdate();
    }
    scheduleUpdateBounds();
}

void PatcherComponent::linenotify_hidden(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord)) {
        const bool show = !getPresentation() && !reinterpret_cast<t_jpatchline *>(cord)->hidden;
        if (show) {
            lc->updateComponentBounds();
            lc->setVisible(true);
        } else {
            lc->setVisible(false);
            lineSelection->deselect(lc);
        }
        // The badge draws nothing on a hidden cord.
        lc->updateBadge();
    }
    scheduleUpdateBounds();
}

void PatcherComponent::linenotify_color(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord))
        lc->repaint();
}

void PatcherComponent::linenotify_wiretap(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord))
        lc->updateBadge();
}

void PatcherComponent::linenotify_pulsate(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord))
        lc->updatePulsation();
}

void PatcherComponent::linenotify_watchpoint_gotmessage(t_object *cord)
{
    if (PatchlineComponent *lc = patchlineComponentFromLine(cord))
        lc->watchpointGotMessage();
}

void PatcherComponent::patchernotify_bglocked()
{
    // The layer itself takes no clicks; the background boxes in it do (every view is locked).
    layers[BackgroundBoxes]->setInterceptsMouseClicks(false, true);
}

void PatcherComponent::boxnotify_free(t_object *box, bool gone)
{
    auto it = boxTable.find(box);
    if (it == boxTable.end()) {
        scheduleUpdateBounds();
        return;
    }
    BoxComponent *bc = it->second;
    // The box view fades out over the box fade time (a picture of it, taken now while the box can
    // still be read; the view itself goes at once). A box already gone cannot be painted.
    if (!gone && s_boxfadetime > 0 && bc->isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut(bc, static_cast<int>(s_boxfadetime));
    removeBoxComponent(bc, gone);
    scheduleUpdateBounds();
    if (boxViews.empty())
        repaintCanvas();
}

void PatcherComponent::removeBoxComponent(BoxComponent *bc, bool gone)
{
    if (gone)
        bc->forgetBox();
    forgetInputComponent(bc);
    if (editedBox == bc)
        setEditedBox(nullptr);
    boxSelection->deselect(bc);
    boxesInMotion.erase(std::remove(boxesInMotion.begin(), boxesInMotion.end(), bc), boxesInMotion.end());
    motionStepNotices.erase(std::remove_if(motionStepNotices.begin(), motionStepNotices.end(),
                                           [bc](const auto &n) { return n.first == bc; }),
                            motionStepNotices.end());
    boxTable.erase(bc->getObject());
    for (size_t i = boxViews.size(); i-- > 0;) {
        if (boxViews[i] == bc) {
            boxViews.erase(boxViews.begin() + static_cast<std::ptrdiff_t>(i));
            viewedBoxes.erase(viewedBoxes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    stillBoxesGeneration++;
    bc->repaint();
    delete bc;
}

void PatcherComponent::repaintCanvas()
{
    canvasRepaints++;
    repaint();
}

bool PatcherComponent::isBoundsUpdatePending() const
{
    return boundsUpdatePending || (boundsUpdate && boundsUpdate->q_set != 0);
}

// ---- selection ----

void PatcherComponent::notifySelectionChanged(t_symbol *type)
{
    // A cord's disabled flag changes without a notification: the badges follow it here.
    static t_symbol *const patchline = gensym("patchline");
    if (type == patchline) {
        for (PatchlineComponent *lc : lineViews)
            lc->updateBadge();
        scheduleCordHandleUpdate();
    }
}

void PatcherComponent::notifyViewAttribute(t_symbol *name)
{
    if (view && !freeingViews)
        object_attr_touch(view, name);
}

t_jrgba PatcherComponent::getBoxSelectionColour() const
{
    const bool active = view && reinterpret_cast<t_patcherview *>(view)->active != 0;
    return active ? s_activeselection : s_inactiveselection;
}

SelectableComponent *PatcherComponent::selectableFromAtom(t_atom *a)
{
    // A cord is named by its object; presentation shows no cords.
    if (a && atom_gettype(a) == atomtype_obj)
        if (PatchlineComponent *lc = patchlineComponentFromLine(static_cast<t_object *>(atom_getobj(a))))
            return getPresentation() ? nullptr : lc;
    t_object *o = a ? jpatcher_boxfromatom(reinterpret_cast<t_jpatcher *>(patcher), a) : nullptr;
    if (!o)
        return nullptr;
    if (BoxComponent *bc = boxComponentFromBox(o)) {
        if (getPresentation() && !as_box(o)->b_presentation)
            return nullptr;
        return bc;
    }
    return nullptr;
}

void PatcherComponent::setEditedBox(BoxComponent *bc)
{
    if (bc == editedBox && (!bc || getTopLevelPatcherComponent()->getEditHolder() == this))
        return;
    setCurrentEditBox(bc);
}

void PatcherComponent::setFader(const Fader *fader) { s_fader = fader ? fader : &s_toolkitFader; }

int PatcherComponent::getBoxFadeTime() { return static_cast<int>(std::clamp<t_atom_long>(s_boxfadetime, 0, 60000)); }

void PatcherComponent::fadeIn(juce::Component *c, int ms) { s_fader->fadeIn(c, ms); }

void PatcherComponent::fadeOut(juce::Component *c, int ms) { s_fader->fadeOut(c, ms); }

void PatcherComponent::patcherviewnotify_presentation()
{
    modelChanged();
    updateVisibilityOfContent(true, true);
}

void PatcherComponent::initBoundsAndVisibility()
{
    resized();
    // Right after populate, with nothing changed since, every box view has the bounds it would
    // be given again here.
    const bool laidOut = constructionDepth > 0 && populated && populatedAt == modelChanges;
    updateVisibilityOfContent(false, !laidOut);
}

void PatcherComponent::updateVisibilityOfContent(bool animate, bool updateBounds)
{
    // 1. The times: the patcher's animation time (seven times longer with shift held) for fades
    //    and glides alike, or the box fade time and no glide. Negative or absurd times count as 0
    //    and at most a minute.
    int fadeTime = getBoxFadeTime();
    int glideTime = 0;
    if (animate) {
        t_atom_long t = patcher ? object_attr_getlong(patcher, gensym("boxanimatetime")) : 0;
        t = std::clamp<t_atom_long>(t, 0, 60000);
        if (ShiftKeyDown())
            t *= 7;
        fadeTime = glideTime = static_cast<int>(t);
    }
    // 2.
    viewport->repaint();
    const bool locked = getLocked(), presentation = getPresentation();
    if (isShowing())
        content->grabKeyboardFocus();
    // 3. Both selections re-checked for the mode (the font panel pauses meanwhile).
    if (view)
        object_notify(view, gensym("startdrag"), nullptr);
    boxSelection->updateSelectionForView();
    lineSelection->updateSelectionForView();
    if (view)
        object_notify(view, gensym("enddrag"), nullptr);
    // 4.-6. Box views, gliding over the time set.
    // Box views that populate has just made were told the locked state by their construction.
    const bool fresh = !animate && constructionDepth > 0 && populated && populatedAt == modelChanges;
    if (animate)
        zoomController->setAnimationTime(glideTime);
    for (BoxComponent *bc : boxViews) {
        t_object *box = bc->getObject();
        const t_jbox *b = as_box(box);
        const bool shown = !b->b_hidden && (!presentation || b->b_presentation);
        if (shown) {
            if (!fresh)
                bc->notify_locked(locked);
            if (!bc->isVisible() || bc->getAlpha() < 1.f)
                fadeIn(bc, fadeTime);
            bc->repaint();
        } else {
            fadeOut(bc, fadeTime);
            if (!fresh)
                bc->notify_locked(locked);
        }
        if (updateBounds)
            bc->updateComponentBounds();
        const bool takes = !b->b_ignoreclick;
        bc->setInterceptsMouseClicks(takes, takes);
    }
    if (animate)
        zoomController->setAnimationTime(0);
    // 7. Layers: cords between the box layers; decorations in patching, the overlay of
    //    presentation in presentation.
    if (locked) {
        layers[Cords]->toBehind(layers[ForegroundBoxes]);
        layers[Cords]->setVisible(true);
    }
    layers[CordDecoration]->setVisible(!presentation);
    layers[Presentation]->setVisible(presentation);
    // 8. Cord views.
    for (PatchlineComponent *lc : lineViews) {
        if (presentation || reinterpret_cast<t_jpatchline *>(lc->getObject())->hidden) {
            fadeOut(lc, fadeTime);
        } else {
            lc->updateComponentBounds();
            fadeIn(lc, fadeTime);
        }
    }
    // 9.-10.
    patchernotify_bglocked();
    endHandleGesture();
    content->setMouseCursor(juce::MouseCursor::NormalCursor);
    // 11. The canvas point at the view's top-left stays there.
    double cx = 0., cy = 0.;
    componentPositionToCanvas(content, viewport->getViewPositionX(), viewport->getViewPositionY(), cx, cy);
    const t_pt origin = {0., 0.};
    scrollViewportTo(&origin, false);
    doUpdateBounds();
    const t_pt kept = {cx, cy};
    scrollViewportTo(&kept, false);
    viewport->constrainVisibleArea();
    repaintCanvas();
}

// ---- listeners ----

void PatcherComponent::addPatcherComponentListener(PatcherComponentListener *l)
{
    if (l && std::find(listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back(l);
}

void PatcherComponent::removePatcherComponentListener(PatcherComponentListener *l)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
}

namespace {
juce::Colour toolkit_colour(const t_jrgba &c)
{
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}
} // namespace

juce::Colour PatcherComponent::getAssistanceTextColor() const { return toolkit_colour(s_assistancetext); }

juce::Colour PatcherComponent::getAssistanceBackgroundColor() const { return toolkit_colour(s_assistancebg); }

void PatcherComponent::setDragAndDropActive(bool on)
{
    if (dragAndDropActive == on)
        return;
    dragAndDropActive = on;
    repaintCanvas();
}

// ---- toolkit callbacks ----

void PatcherComponent::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    if (!viewport)
        return;
    g.saveState();
    g.excludeClipRegion(viewport->getBounds());
    g.setColour(juce::Colour(211, 211, 211));
    g.fillRect(getLocalBounds());
    g.restoreState();
}

void PatcherComponent::resized()
{
    viewport->setBounds(getLocalBounds());
    if (view)
        object_method(view, gensym("resizenotify"));
    doUpdateBounds();
}

void PatcherComponent::lookAndFeelChanged()
{
    if (view)
        object_method(view, gensym("updatelookandfeel"));
}

void PatcherComponent::focusGained(FocusChangeType)
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    content->grabKeyboardFocus();
}
