// The canvas's handle gestures (see PatcherComponent.h): moving and sizing boxes by the sizing
// handles of selected boxes, one undoable transaction per drag, the listeners told at every step;
// and the end handles of selected patch cords. Every view is locked: this is its one editing
// gesture, and it exists only in presentation mode, where selected boxes carry handles. Main
// thread.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatchlineHandleComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "system/event_state.h"

namespace {

t_jbox *as_box(t_object *o) { return reinterpret_cast<t_jbox *>(o); }

// Which edges a handle drags.
bool dragsLeft(SizingMode m) { return m == SizingTopLeft || m == SizingBottomLeft || m == SizingLeft; }
// Each corner mode counts for two edges: SizingTopRight drags both the right edge and the top
// edge.
bool dragsRight(SizingMode m) { return m == SizingTopRight || m == SizingRight || m == SizingBottomRight; }
bool dragsTop(SizingMode m) { return m == SizingTopLeft || m == SizingTop || m == SizingTopRight; }
bool dragsBottom(SizingMode m) { return m == SizingBottomRight || m == SizingBottom || m == SizingBottomLeft; }

// A box whose fontsize attribute can't be read doesn't scale its font under shift.
bool hasFontsize(t_object *box) { return box && object_attr_get(box, gensym("fontsize")) != nullptr; }

// The comparisons are strict, so rectangles that only touch don't intersect. For example,
// {0,0,10,10} and {10,0,5,5} fail the test 10 < 10.
bool rectsIntersect(const t_rect &a, const t_rect &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A box's rectangle set through the controller (whose undo record the gesture made at its start).
void setRect(t_jpatchercontroller *ctrl, t_object *box, t_symbol *kind, const t_rect &r)
{
    // With a controller, the new rectangle goes through jpatchercontroller_setboxrect. Without
    // one, it is written to the box directly.
    t_atom a;
    atom_setobj(&a, box);
    if (ctrl)
        jpatchercontroller_setboxrect(ctrl, 0, &a, kind, &r);
    else
        jbox_set_rect_for_sym(box, kind, &r);
}

// The fallback applies when a view carries no start property. For example, a view that was never
// marked takes its current rectangle's values.
double prop(const juce::NamedValueSet &props, const juce::Identifier &id, double fallback)
{
    const juce::var *v = props.getVarPointer(id);
    return v ? static_cast<double>(*v) : fallback;
}

} // namespace

// These are the keys of the start values that markStart stores on each moving box view and
// clearStart removes.
const juce::Identifier PatcherComponent::PROP_START_X("start_x");
const juce::Identifier PatcherComponent::PROP_START_Y("start_y");
const juce::Identifier PatcherComponent::PROP_START_WIDTH("start_width");
const juce::Identifier PatcherComponent::PROP_START_HEIGHT("start_height");
const juce::Identifier PatcherComponent::PROP_START_FONTSIZE("start_fontsize");
const juce::Identifier PatcherComponent::PROP_SIZING_BOX("sizing_box");

// ---- gesture state ----

long PatcherComponent::getCurrentBoxes(long *count, t_atom **atoms) const
{
    // There are two modes. A non-zero *count means the caller supplies an array of at least that
    // many atoms. A zero *count means the array is allocated here, and the caller must free it.
    if (!count || !atoms)
        return -1;
    const long n = static_cast<long>(boxesInMotion.size());
    if (*count != 0) {
        // A supplied array that is too small fails. For example, *count 2 with 3 boxes in motion
        // returns -1 and writes nothing.
        if (*count < n || (n > 0 && !*atoms))
            return -1;
    } else {
        *count = n;
        *atoms = nullptr;
        // With no boxes in motion, the result is success with a count of 0, a null array and no
        // allocation.
        if (n == 0)
            return 0;
        *atoms = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        // If the allocation fails, the count is reset to 0 so that the caller sees an empty
        // result.
        if (!*atoms) {
            *count = 0;
            return -1;
        }
    }
    for (long i = 0; i < n; i++)
        atom_setobj(*atoms + i, boxesInMotion[static_cast<size_t>(i)]->getObject());
    return 0;
}

// The atoms come in the same order as boxesInMotion.
std::vector<t_atom> PatcherComponent::motionAtoms() const
{
    std::vector<t_atom> atoms(boxesInMotion.size());
    for (size_t i = 0; i < boxesInMotion.size(); i++)
        atom_setobj(&atoms[i], boxesInMotion[i]->getObject());
    return atoms;
}

// This is null when there is no patcher or the patcher has no controller. The rectangle setters
// then write to the boxes directly.
_jpatchercontroller *PatcherComponent::getController() const
{
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    return p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
}

t_symbol *PatcherComponent::getRectName() const
{
    // The symbols are made once. Presentation mode edits presentation_rect; otherwise
    // patching_rect is edited.
    static t_symbol *const presentationRect = gensym("presentation_rect");
    static t_symbol *const patchingRect = gensym("patching_rect");
    return getPresentation() ? presentationRect : patchingRect;
}

void PatcherComponent::markStart(BoxComponent *bc, const t_rect &r)
{
    juce::NamedValueSet &props = bc->getProperties();
    props.set(PROP_START_X, r.x);
    props.set(PROP_START_Y, r.y);
    props.set(PROP_START_WIDTH, r.width);
    props.set(PROP_START_HEIGHT, r.height);
    // A start font size of 0 means that none has been saved yet. The first shift step of sizeBoxes
    // saves the real size.
    props.set(PROP_START_FONTSIZE, 0.);
    props.set(PROP_SIZING_BOX, true);
}

void PatcherComponent::clearStart(BoxComponent *bc)
{
    juce::NamedValueSet &props = bc->getProperties();
    for (const juce::Identifier *id : {&PROP_SIZING_BOX, &PROP_START_X, &PROP_START_Y, &PROP_START_WIDTH,
                                       &PROP_START_HEIGHT, &PROP_START_FONTSIZE})
        props.remove(*id);
}

// ---- one step's view updates ----

bool PatcherComponent::deferredToMotionStep(BoxComponent *bc, bool presentation)
{
    // A rect notice is held back only while a step runs and only for a box in motion. Each (view,
    // presentation) pair is queued once, and the true result tells the caller not to notify now.
    if (!inMotionStep || std::find(boxesInMotion.begin(), boxesInMotion.end(), bc) == boxesInMotion.end())
        return false;
    const std::pair<BoxComponent *, bool> notice(bc, presentation);
    if (std::find(motionStepNotices.begin(), motionStepNotices.end(), notice) == motionStepNotices.end())
        motionStepNotices.push_back(notice);
    return true;
}

void PatcherComponent::endMotionStep()
{
    // The flag is cleared before the flush, so notices raised while views are told go straight
    // through.
    inMotionStep = false;
    // One at a time from the list itself: a view removed meanwhile leaves it (removeBoxComponent),
    // and a view told may change the model again (its notices now go straight through).
    juce::Component::SafePointer<PatcherComponent> safe(this);
    while (safe && !motionStepNotices.empty()) {
        const auto [bc, presentation] = motionStepNotices.front();
        motionStepNotices.erase(motionStepNotices.begin());
        if (presentation)
            bc->notify_presentation_rect();
        else
            bc->notify_rect();
    }
}

// ---- the gates' handle steps ----

bool PatcherComponent::pressHandle(BoxComponent *box, HitKind kind, long index)
{
    // The index is kept only for a handle press, where it is the sizing mode. lastMousePoint
    // starts at the press point, so a drag event at that point does nothing.
    pressKind = kind;
    pressIndex = kind == HitHandle ? index : 0;
    handlePress = true;
    lastMousePoint = pressPoint;
    juce::Component::SafePointer<BoxComponent> safe(box);
    if (kind == HitHandle) {
        // The edit of another box ends; the selection stays as it is.
        if (editedBox && editedBox != box)
            endEditBox();
    } else if (editedBox) {
        endEditBox();
    }
    // Ending the edit can delete the pressed view; in that case the press is dropped.
    if (!safe) {
        handlePress = false;
        return false;
    }
    updateMouseNearParameters(kind, box, pressIndex);
    tellListeners([&](PatcherComponentListener *l) { l->mouseDownOverBox(this); });
    return false;
}

// Deltas are always measured from the press point and applied to the start rectangles. Each step
// therefore replaces the last one instead of adding to it.
void PatcherComponent::dragHandle(const juce::MouseEvent &ev)
{
    handleDragAutoScroll(ev);
    const juce::Point<int> p = ev.getEventRelativeTo(world).getPosition();
    if (p == lastMousePoint)
        return;
    double mx = 0., my = 0., px = 0., py = 0.;
    worldToCanvas(p.x, p.y, mx, my);
    worldToCanvas(pressPoint.x, pressPoint.y, px, py);
    const double dx = mx - px, dy = my - py;
    juce::Component::SafePointer<PatcherComponent> safe(this);
    if (pressKind == HitHandle) {
        // The first drag step opens the gesture. With a box in editing, only that box is sized;
        // otherwise the whole selection is sized.
        if (!sizing) {
            const auto mode = static_cast<SizingMode>(pressIndex);
            if (editedBox) {
                t_atom a;
                atom_setobj(&a, editedBox->getObject());
                beginSizeBoxes(1, &a, true, mode);
            } else {
                beginSizeSelectedBoxes(true, mode);
            }
        }
        sizeBoxes(dx, dy);
    } else if (pressKind == HitBox) {
        // The option key makes no copy here: nothing is duplicated in a locked view, so an option
        // drag is a plain move of the rectangle shown (see docs/box-handles.md).
        if (!moving)
            beginMoveSelectedBoxes(true);
        moveBoxes(dx, dy);
    }
    // A listener told during the step may have deleted this canvas.
    if (!safe)
        return;
    lastMousePoint = p;
    // The step is painted at once, so the drag shows while the mouse moves.
    if (auto *peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void PatcherComponent::endHandleGesture()
{
    // The transaction is closed and its flag cleared first. finishMoveOrSizeObjects, reached
    // through the two calls below, then finds it already closed.
    if (transactionOpen) {
        transactionOpen = false;
        jpatchercontroller_endtransaction(getController());
    }
    endSizeBoxes();
    endMoveBoxes();
    handlePress = false;
}

void PatcherComponent::handleRemovedDuringGesture()
{
    // This is ignored while views are being freed, and when no handle press is under way.
    if (freeingViews || !handlePress)
        return;
    endHandleGesture();
    pressKind = HitNothing;
    pressIndex = 0;
    mouseIsDown = false;
}

// ---- sizing ----

std::vector<t_atom> PatcherComponent::selectedBoxAtoms() const
{
    // The vector is sized to the selection, and getSelectedObjects fills it. A non-zero return
    // leaves the vector empty, so the gesture starts with no boxes.
    std::vector<t_atom> atoms(static_cast<size_t>(boxSelection->getNumSelected()));
    long count = static_cast<long>(atoms.size());
    t_atom *a = atoms.data();
    if (count > 0 && boxSelection->getSelectedObjects(&count, &a, 0, 0) != 0)
        atoms.clear();
    return atoms;
}

void PatcherComponent::putInMotion(long count, t_atom *boxes)
{
    t_symbol *kind = getRectName();
    // With a controller, the starting rectangles of all the boxes are saved first, so the whole
    // gesture can be undone.
    if (t_jpatchercontroller *ctrl = getController(); ctrl && count > 0 && boxes)
        jpatchercontroller_saveboxrects(ctrl, kind, count, boxes);
    // The atoms are walked from last to first, so boxesInMotion ends up in reverse atom order. A
    // box without a view, or whose rectangle can't be read, is left out.
    for (long i = count; i-- > 0 && boxes;) {
        t_object *box = jpatcher_boxfromatom(reinterpret_cast<t_jpatcher *>(patcher), boxes + i);
        BoxComponent *bc = box ? boxComponentFromBox(box) : nullptr;
        t_rect r = {0., 0., 0., 0.};
        if (!bc || jbox_get_rect_for_sym(box, kind, &r) != NOX_ERR_NONE)
            continue;
        markStart(bc, r);
        boxesInMotion.push_back(bc);
    }
}

void PatcherComponent::tellListeners(const std::function<void(PatcherComponentListener *)> &fn)
{
    // A copy: a listener may remove itself while it is told.
    const std::vector<PatcherComponentListener *> copy = listeners;
    // Listeners are told from the last registered to the first.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        fn(*it);
}

void PatcherComponent::beginSizeSelectedBoxes(bool notify, SizingMode mode)
{
    std::vector<t_atom> atoms = selectedBoxAtoms();
    beginSizeBoxes(static_cast<long>(atoms.size()), atoms.data(), notify, mode);
}

void PatcherComponent::beginSizeBoxes(long count, t_atom *boxes, bool notify, SizingMode mode)
{
    // A running sizing gesture ends first. Its finishMoveOrSizeObjects closes the open
    // transaction, so a new one opens below.
    if (sizing)
        endSizeBoxes();
    t_jpatchercontroller *ctrl = getController();
    if (!transactionOpen && ctrl) {
        // The undo name depends on the count: "sizebox" for one box and "sizeboxes" for more.
        jpatchercontroller_begintransaction_localized(ctrl, gensym(count == 1 ? "sizebox" : "sizeboxes"));
        transactionOpen = true;
    }
    putInMotion(count, boxes);
    sizing = true;
    sizingMode = mode;
    // Bounds updates stay off until finishMoveOrSizeObjects.
    boundsUpdatesSuspended = true;
    tellListeners([&](PatcherComponentListener *l) { l->sizeBoxBegin(this, notify); });
}

// The start rectangle's proportions are kept by recomputing the edges that the drag doesn't set
// directly.
void PatcherComponent::constrainAspectRatio(SizingMode mode, double &left, double &top, double &right,
                                            double &bottom, const t_rect &start)
{
    const double sx = start.x, sy = start.y, sw = start.width, sh = start.height;
    // A box of no width or height has no proportions to keep.
    if (sw == 0. || sh == 0. || !std::isfinite(sw) || !std::isfinite(sh))
        return;
    switch (mode) {
    case SizingRight:
    case SizingLeft: {
        // Side handles spread the change evenly over the opposite axis. For example, start
        // {0,0,100,50} and right=200 give g=50, so top=-25 and bottom=75: 200 by 100, still 2:1.
        const double g = (right - left) * sh / sw - sh;
        top = sy - g / 2.;
        bottom = sy + sh + g / 2.;
        break;
    }
    case SizingTop:
    case SizingBottom: {
        const double g = (bottom - top) * sw / sh - sw;
        left = sx - g / 2.;
        right = sx + sw + g / 2.;
        break;
    }
    case SizingTopLeft: {
        // The sign of c picks which axis leads. Take start {0,0,100,50} with left=-20 and top=-30:
        // c=1000-3000=-2000, so the height leads and left=100-80*2=-60.
        const double c = (sx - left) * sh + (top - sy) * sw;
        if (c < 0.)
            left = right - (bottom - top) * sw / sh;
        else
            top = bottom - (right - left) * sh / sw;
        break;
    }
    case SizingTopRight: {
        const double c = (top - sy - sh) * sw + (right - sx) * sh;
        if (c < 0.)
            right = left + (bottom - top) * sw / sh;
        else
            top = bottom - (right - left) * sh / sw;
        break;
    }
    case SizingBottomRight: {
        // Take start {0,0,100,50} with right=120 and bottom=80: c=-6000+8000=2000>0. The height
        // leads, so right=0+80*2=160.
        const double c = (sx - right) * sh + (bottom - sy) * sw;
        if (c > 0.)
            right = left + (bottom - top) * sw / sh;
        else
            bottom = top + (right - left) * sh / sw;
        break;
    }
    case SizingBottomLeft: {
        const double c = (bottom - sy - sh) * sw - (sx - left) * sh;
        if (c > 0.)
            left = right - (bottom - top) * sw / sh;
        else
            bottom = top + (right - left) * sh / sw;
        break;
    }
    default: break;
    }
}

void PatcherComponent::sizeBoxes(double dx, double dy)
{
    if (!sizing)
        return;
    const SizingMode mode = sizingMode;
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    t_jpatchercontroller *ctrl = getController();
    t_symbol *kind = getRectName();
    const bool shift = ShiftKeyDown() != 0;
    beginMotionStep();
    jpatcher_beginbulkupdate(p);
    // The loop walks a copy, so changes to boxesInMotion during the step don't disturb it.
    for (BoxComponent *bc : std::vector<BoxComponent *>(boxesInMotion)) {
        t_object *box = bc->getObject();
        const BoxGrowth g = BoxGrowth::of(box);
        // Boxes whose class doesn't grow are skipped entirely.
        if (!box || g.nogrow)
            continue;
        const bool growy = g.growy, growboth = g.growboth;
        const bool growsVertically = growy || growboth;
        // Proportions are kept under shift, and always for boxes that grow only vertically.
        const bool aspect = shift || (growy && !growboth);
        // The font scales only under shift, only for boxes that don't grow vertically, and only
        // for boxes that have a fontsize.
        const bool scaleFont = shift && !growsVertically && hasFontsize(box);
        // Each box absorbs what its class refuses on its own dragged edges.
        double dl = dragsLeft(mode) ? dx : 0., dr = dragsRight(mode) ? dx : 0.;
        double dt = dragsTop(mode) ? dy : 0., db = dragsBottom(mode) ? dy : 0.;
        t_rect nr = {0., 0., 0., 0.};
        // Pass two runs only if jbox_checksize changed the rectangle. The refused amount is moved
        // onto the dragged edge. For example, start x=0 with width 100, a left drag of 90 and a
        // minimum of 20 give diff=10, so dl=80 and left=80.
        for (int pass = 0; pass < 2; pass++) {
            t_rect cur = {0., 0., 0., 0.};
            jbox_get_rect_for_sym(box, kind, &cur);
            const juce::NamedValueSet &props = bc->getProperties();
            // The start values fall back to the current rectangle when the view carries none.
            const t_rect start = {prop(props, PROP_START_X, cur.x), prop(props, PROP_START_Y, cur.y),
                                  prop(props, PROP_START_WIDTH, cur.width), prop(props, PROP_START_HEIGHT, cur.height)};
            double left = start.x + dl, top = start.y + dt;
            double right = start.x + start.width + dr, bottom = start.y + start.height + db;
            if (aspect)
                constrainAspectRatio(mode, left, top, right, bottom, start);
            nr = {left, top, right - left, bottom - top};
            // Boxes that don't grow vertically keep their start y and height. With font scaling,
            // the loop leaves before any size check, and the proportional height stays.
            if (!growsVertically) {
                if (scaleFont)
                    break;
                nr.y = start.y;
                nr.height = start.height;
            }
            t_rect checked = nr;
            jbox_checksize(as_box(box), kind, &checked);
            bool differed = false;
            if (checked.width != nr.width) {
                const double diff = checked.width - nr.width;
                (dragsLeft(mode) ? dl : dr) += dragsLeft(mode) ? -diff : diff;
                differed = true;
            }
            // A top drag takes a refused height back from the top edge; otherwise it comes off the
            // bottom.
            if (checked.height != nr.height) {
                const double diff = checked.height - nr.height;
                (dragsTop(mode) ? dt : db) += dragsTop(mode) ? -diff : diff;
                differed = true;
            }
            if (!differed)
                break;
        }
        t_atom a;
        atom_setobj(&a, box);
        juce::NamedValueSet &props = bc->getProperties();
        const double startFont = prop(props, PROP_START_FONTSIZE, 0.);
        if (scaleFont) {
            // The font is saved once per gesture: into the controller's top transaction for undo,
            // and as the start property that ends the zero marker.
            if (startFont == 0.) {
                if (ctrl)
                    jpatchercontroller_saveattr(ctrl, jpatchercontroller_toptransaction(ctrl), 1, &a,
                                                gensym("fontsize"));
                props.set(PROP_START_FONTSIZE, jbox_get_fontsize(box));
            }
            jbox_setrect_scalefontsize(as_box(box), kind, &nr);
        } else {
            // Shift let go: the font the box had before the gesture comes back.
            if (startFont != 0. && jbox_get_fontsize(box) != startFont)
                jbox_set_fontsize(box, startFont);
            setRect(ctrl, box, kind, nr);
        }
    }
    jpatcher_finishbulkupdate(p);
    // Listeners may delete this canvas, and endMotionStep is then skipped.
    juce::Component::SafePointer<PatcherComponent> safe(this);
    tellListeners([&](PatcherComponentListener *l) { l->sizedBox(this); });
    if (safe)
        endMotionStep();
}

void PatcherComponent::endSizeBoxes()
{
    if (!sizing)
        return;
    // Listeners hear sizeBoxEnd while the sizing flag and the boxes in motion are still set.
    tellListeners([&](PatcherComponentListener *l) { l->sizeBoxEnd(this); });
    sizing = false;
    sizingMode = SizingNone;
    finishMoveOrSizeObjects();
}

// ---- moving ----

void PatcherComponent::beginMoveSelectedBoxes(bool notify)
{
    // The undo name is the translated "Move" followed by the localized word for box or boxes.
    std::vector<t_atom> atoms = selectedBoxAtoms();
    beginMoveBoxes(static_cast<long>(atoms.size()), atoms.data(), str_tr("Move"), notify);
}

void PatcherComponent::beginMoveBoxes(long count, t_atom *boxes, const char *name, bool notify)
{
    // A call during a move ends that move and starts no new one.
    if (moving) {
        endMoveBoxes();
        return;
    }
    t_jpatchercontroller *ctrl = getController();
    if (!transactionOpen && ctrl) {
        t_symbol *word = nullptr;
        // For example, with 3 boxes the name becomes the name passed in, a space, and the
        // localized word for "boxes" from the "things" table.
        localize_lookupstring(gensym("things"), gensym(count == 1 ? "box" : "boxes"), &word);
        const std::string text = std::string(name ? name : "") + " " + (word && word->name ? word->name : "");
        jpatchercontroller_begintransaction(ctrl, text.c_str());
        transactionOpen = true;
    }
    putInMotion(count, boxes);
    moving = true;
    firstMoveStep = true;
    tellListeners([&](PatcherComponentListener *l) { l->moveBoxBegin(this, notify); });
    if (view)
        object_notify(view, gensym("startmoveboxes"), nullptr);
    boundsUpdatesSuspended = true;
}

void PatcherComponent::moveBoxes(double dx, double dy)
{
    if (!moving || boxesInMotion.empty())
        return;
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    t_jpatchercontroller *ctrl = getController();
    t_symbol *kind = getRectName();
    const bool patching = !getPresentation();
    // Under shift the deltas are truncated and the smaller axis is zeroed while it stays within 9
    // units. For example, 12.7, 4.2 becomes 12, 0; but 12, 15 keeps both.
    if (ShiftKeyDown()) {
        // Locked to the axis moved along most; whole units.
        dx = std::trunc(dx);
        dy = std::trunc(dy);
        if (std::fabs(dy) > std::fabs(dx) && std::fabs(dx) <= 9.)
            dx = 0.;
        else if (std::fabs(dy) <= std::fabs(dx) && std::fabs(dy) <= 9.)
            dy = 0.;
    }
    // The first box's rectangle before the step measures how far the step moved it.
    t_object *first = boxesInMotion.front()->getObject();
    t_rect before = {0., 0., 0., 0.};
    jbox_get_rect_for_sym(first, kind, &before);
    beginMotionStep();
    jpatcher_beginbulkupdate(p);
    for (BoxComponent *bc : std::vector<BoxComponent *>(boxesInMotion)) {
        t_object *box = bc->getObject();
        t_rect cur = {0., 0., 0., 0.};
        jbox_get_rect_for_sym(box, kind, &cur);
        const juce::NamedValueSet &props = bc->getProperties();
        // Position is the start plus the delta; width and height stay as they are now.
        const t_rect r = {prop(props, PROP_START_X, cur.x) + dx, prop(props, PROP_START_Y, cur.y) + dy, cur.width,
                          cur.height};
        setRect(ctrl, box, kind, r);
    }
    jpatcher_finishbulkupdate(p);
    juce::Component::SafePointer<PatcherComponent> safe(this);
    tellListeners([&](PatcherComponentListener *l) { l->movedBox(this); });
    if (!safe)
        return;
    endMotionStep();
    // Patch cords are bent only in patching mode.
    if (patching && ctrl && !boxesInMotion.empty()) {
        // Cords between two moving boxes keep their shape: their bend points follow the first
        // box's displacement of this step.
        std::vector<t_atom> atoms = motionAtoms();
        long n = 0;
        t_atom *lines = nullptr;
        jpatcher_getfullyconnectedlines(p, static_cast<long>(atoms.size()), atoms.data(), &n, &lines);
        if (n > 0 && lines) {
            t_rect after = {0., 0., 0., 0.};
            jbox_get_rect_for_sym(first, kind, &after);
            // Bend points are saved for undo on the first step of the gesture only.
            if (firstMoveStep)
                jpatchercontroller_savelinemidpoints(ctrl, n, lines);
            // The cords move by the first box's actual displacement in this step, not by dx and
            // dy.
            jpatchercontroller_movelines(ctrl, 0, n, lines, after.x - before.x, after.y - before.y);
        }
        if (lines)
            sysmem_freeptr(lines);
    }
    firstMoveStep = false;
}

void PatcherComponent::endMoveBoxes()
{
    // A client that heard "startmoveboxes" hears "endmoveboxes"; no other.
    if (!moving)
        return;
    tellListeners([&](PatcherComponentListener *l) { l->moveBoxEnd(this); });
    moving = false;
    if (view)
        object_notify(view, gensym("endmoveboxes"), nullptr);
    finishMoveOrSizeObjects();
}

void PatcherComponent::finishMoveOrSizeObjects()
{
    // The span is taken before the list is cleared, because it needs the moving boxes.
    std::vector<t_atom> atoms = motionAtoms();
    t_rect span = {0., 0., 0., 0.};
    if (!atoms.empty())
        jpatcher_boxspan(reinterpret_cast<t_jpatcher *>(patcher), view, static_cast<long>(atoms.size()),
                         atoms.data(), &span);
    for (size_t i = boxesInMotion.size(); i-- > 0;)
        clearStart(boxesInMotion[i]);
    boxesInMotion.clear();
    if (transactionOpen) {
        transactionOpen = false;
        jpatchercontroller_endtransaction(getController());
    }
    boundsUpdatesSuspended = false;
    if (atoms.empty())
        return;
    // A span still in view only updates the bounds. Otherwise the viewport scrolls to show the
    // moved boxes.
    const t_rect visible = getVisibleCanvasRect();
    if (rectsIntersect(span, visible))
        doUpdateBounds();
    else
        scrollViewportToShow(&span, true);
}

// ---- cord handles ----

void PatcherComponent::scheduleCordHandleUpdate()
{
    // The update is deferred through the qelem and skipped while views are being freed.
    if (cordHandleUpdate && !freeingViews)
        qelem_set(cordHandleUpdate);
}

void PatcherComponent::freePatchlineHandleComponents()
{
    PatcherLayerComponent *overlay = layers[Overlay];
    // The walk runs backwards because each delete takes a child out of the overlay. The handle
    // being dragged is kept.
    for (int i = overlay->getNumChildComponents(); --i >= 0;) {
        auto *h = dynamic_cast<PatchlineHandleComponent *>(overlay->getChildComponent(i));
        if (h && h != currentCordHandle)
            delete h;
    }
}

void PatcherComponent::doUpdatePatchlineHandleComponents()
{
    freePatchlineHandleComponents();
    // While a handle is dragged, only its bounds follow; no handles are rebuilt.
    if (currentCordHandle) {
        currentCordHandle->updateComponentBounds();
        return;
    }
    for (int i = 0; i < lineSelection->getNumSelected(); i++)
        if (auto *lc = dynamic_cast<PatchlineComponent *>(lineSelection->getSelectedItem(i)))
            createPatchlineHandleComponent(lc);
}

void PatcherComponent::createPatchlineHandleComponent(PatchlineComponent *cord)
{
    // No handles are made while one is being dragged.
    if (currentCordHandle || !cord || !cord->getObject())
        return;
    long ac = 0;
    t_atom *av = nullptr;
    // Only the count is used, and the atoms are freed at once.
    object_attr_getvalueof(cord->getObject(), gensym("allpoints"), &ac, &av);
    if (av)
        sysmem_freeptr(av);
    // Two atoms count per point, so ac/2-1 is the last point. For example, eight atoms give
    // handles at 0 and 3.
    for (int index : {0, static_cast<int>(ac / 2 - 1)}) {
        auto *h = new PatchlineHandleComponent(this, cord, index);
        layers[Overlay]->addAndMakeVisible(h);
        h->updateComponentBounds();
    }
}

// A non-null handle becomes the dragged one. Null ends the drag and deletes the old handle unless
// its cord is still selected, then schedules a rebuild of the handles.
void PatcherComponent::setPatchlineHandleComponent(PatchlineHandleComponent *handle)
{
    if (handle) {
        currentCordHandle = handle;
        return;
    }
    PatchlineHandleComponent *old = currentCordHandle;
    currentCordHandle = nullptr;
    if (old) {
        PatchlineComponent *lc = old->getPatchline();
        if (!lc || !lineSelection->isSelected(lc))
            delete old;
    }
    scheduleCordHandleUpdate();
}

void PatcherComponent::releasePatchlineHandleComponentLine(PatchlineComponent *cord)
{
    PatcherLayerComponent *overlay = layers[Overlay];
    if (!overlay)
        return;
    // Each handle on the cord is detached from it.
    for (int i = overlay->getNumChildComponents(); --i >= 0;)
        if (auto *h = dynamic_cast<PatchlineHandleComponent *>(overlay->getChildComponent(i));
            h && h->getPatchline() == cord)
            h->moveHandleToPatchline(nullptr);
}
