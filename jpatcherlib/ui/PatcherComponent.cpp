// The canvas of a patcher view (see patcher_component.h).
#include "jpatcherlib/ui/PatcherComponent.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/qelem.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/patcherview.h"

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

t_noxerr take_long(t_atom_long &v, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    v = atom_getlong(av);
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

void run_bounds_update(void *arg) { static_cast<PatcherComponent *>(arg)->doUpdateBounds(); }

t_jbox *as_box(t_object *o) { return reinterpret_cast<t_jbox *>(o); }

} // namespace

PatcherComponent::PatcherComponent(t_object *p, t_object *v) : patcher(p), view(v)
{
    define_preferences();
    boundsUpdate = qelem_new(this, run_bounds_update);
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
}

PatcherComponent::~PatcherComponent()
{
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)->freeingPatcherComponent(this);
    listeners.clear();
    for (Layer l : {Overlay, CordDecoration, Presentation}) {
        delete layers[l];
        layers[l] = nullptr;
    }
    for (auto it = boxViews.rbegin(); it != boxViews.rend(); ++it)
        delete *it;
    boxViews.clear();
    boxTable.clear();
    jmouse_setobjectforcomponent(this, nullptr);
    // The viewport deletes the content, which deletes the world and the remaining layers.
    deleteAllChildren();
    if (boundsUpdate)
        qelem_free(boundsUpdate);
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

bool PatcherComponent::getLocked() const { return !view || patcherview_get_locked(view) != 0; }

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
    if (boundsUpdate)
        qelem_set(boundsUpdate);
}

void PatcherComponent::doUpdateBounds()
{
    const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
    const int vw = viewport->getMaximumVisibleWidth(), vh = viewport->getMaximumVisibleHeight();
    double visl = 0., vist = 0., visr = 0., visb = 0.;
    componentPositionToCanvas(content, vx, vy, visl, vist);
    componentPositionToCanvas(content, vx + vw, vy + vh, visr, visb);

    t_rect span = {0., 0., 0., 0.};
    jpatcher_boxspan(reinterpret_cast<t_jpatcher *>(patcher), view, 0, nullptr, &span);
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

void PatcherComponent::ZoomTo(double factor)
{
    const double z = (factor > 0.99 && factor < 1.01) ? 1. : factor;
    const double current = getZoomFactor();
    if (current > z - 0.001 && current < z + 0.001)
        return;
    double cx = 0., cy = 0.;
    {
        const int vx = viewport->getViewPositionX(), vy = viewport->getViewPositionY();
        const int w = viewport->getMaximumVisibleWidth(), h = viewport->getMaximumVisibleHeight();
        componentPositionToCanvas(content, static_cast<int>(std::nearbyint(vx + w * 0.5)),
                                  static_cast<int>(std::nearbyint(vy + h * 0.5)), cx, cy);
    }
    zoomController->ZoomTo(z);
    viewport->setViewPosition(0, 0);
    doUpdateBounds();
    int px = 0, py = 0;
    canvasToComponentPosition(content, cx, cy, px, py);
    const int w = viewport->getMaximumVisibleWidth(), h = viewport->getMaximumVisibleHeight();
    viewport->setViewPosition(static_cast<int>(std::nearbyint(px - 0.5 * w)),
                              static_cast<int>(std::nearbyint(py - 0.5 * h)));
    viewport->constrainVisibleArea();
    for (BoxComponent *bc : boxViews)
        bc->invalidateAllLayers();
    repaint();
}

// ---- box views ----

void PatcherComponent::boxnotify_newobject(t_object *box) { newBoxComponent(box, jbox_get_nextobject); }

void PatcherComponent::populate()
{
    // The order read once: asking the patcher for each box's next box walks its list every time.
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    const t_atom_long n = p && p->p_boxes ? linklist_getsize(p->p_boxes) : 0;
    if (n <= 0)
        return;
    std::vector<void *> boxes(static_cast<size_t>(n));
    boxes.resize(static_cast<size_t>(linklist_makearray(p->p_boxes, boxes.data(), n)));
    std::unordered_map<t_jbox *, t_jbox *> following;
    for (size_t i = 0; i + 1 < boxes.size(); i++)
        following[static_cast<t_jbox *>(boxes[i])] = static_cast<t_jbox *>(boxes[i + 1]);
    const NextBox next = [&following](t_jbox *b) {
        auto it = following.find(b);
        return it == following.end() ? nullptr : it->second;
    };
    for (void *b : boxes)
        newBoxComponent(static_cast<t_object *>(b), next);
}

void PatcherComponent::newBoxComponent(t_object *box, const NextBox &next)
{
    if (!box || boxComponentFromBox(box))
        return;
    if (boxViews.empty())
        repaint();
    auto *bc = new BoxComponent(this, box);
    boxTable[box] = bc;
    boxViews.push_back(bc);
    bc->notify_canhilite(getLocked());
    placeBoxComponent(bc, box, next);
    scheduleUpdateBounds();
    boxnotify_ignoreclick(box);
    boxnotify_hidden(box);
    bc->notify_presentation();
    bc->updateComponentBounds();
    if (view && zgetfn(box, gensym("newpatcherview")))
        object_method(box, gensym("newpatcherview"), view);
    scheduleUpdateBounds();
}

void PatcherComponent::placeBoxComponent(BoxComponent *bc, t_object *box, const NextBox &nextOf)
{
    const bool hidden = isHiddenForView(box);
    const bool background = as_box(box)->b_background != 0;
    PatcherLayerComponent *target = layers[background ? BackgroundBoxes : ForegroundBoxes];
    BoxComponent *neighbour = nullptr;
    t_jbox *next = nextOf(as_box(box));
    if (next && (!background || next->b_background)) {
        if (!background)
            while (next && next->b_background)
                next = nextOf(next);
        neighbour = next ? boxComponentFromBox(&next->b_ob) : nullptr;
    }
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
    if (BoxComponent *bc = boxComponentFromBox(box))
        placeBoxComponent(bc, box, jbox_get_nextobject);
}

void PatcherComponent::boxnotify_hidden(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        const bool show = !isHiddenForView(box);
        if (show != bc->isVisible()) {
            bc->setVisible(show);
            if (show)
                bc->repaint();
        }
    }
    scheduleUpdateBounds();
}

void PatcherComponent::boxnotify_ignoreclick(t_object *box)
{
    // A locked view takes no clicks at all on a box that ignores them.
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        const bool takes = !(getLocked() && jbox_get_ignoreclick(box));
        bc->setInterceptsMouseClicks(takes, takes);
    }
}

void PatcherComponent::boxnotify_patching_rect(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->notify_rect();
    scheduleUpdateBounds();
}

void PatcherComponent::boxnotify_presentation_rect(t_object *box)
{
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->notify_presentation_rect();
    scheduleUpdateBounds();
}

void PatcherComponent::boxnotify_free(t_object *box)
{
    auto it = boxTable.find(box);
    if (it == boxTable.end()) {
        scheduleUpdateBounds();
        return;
    }
    BoxComponent *bc = it->second;
    boxTable.erase(it);
    boxViews.erase(std::remove(boxViews.begin(), boxViews.end(), bc), boxViews.end());
    bc->repaint();
    delete bc;
    scheduleUpdateBounds();
    if (boxViews.empty())
        repaint();
}

void PatcherComponent::patcherviewnotify_presentation()
{
    const bool presentation = view && patcherview_get_presentation(view);
    layers[CordDecoration]->setVisible(!presentation);
    layers[Presentation]->setVisible(presentation);
    for (BoxComponent *bc : boxViews)
        bc->notify_presentation();
    scheduleUpdateBounds();
}

void PatcherComponent::initBoundsAndVisibility()
{
    for (BoxComponent *bc : boxViews) {
        bc->setVisible(!isHiddenForView(bc->getObject()));
        bc->updateComponentBounds();
    }
    doUpdateBounds();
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

void PatcherComponent::setDragAndDropActive(bool on)
{
    if (dragAndDropActive == on)
        return;
    dragAndDropActive = on;
    content->repaint();
}

// ---- toolkit callbacks ----

void PatcherComponent::paint(juce::Graphics &g)
{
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

void PatcherComponent::focusGained(FocusChangeType) { content->grabKeyboardFocus(); }
