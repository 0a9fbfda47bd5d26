// Snapping, alignment guides and the readout of handle moves and sizes (see
// SizingPatcherComponentListener.h).
#include "jpatcherlib/ui/SizingPatcherComponentListener.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jclue.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/AlignmentGuideComponent.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/event_state.h"

namespace {

constexpr double kTolerance = 5.;
constexpr double kNear = 10.;
// Temporary window, ignores mouse clicks, ignores key presses.
constexpr int kBubbleStyle = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                             juce::ComponentPeer::windowIgnoresKeyPresses;

t_jpatcher *patcherOf(PatcherComponent *c) { return reinterpret_cast<t_jpatcher *>(c->getPatcher()); }

int truncated(double v) { return std::isfinite(v) ? static_cast<int>(std::trunc(v)) : 0; }

// The start of the gesture as the canvas marked it on a box view ("start_x" …).
double startProp(BoxComponent *bc, const juce::Identifier &name)
{
    const juce::var *v = bc ? bc->getProperties().getVarPointer(name) : nullptr;
    return v ? static_cast<double>(*v) : 0.;
}


const char *descriptionOf(t_object *box)
{
    t_symbol *s = box ? jbox_getdescription(reinterpret_cast<t_jbox *>(box)) : nullptr;
    return s && s->name ? s->name : "";
}

// The boxes in motion of the canvas and the rectangle around them, freed with the holder.
struct MotionBoxes {
    long count = 0;
    t_atom *atoms = nullptr;
    t_rect span = {0., 0., 0., 0.};
    explicit MotionBoxes(PatcherComponent *c)
    {
        if (c->getCurrentBoxes(&count, &atoms) != 0) {
            count = 0;
            atoms = nullptr;
        }
        if (count > 0)
            jpatcher_boxspan(patcherOf(c), c->getView(), count, atoms, &span);
    }
    ~MotionBoxes()
    {
        if (atoms)
            sysmem_freeptr(atoms);
    }
    MotionBoxes(const MotionBoxes &) = delete;
    MotionBoxes &operator=(const MotionBoxes &) = delete;
};

} // namespace

SizingPatcherComponentListener::SizingPatcherComponentListener(PatcherComponent *c) : canvas(c) {}

SizingPatcherComponentListener::~SizingPatcherComponentListener()
{
    stopTimer();
    if (auto *b = layoutBubble.getComponent())
        delete b;
    freeAlignmentGuides(false);
}

// ---- readouts ----

juce::String SizingPatcherComponentListener::sizeReadout(long count, bool growboth, const char *name, int dw, int dh,
                                                         int w, int h)
{
    char text[512];
    if (count >= 2)
        std::snprintf(text, sizeof(text), "\xce\x94w: %d \xce\x94h: %d", dw, dh);
    else if (growboth)
        std::snprintf(text, sizeof(text), "%s: \xce\x94w: %d \xce\x94h: %d, w: %d h: %d", name ? name : "", dw, dh, w, h);
    else
        std::snprintf(text, sizeof(text), "%s: \xce\x94w: %d, w: %d h: %d", name ? name : "", dw, w, h);
    return juce::String::fromUTF8(text);
}

juce::String SizingPatcherComponentListener::moveReadout(long count, bool delta, const char *name, int dx, int dy,
                                                         int x, int y)
{
    char text[512];
    if (delta)
        std::snprintf(text, sizeof(text), "\xce\x94x: %d \xce\x94y: %d", dx, dy);
    else if (count >= 2)
        std::snprintf(text, sizeof(text), "dx: %d dy: %d", dx, dy);
    else
        std::snprintf(text, sizeof(text), "%s: dx: %d dy: %d, x: %d y: %d", name ? name : "", dx, dy, x, y);
    return juce::String::fromUTF8(text);
}

// ---- the gesture ----

void SizingPatcherComponentListener::moveBoxBegin(PatcherComponent *, bool n)
{
    freeAlignmentGuides(false);
    notify = n;
    t_symbol *font = preferences_getsym("system_fontname");
    deltaGlyph = font && font->name && jgraphics_fontname_hasglyph(font->name);
    if (g_nox_options.layoutbubbles)
        makeAssistanceComponent();
}

void SizingPatcherComponentListener::sizeBoxBegin(PatcherComponent *, bool n)
{
    freeAlignmentGuides(false);
    notify = n;
    if (g_nox_options.layoutbubbles)
        makeAssistanceComponent();
}

void SizingPatcherComponentListener::sizedBox(PatcherComponent *c)
{
    MotionBoxes boxes(c);
    if (boxes.count <= 0)
        return;
    auto *near = dynamic_cast<BoxComponent *>(c->getMouseNearComponent());
    t_object *primary = near ? near->getObject() : nullptr;
    const SizingMode mode = c->getSizingMode();
    int edges = 0;
    if (mode == SizingTopLeft || mode == SizingBottomLeft || mode == SizingLeft)
        edges |= LeftEdge;
    if (mode == SizingTopLeft || mode == SizingTop || mode == SizingTopRight)
        edges |= TopEdge;
    if (mode == SizingTopRight || mode == SizingRight || mode == SizingBottomRight)
        edges |= RightEdge;
    if (mode == SizingBottomRight || mode == SizingBottom || mode == SizingBottomLeft)
        edges |= BottomEdge;
    snapBoxes(c, boxes.count, boxes.atoms, primary, edges);
    auto *first = static_cast<t_object *>(atom_getobj(boxes.atoms));
    t_rect r = {0., 0., 0., 0.};
    c->getBoxRect(first, &r);
    BoxComponent *fv = c->boxComponentFromBox(first);
    const int dw = truncated(r.width - startProp(fv, PatcherComponent::PROP_START_WIDTH));
    const int dh = truncated(r.height - startProp(fv, PatcherComponent::PROP_START_HEIGHT));
    const juce::String text = sizeReadout(boxes.count, BoxGrowth::of(first).growboth, descriptionOf(first), dw, dh,
                                          truncated(r.width), truncated(r.height));
    showReadout(c, boxes.span, text, boxes.count >= 2 ? "Size Objects" : "Size Object");
}

void SizingPatcherComponentListener::movedBox(PatcherComponent *c)
{
    MotionBoxes boxes(c);
    if (boxes.count <= 0)
        return;
    auto *near = dynamic_cast<BoxComponent *>(c->getMouseNearComponent());
    if (!near)
        return;
    t_object *primary = nullptr;
    if (static_cast<bool>(near->getProperties()[PatcherComponent::PROP_SELECTED])) {
        primary = near->getObject();
    } else {
        t_jbox *b = nullptr;
        jpatcher_nearestbox(patcherOf(c), c->getView(), boxes.count, boxes.atoms, &b, boxes.span.x, boxes.span.y);
        primary = reinterpret_cast<t_object *>(b);
    }
    if (!primary)
        return;
    snapBoxes(c, boxes.count, boxes.atoms, primary, LeftEdge | TopEdge | WholeBox);
    t_rect r = {0., 0., 0., 0.};
    c->getBoxRect(primary, &r);
    BoxComponent *pv = c->boxComponentFromBox(primary);
    const int dx = truncated(r.x - startProp(pv, PatcherComponent::PROP_START_X));
    const int dy = truncated(r.y - startProp(pv, PatcherComponent::PROP_START_Y));
    const juce::String text =
        moveReadout(boxes.count, deltaGlyph, descriptionOf(primary), dx, dy, truncated(r.x), truncated(r.y));
    showReadout(c, boxes.span, text, boxes.count >= 2 ? "Move Objects" : "Move Object");
}

void SizingPatcherComponentListener::showReadout(PatcherComponent *c, const t_rect &span, const juce::String &text,
                                                 const char *headline)
{
    if (g_nox_options.layoutbubbles && layoutBubble)
        showAt(c, &span, text.toRawUTF8());
    else
        jclue_writetext(0, str_tr(headline), text.toRawUTF8());
}

void SizingPatcherComponentListener::moveBoxEnd(PatcherComponent *)
{
    stillKey.valid = false;
    still = {};
    if (g_nox_options.layoutbubbles)
        freeAssistanceComponent();
    else
        jclue_clear();
    freeAlignmentGuides(true);
}

void SizingPatcherComponentListener::sizeBoxEnd(PatcherComponent *c) { moveBoxEnd(c); }

// ---- snapping ----

namespace {

// The rectangle of the mode a box's neighbours must meet: its own grown by 10 on every side.
bool nearRect(t_object *box, t_symbol *which, t_rect &r)
{
    if (!box || jbox_get_rect_for_sym(box, which, &r) != NOX_ERR_NONE)
        return false;
    r = {r.x - kNear, r.y - kNear, r.width + 2. * kNear, r.height + 2. * kNear};
    return true;
}

// The line of a box that a snap of the kind compares with the point: 1 left, 2 top, 3 right,
// 4 bottom, 5 vertical centre, 6 horizontal centre (as jpatcher_snappointtoobject reads them).
double snapLine(const t_rect &r, long kind)
{
    switch (kind) {
    case 1: return r.x;
    case 2: return r.y;
    case 3: return r.x + r.width;
    case 4: return r.y + r.height;
    case 5: return r.y + r.height / 2;
    default: return r.x + r.width / 2;
    }
}

} // namespace

void SizingPatcherComponentListener::getNearBoxes(t_jpatcher *p, bool presentation, t_object *box, long *count,
                                                  t_atom **boxes)
{
    *count = 0;
    *boxes = nullptr;
    t_symbol *which = gensym(presentation ? "presentation_rect" : "patching_rect");
    t_rect r = {0., 0., 0., 0.};
    if (!p || !nearRect(box, which, r))
        return;
    if (jpatcher_getboxes(p, count, boxes) != NOX_ERR_NONE) {
        *count = 0;
        *boxes = nullptr;
        return;
    }
    jpatcher_rectintersectsboxrect(p, r, which, count, *boxes);
}

void SizingPatcherComponentListener::snapBoxes(PatcherComponent *c, long count, t_atom *boxes, t_object *primary,
                                               int edges)
{
    freeAlignmentGuides(false);
    if (!c || !primary || count <= 0 || !boxes)
        return;
    t_object *view = c->getView();
    auto *pv = reinterpret_cast<t_patcherview *>(view);
    bool grid = pv && pv->gridsnap, objects = pv && pv->snaptoobjects;
    if (CmdKeyDown()) {
        if (grid || objects)
            grid = objects = false;
        else
            objects = true;
    }
    if (!grid && !objects)
        return;
    t_jpatcher *p = patcherOf(c);
    t_rect r = {0., 0., 0., 0.};
    c->getBoxRect(primary, &r);
    double L = r.x, T = r.y, R = r.x + r.width, B = r.y + r.height;
    const double CX = r.x + r.width / 2., CY = r.y + r.height / 2.;
    const bool left = edges & LeftEdge, top = edges & TopEdge, right = edges & RightEdge, bottom = edges & BottomEdge;
    const bool whole = edges & WholeBox;

    // The boxes to snap to, from the canvas's array of box views (every box has one; reading the
    // array is much quicker than walking the patcher's list). Snapping looks only at the boxes in
    // view (jpatcher_snappointtoobject clips to the visible canvas rectangle) that are not in
    // motion: that list is made once and given to every snap, instead of each snap walking every
    // box of the patcher again; during a gesture it is kept from step to step while the boxes
    // standing still and the view do not change. The near boxes are those of it that meet the
    // primary box's rectangle grown by 10: a near box in motion or out of view would be dropped
    // by the snap anyway.
    t_symbol *which = c->getRectName();
    const t_rect visible = c->getVisibleCanvasRect();
    t_rect nearArea = {0., 0., 0., 0.};
    const bool hasNear = nearRect(primary, which, nearArea);
    std::vector<void *> moving;
    for (long i = 0; i < count; i++)
        moving.push_back(atom_getobj(boxes + i));
    std::sort(moving.begin(), moving.end());
    std::vector<void *> inMotion;
    for (BoxComponent *bc : c->getBoxesInMotion())
        inMotion.push_back(bc->getObject());
    std::sort(inMotion.begin(), inMotion.end());
    const StillBoxes &sb = stillBoxesInView(c, which, visible, moving, moving == inMotion);
    std::vector<size_t> nearBoxes;
    if (hasNear)
        for (size_t i = 0; i < sb.atoms.size(); i++)
            if (jgraphics_rectintersectsrect(&sb.rects[i], &nearArea))
                nearBoxes.push_back(i);
    const long nearCount = static_cast<long>(nearBoxes.size());
    // One snap of a point among the boxes in view, or among the near boxes, never to a box in
    // motion; the point takes the box's line when one is found. jpatcher_snappointtoobject is
    // given only the boxes whose line of that kind lies within a unit more than the tolerance
    // (it tests each candidate again, exactly, in the same order): the others could not be kept.
    std::vector<t_atom> within;
    auto snap = [&](double &x, double &y, bool nearOnly, long kind) -> t_jbox * {
        const double at = kind == 1 || kind == 3 || kind == 6 ? x : y;
        within.clear();
        auto consider = [&](size_t i) {
            if (std::fabs(snapLine(sb.rects[i], kind) - at) <= kTolerance + 1.)
                within.push_back(sb.atoms[i]);
        };
        if (nearOnly)
            for (size_t i : nearBoxes)
                consider(i);
        else
            for (size_t i = 0; i < sb.atoms.size(); i++)
                consider(i);
        // None: nothing to snap to (and no candidates at all would mean every box of the patcher).
        if (within.empty())
            return nullptr;
        double px = x, py = y;
        t_jbox *b = jpatcher_snappointtoobject(p, view, &px, &py, static_cast<long>(within.size()), within.data(),
                                               kTolerance, count, boxes, kind);
        if (b) {
            x = px;
            y = py;
        }
        return b;
    };
    // Both axes run the same three steps: `lo` and `hi` are the near and far edges of the axis,
    // `mid` its centre, and the kinds name the lines of that axis.
    auto runAxis = [&](double &lo, double &hi, double mid, bool loMoves, long loKind, long hiKind, long midKind,
                       bool horizontal, double &guide) -> t_jbox * {
        // Points are (L, T), (R, B) and (CX, CY); the axis's own coordinate is the one snapped.
        auto point = [&](int which, double &x, double &y) {
            if (which == 0) {
                x = L;
                y = T;
            } else if (which == 1) {
                x = R;
                y = B;
            } else {
                x = CX;
                y = CY;
            }
        };
        auto coord = [&](double x, double y) { return horizontal ? x : y; };
        double x = 0., y = 0.;
        t_jbox *found = nullptr;
        if (loMoves) {
            point(0, x, y);
            if ((found = snap(x, y, false, loKind))) {
                lo = coord(x, y);
                guide = lo;
            } else {
                point(2, x, y);
                if ((found = snap(x, y, false, midKind))) {
                    guide = coord(x, y);
                    lo += guide - mid;
                }
            }
        }
        if (!found) {
            point(1, x, y);
            if ((found = snap(x, y, false, hiKind))) {
                guide = coord(x, y);
                if (whole)
                    lo += guide - hi;
                else
                    hi = guide;
            }
        }
        if (!found) {
            if (nearCount > 0) {
                point(0, x, y);
                // The near edge against a neighbour's far edge, else the far edge against its near one.
                if ((found = snap(x, y, true, hiKind))) {
                    lo = coord(x, y);
                    guide = lo;
                } else {
                    point(1, x, y);
                    if ((found = snap(x, y, true, loKind))) {
                        guide = coord(x, y);
                        if (whole)
                            lo += guide - hi;
                        else
                            hi = guide;
                    }
                }
            }
        }
        return found;
    };

    t_jbox *hPartner = nullptr, *vPartner = nullptr;
    double guideX = 0., guideY = 0.;
    if (objects) {
        hPartner = runAxis(L, R, CX, left, 1, 3, 6, true, guideX);
        vPartner = runAxis(T, B, CY, top, 2, 4, 5, false, guideY);
    }
    if (grid) {
        if (!hPartner) {
            double y = T;
            jpatcher_snappointtogrid(p, &L, &y);
            y = B;
            jpatcher_snappointtogrid(p, &R, &y);
        }
        if (!vPartner) {
            double x = L;
            jpatcher_snappointtogrid(p, &x, &T);
            x = R;
            jpatcher_snappointtogrid(p, &x, &B);
        }
    }
    if (!left)
        L = r.x;
    if (!top)
        T = r.y;
    if (!right)
        R = r.x + r.width;
    if (!bottom)
        B = r.y + r.height;
    const double dL = L - r.x, dT = T - r.y;
    double dR = R - (r.x + r.width), dB = B - (r.y + r.height);
    if (whole) {
        dR = dL;
        dB = dT;
    }
    if (hPartner) {
        t_rect q = {0., 0., 0., 0.};
        c->getBoxRect(reinterpret_cast<t_object *>(hPartner), &q);
        this->guideX = new AlignmentGuideComponent(
            c, {guideX, std::min(q.y, r.y + dT)}, {guideX, std::max(q.y + q.height, r.y + dT + r.height + dB)});
    }
    if (vPartner) {
        t_rect q = {0., 0., 0., 0.};
        c->getBoxRect(reinterpret_cast<t_object *>(vPartner), &q);
        this->guideY = new AlignmentGuideComponent(
            c, {std::min(q.x, r.x + dL), guideY}, {std::max(q.x + q.width, r.x + dL + r.width + dR), guideY});
    }
    if (dL != 0. || dT != 0. || dR != 0. || dB != 0.) {
        for (long i = 0; i < count; i++) {
            auto *box = static_cast<t_object *>(atom_getobj(boxes + i));
            t_rect b = {0., 0., 0., 0.};
            if (!box || c->getBoxRect(box, &b) != NOX_ERR_NONE)
                continue;
            b.x += dL;
            b.y += dT;
            const BoxGrowth g = BoxGrowth::of(box);
            if (!g.nogrow) {
                const double ratio = b.height != 0. ? b.width / b.height : 0.;
                const bool keepsRatio = ratio > 0. && std::isfinite(ratio);
                if (g.growboth) {
                    b.width += dR - dL;
                    b.height += dB - dT;
                } else if (g.growy && keepsRatio) {
                    const int a = truncated(std::fabs(dR - dL)), bb = truncated(std::fabs(dB - dT));
                    if (a > bb) {
                        b.width += dR - dL;
                        b.height = b.width / ratio;
                    } else {
                        b.height += dB - dT;
                        b.width = b.height * ratio;
                    }
                } else {
                    // Neither growy nor growboth, or a growy box of no width or height: it has no
                    // proportions to keep, so only its width follows.
                    b.width += dR - dL;
                }
            }
            jbox_set_rect_for_view(box, view, &b);
        }
    }
}

const SizingPatcherComponentListener::StillBoxes &
SizingPatcherComponentListener::stillBoxesInView(PatcherComponent *c, t_symbol *which, const t_rect &visible,
                                                 const std::vector<void *> &moving, bool keep)
{
    const unsigned long generation = c->getStillBoxesGeneration();
    if (keep && stillKey.valid && stillKey.canvas == c && stillKey.generation == generation &&
        stillKey.which == which && stillKey.visible.x == visible.x && stillKey.visible.y == visible.y &&
        stillKey.visible.width == visible.width && stillKey.visible.height == visible.height &&
        stillKey.moving == moving)
        return still;
    static t_symbol *const presentationRect = gensym("presentation_rect");
    const bool presentation = which == presentationRect;
    still.atoms.clear();
    still.rects.clear();
    for (BoxComponent *bc : c->getBoxComponents()) {
        auto *b = reinterpret_cast<t_jbox *>(bc->getObject());
        const t_rect &q = presentation ? b->b_presentation_rect : b->b_patching_rect;
        if (!jgraphics_rectintersectsrect(&q, &visible) || std::binary_search(moving.begin(), moving.end(), b))
            continue;
        t_atom a;
        atom_setobj(&a, b);
        still.atoms.push_back(a);
        still.rects.push_back(q);
    }
    // Kept only for the boxes the canvas has in motion: the canvas counts the changes of every
    // other box, so nothing kept can go stale unseen.
    stillKey = {keep, c, generation, which, visible, moving};
    return still;
}

// ---- the bubble and the guides ----

void SizingPatcherComponentListener::makeAssistanceComponent()
{
    freeAssistanceComponent();
    auto *b = new MyBubbleMessageComponent();
    b->setFadeTimes(0, 0);
    b->addToDesktop(kBubbleStyle);
    layoutBubble = b;
}

void SizingPatcherComponentListener::freeAssistanceComponent()
{
    if (auto *b = layoutBubble.getComponent())
        b->deleteMe();
    layoutBubble = nullptr;
}

void SizingPatcherComponentListener::showAt(PatcherComponent *c, const t_rect *span, const char *text)
{
    MyBubbleMessageComponent *b = layoutBubble.getComponent();
    if (!b || !c || !span)
        return;
    int sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
    c->canvasToScreen(span->x, span->y, sx1, sy1);
    c->canvasToScreen(span->x + span->width, span->y + span->height, sx2, sy2);
    const juce::Rectangle<int> target(sx1 - 10, sy1 - 10, std::max(0, sx2 - sx1 + 20), std::max(0, sy2 - sy1 + 20));
    b->showAt(target, juce::String::fromUTF8(text ? text : ""));
}

void SizingPatcherComponentListener::freeAlignmentGuides(bool fade)
{
    for (AlignmentGuideComponent **g : {&guideY, &guideX}) {
        if (!*g)
            continue;
        const int ms = PatcherComponent::getBoxFadeTime();
        if (fade && ms > 0 && (*g)->isShowing())
            juce::Desktop::getInstance().getAnimator().fadeOut(*g, ms);
        delete *g;
        *g = nullptr;
    }
}
