// The canvas's mouse and keyboard in a locked view (see PatcherComponent.h): the gates box views
// ask before their objects get a message, the events on empty canvas area, the cord under the
// mouse and the mouse-near state told to the listeners, the keys told to the key delegate and the
// key objects, and the text-edit entry points of the view object. Every view is locked. Main
// thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/keyevent.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/BoxSizingComponent.h"
#include "jpatcherlib/ui/PatchlineHandleComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherComponentListener.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherWorldComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/DesktopHooks.h"

namespace {

// A key press as the key objects were told of it: the press, its repeat flag and the toolkit's
// own key code (the platform code passed on).
struct KeyDown {
    juce::KeyPress key;
    long repeat;
    int platform;
};

// The keys down, shared by every canvas (main thread only).
std::vector<KeyDown> &keys_down()
{
    static std::vector<KeyDown> list;
    return list;
}

bool (*s_keyDownReader)(int) = nullptr;

bool toolkit_key_down(int code) { return juce::KeyPress::isKeyCurrentlyDown(code); }

t_symbol *sym_unlockedinteraction()
{
    static t_symbol *s = gensym("unlockedinteraction");
    return s;
}

void set_unlockedinteraction(t_object *view, long on)
{
    if (view)
        object_attr_setlong(view, sym_unlockedinteraction(), on);
}

// The answer of the auto-repeat tracker for the key event being handled, asked once for it: a box
// view that passes a key on to its canvas has asked already (the shared tracker would take a
// second question for a repeat).
struct RepeatMemo {
    int code = 0;
    long repeat = 0;
    bool pending = false;
};
RepeatMemo &repeat_memo()
{
    static RepeatMemo m;
    return m;
}

} // namespace

// ---- key state shared with the box views ----

void PatcherComponent::setKeyDownReader(bool (*reader)(int)) { s_keyDownReader = reader; }

bool PatcherComponent::isKeyDown(int keycode)
{
    return s_keyDownReader ? s_keyDownReader(keycode) : toolkit_key_down(keycode);
}

size_t PatcherComponent::keysDownCount() { return keys_down().size(); }

void PatcherComponent::clearKeysDown() { keys_down().clear(); }

long PatcherComponent::beginKeyEvent(const juce::KeyPress &key)
{
    RepeatMemo &m = repeat_memo();
    if (m.pending && m.code == key.getKeyCode())
        return m.repeat;
    m = {key.getKeyCode(), jkeyboard_repeattracker().pressed(key.getKeyCode()), true};
    return m.repeat;
}

void PatcherComponent::endKeyEvent() { repeat_memo().pending = false; }

// ---- gates ----

bool PatcherComponent::mouseDown(const juce::MouseEvent &ev, BoxComponent *box, HitKind kind, long index, bool)
{
    juce::Component::SafePointer<BoxComponent> safe(box);
    const juce::MouseEvent e = ev.getEventRelativeTo(world);
    const bool ignore = box && jbox_get_ignoreclick(box->getObject());
    mouseIsDown = true;
    pressedWhileLocked = getLocked();
    if (view)
        object_notify(view, gensym("startdrag"), nullptr);
    pressPoint = e.getPosition();
    // A press on a box's sizing handle: an enabled one sizes (kind 4), a disabled one moves the
    // boxes (kind 1) unless the box claims the point.
    handlePress = false;
    const bool fromHandle = dynamic_cast<BoxSizingComponent *>(ev.eventComponent) != nullptr;
    if (kind == HitHandle && safe)
        return pressHandle(box, kind, index);
    bool accepted = false;
    if (kind != HitHandle) {
        if (ignore)
            return fromHandle && safe ? pressHandle(box, kind, 0) : false;
        set_unlockedinteraction(view, 1);
        long code = JBOX_HIT_NOTHING, part = 0;
        if (safe) {
            double cx = 0., cy = 0.;
            worldToCanvas(pressPoint.x, pressPoint.y, cx, cy);
            jbox_hittest(reinterpret_cast<t_jbox *>(box->getObject()), view, &code, &part, cx, cy);
        }
        accepted = code != JBOX_HIT_NOTHING;
        if (!accepted)
            set_unlockedinteraction(view, 0);
        endEditingUnder();
    }
    if (!safe)
        return false;
    if (accepted) {
        pressKind = kind;
        pressHolder = box;
        return true;
    }
    if (fromHandle && kind == HitBox)
        return pressHandle(box, kind, 0);
    if (kind == HitNothing || kind == HitBox) {
        if (editedBox)
            endEditBox();
        updateMouseNearParameters(HitNothing, box, 0);
        pressKind = HitNothing;
        lastMousePoint = pressPoint;
        return false;
    }
    return false;
}

bool PatcherComponent::mouseDrag(const juce::MouseEvent &ev, BoxComponent *)
{
    if (isCurrentlyBlockedByAnotherModalComponent())
        return false;
    // True while the box holds the press.
    if (getUnlockedInteraction())
        return true;
    if (handlePress)
        dragHandle(ev);
    return false;
}

bool PatcherComponent::mouseUp(const juce::MouseEvent &, BoxComponent *)
{
    if (getUnlockedInteraction()) {
        set_unlockedinteraction(view, 0);
        mouseIsDown = false;
        pressHolder = nullptr;
        return true;
    }
    pressKind = HitNothing;
    pressIndex = 0;
    pressHolder = nullptr;
    endHandleGesture();
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)->mouseUpOverBox(this);
    if (view)
        object_notify(view, gensym("enddrag"), nullptr);
    mouseIsDown = false;
    return false;
}

bool PatcherComponent::mouseMove(const juce::MouseEvent &, BoxComponent *)
{
    if (nearKind == HitLineLocked)
        updateMouseNearParameters(HitNothing, nullptr, 0);
    return true;
}

bool PatcherComponent::mouseEnter(const juce::MouseEvent &, BoxComponent *) { return true; }

bool PatcherComponent::mouseExit(const juce::MouseEvent &, BoxComponent *)
{
    updateMouseNearParameters(HitNothing, nullptr, 0);
    return true;
}

bool PatcherComponent::mouseDoubleClick(const juce::MouseEvent &, BoxComponent *) { return true; }

bool PatcherComponent::mouseWheelMove(const juce::MouseEvent &, float, float, BoxComponent *) { return true; }

bool PatcherComponent::keyPressed(const juce::KeyPress &, BoxComponent *) { return true; }

bool PatcherComponent::focusGained(FocusChangeType, BoxComponent *) { return true; }

// ---- empty canvas area ----

void PatcherComponent::mouseDown(const juce::MouseEvent &ev)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    const juce::MouseEvent e = ev.getEventRelativeTo(world);
    mouseIsDown = true;
    content->grabKeyboardFocus();
    pressPoint = lastMousePoint = e.getPosition();
    if (editedBox)
        endEditBox();
    pressedWhileLocked = true;
}

void PatcherComponent::mouseMove(const juce::MouseEvent &ev)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    lastMousePoint = ev.getEventRelativeTo(world).getPosition();
    int segment = 1;
    if (PatchlineComponent *lc = getPatchLineForMouseEvent(ev, &segment))
        updateMouseNearParameters(HitLineLocked, lc, segment);
    else
        updateMouseNearParameters(HitNothing, nullptr, 0);
}

void PatcherComponent::mouseDrag(const juce::MouseEvent &) {}

void PatcherComponent::mouseUp(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    if (!pressedWhileLocked)
        return;
    mouseIsDown = false;
    if (e.mods.isCommandDown() && view && zgetfn(view, gensym("updatecommand")))
        object_method(view, gensym("updatecommand"), gensym("edit"));
}

void PatcherComponent::mouseEnter(const juce::MouseEvent &)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    // An embedded canvas: the box view that holds it shows its annotation when the outer view is
    // locked. Annotations are not drawn yet, so there is nothing to show.
}

void PatcherComponent::mouseExit(const juce::MouseEvent &) {}

// ---- cords under the mouse and the mouse-near state ----

PatchlineComponent *PatcherComponent::getPatchLineForMouseEvent(const juce::MouseEvent &e, int *segment)
{
    return getPatchLineAt(e.getEventRelativeTo(world).getPosition(), segment);
}

namespace
{
// The grid cell of a coordinate along one side (wide arithmetic: bounds may lie far apart).
int cellIndex(int64_t v, int origin, int size) { return static_cast<int>((v - origin) / size); }
} // namespace

PatchlineComponent *PatcherComponent::getPatchLineAt(juce::Point<int> p, int *segment)
{
    // While the mouse is on a cord handle, the cord is the handle's.
    if (currentCordHandle)
        if (PatchlineComponent *lc = currentCordHandle->getPatchline())
            return lc;
    if (!layers[Cords]->isVisible())
        return nullptr;
    // The probe square of every cord's hit test (PatchlineComponent::hitTest), made once for the
    // point: the cord layer lies at the world's origin, so its children's bounds are world pixels.
    // A cord view whose bounds miss the square is passed over without a call.
    int size = static_cast<int>(std::nearbyint(static_cast<float>(3. * getZoomFactor())));
    if (size < 1)
        size = 1;
    const juce::Rectangle<int> square(p.x - size / 2, p.y - size / 2, size, size);
    auto hits = [&](PatchlineComponent *lc) {
        return lc->isVisible() && square.intersects(lc->getBounds()) && lc->intersects(square, segment);
    };
    for (int i = 0; i < lineSelection->getNumSelected(); i++)
        if (auto *lc = dynamic_cast<PatchlineComponent *>(lineSelection->getSelectedItem(i)); lc && hits(lc))
            return lc;
    if (!cordBoundsKnown) {
        cordBounds.clear();
        cordBounds.reserve(lineViews.size());
        for (PatchlineComponent *lc : lineViews)
            if (lc->isVisible())
                cordBounds.push_back({lc->getBounds(), lc});
        buildCordGrid();
        cordBoundsKnown = true;
    }
    // The cords listed in the cells under the square and the wide ones, tried in the order made.
    cordCandidates.clear();
    int sources = 0;
    const juce::Rectangle<int> near = square.getIntersection(cordGridArea);
    if (!near.isEmpty()) {
        const int c0 = cellIndex(near.getX(), cordGridArea.getX(), cordCellSize);
        const int c1 = cellIndex(static_cast<int64_t>(near.getRight()) - 1, cordGridArea.getX(), cordCellSize);
        const int r0 = cellIndex(near.getY(), cordGridArea.getY(), cordCellSize);
        const int r1 = cellIndex(static_cast<int64_t>(near.getBottom()) - 1, cordGridArea.getY(), cordCellSize);
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++) {
                const std::vector<int> &cell = cordCells[static_cast<size_t>(r * cordCols + c)];
                if (!cell.empty()) {
                    cordCandidates.insert(cordCandidates.end(), cell.begin(), cell.end());
                    sources++;
                }
            }
    }
    if (!wideCords.empty()) {
        cordCandidates.insert(cordCandidates.end(), wideCords.begin(), wideCords.end());
        sources++;
    }
    if (sources > 1) {
        std::sort(cordCandidates.begin(), cordCandidates.end());
        cordCandidates.erase(std::unique(cordCandidates.begin(), cordCandidates.end()), cordCandidates.end());
    }
    for (int i : cordCandidates) {
        const CordBounds &cb = cordBounds[static_cast<size_t>(i)];
        if (square.intersects(cb.bounds) && cb.view->intersects(square, segment))
            return cb.view;
    }
    return nullptr;
}

void PatcherComponent::buildCordGrid()
{
    cordCells.clear();
    wideCords.clear();
    cordGridArea = {};
    cordCols = cordRows = 0;
    // Empty bounds meet no square: such cords are left out of the grid.
    bool any = false;
    for (const CordBounds &cb : cordBounds)
        if (!cb.bounds.isEmpty()) {
            cordGridArea = any ? cordGridArea.getUnion(cb.bounds) : cb.bounds;
            any = true;
        }
    if (!any)
        return;
    // At most 128 cells a side, of at least 64 pixels.
    constexpr int kCellsPerSide = 128, kMinCell = 64, kMaxCellsPerCord = 256;
    const int64_t extent = std::max(cordGridArea.getWidth(), cordGridArea.getHeight());
    cordCellSize = static_cast<int>(std::max<int64_t>(kMinCell, extent / kCellsPerSide + 1));
    cordCols = (cordGridArea.getWidth() - 1) / cordCellSize + 1;
    cordRows = (cordGridArea.getHeight() - 1) / cordCellSize + 1;
    cordCells.assign(static_cast<size_t>(cordCols) * static_cast<size_t>(cordRows), {});
    for (size_t i = 0; i < cordBounds.size(); i++) {
        const juce::Rectangle<int> &b = cordBounds[i].bounds;
        if (b.isEmpty())
            continue;
        const int c0 = cellIndex(b.getX(), cordGridArea.getX(), cordCellSize);
        const int c1 = cellIndex(static_cast<int64_t>(b.getRight()) - 1, cordGridArea.getX(), cordCellSize);
        const int r0 = cellIndex(b.getY(), cordGridArea.getY(), cordCellSize);
        const int r1 = cellIndex(static_cast<int64_t>(b.getBottom()) - 1, cordGridArea.getY(), cordCellSize);
        if (static_cast<int64_t>(c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsPerCord) {
            wideCords.push_back(static_cast<int>(i));
            continue;
        }
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++)
                cordCells[static_cast<size_t>(r * cordCols + c)].push_back(static_cast<int>(i));
    }
}

void PatcherComponent::updateMouseNearParameters(HitKind kind, juce::Component *component, long index)
{
    if (kind == nearKind && component == nearComponent && index == nearIndex)
        return;
    using Tell = void (PatcherComponentListener::*)(PatcherComponent *);
    auto tell = [this](Tell fn) {
        // A listener may remove itself while it is told: the list is walked on a copy.
        const std::vector<PatcherComponentListener *> copy = listeners;
        for (auto it = copy.rbegin(); it != copy.rend(); ++it)
            if (std::find(listeners.begin(), listeners.end(), *it) != listeners.end())
                ((*it)->*fn)(this);
    };
    switch (nearKind) {
    case HitBox: tell(&PatcherComponentListener::mouseExitBox); break;
    case HitInletArea: tell(&PatcherComponentListener::mouseExitInletArea); break;
    case HitOutletArea: tell(&PatcherComponentListener::mouseExitOutletArea); break;
    case HitLine: tell(&PatcherComponentListener::mouseExitLine); break;
    case HitLineLocked: tell(&PatcherComponentListener::mouseExitLineLocked); break;
    default: break;
    }
    nearKind = kind;
    nearComponent = component;
    nearIndex = index;
    switch (kind) {
    case HitBox: tell(&PatcherComponentListener::mouseEnterBox); break;
    case HitInletArea: tell(&PatcherComponentListener::mouseEnterInletArea); break;
    case HitOutletArea: tell(&PatcherComponentListener::mouseEnterOutletArea); break;
    case HitLine: tell(&PatcherComponentListener::mouseEnterLine); break;
    case HitLineLocked: tell(&PatcherComponentListener::mouseEnterLineLocked); break;
    default: break;
    }
}

void PatcherComponent::forgetInputComponent(juce::Component *c)
{
    if (!c)
        return;
    cordViewsChanged(); // a cord view may be leaving
    if (pressHolder == c) {
        pressHolder = nullptr;
        if (auto *bc = dynamic_cast<BoxComponent *>(c))
            bc->releaseHeldPress();
        if (getUnlockedInteraction())
            set_unlockedinteraction(view, 0);
        mouseIsDown = false;
    }
    if (nearComponent == c)
        updateMouseNearParameters(HitNothing, nullptr, 0);
}

// ---- keys ----

bool PatcherComponent::sendKeyMessageToObject(t_object *target, const juce::KeyPress &key, t_symbol *selector)
{
    if (!target || !selector)
        return false;
    method m = zgetfn(target, selector);
    if (!m)
        return false;
    // The repeat flag of the key event being handled; a message sent outside one is no repeat.
    const RepeatMemo &memo = repeat_memo();
    const long repeat = memo.pending && memo.code == key.getKeyCode() ? memo.repeat : 0;
    const long code = nox_keycode_from_juce_keycode(key.getKeyCode());
    const long mods = nox_modifiers_from_juce_modifier_keys(key.getModifiers(), repeat);
    const long character = nox_character_from_juce_keypress(key);
    return reinterpret_cast<t_atom_long>(
               reinterpret_cast<void *(*)(t_object *, t_object *, long, long, long)>(m)(target, view, code, mods,
                                                                                         character)) != 0;
}

bool PatcherComponent::keyPressedFromContentComponent(const juce::KeyPress &key)
{
    // The one repeat answer for this key event (asked already when a box view passed it on): the
    // delegate's message and the key objects share it.
    const long repeat = beginKeyEvent(key);
    bool used = false;
    auto *pv = reinterpret_cast<t_patcherview *>(view);
    juce::Component::SafePointer<PatcherComponent> safe(this);
    if (pv && (getLocked() || mouseIsDown) && pv->keydelegate)
        used = sendKeyMessageToObject(pv->keydelegate, key, gensym("key"));
    endKeyEvent();
    if (!safe)
        return used;
    if (!g_msg_debug_intraceloop) {
        const long character = nox_character_from_juce_keypress(key);
        const long mods = nox_modifiers_from_juce_modifier_keys(key.getModifiers(), 0);
        const long code = nox_keycode_from_juce_keycode(key.getKeyCode());
        const int platform = key.getKeyCode();
        std::vector<KeyDown> &list = keys_down();
        bool skip = false;
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i].key.getKeyCode() != key.getKeyCode())
                continue;
            if (repeat) {
                skip = true;
            } else {
                // Its release was missed: the key objects hear it now, before the new press.
                nox_unicodekeyup(character, platform, mods, code);
                list.erase(list.begin() + static_cast<long>(i));
            }
            break;
        }
        if (!skip && getTopLevelPatcherComponent() == this) {
            nox_unicodekeydown(character, platform, mods, code);
            keys_down().push_back({key, repeat, platform});
        }
    }
    if (!safe)
        return used;
    if (!used && key.getKeyCode() == juce::KeyPress::escapeKey) {
        if (view)
            object_method(view, gensym("finddoneclicked"));
    } else if (used) {
        if (auto *peer = getPeer())
            peer->performAnyPendingRepaintsNow();
    }
    return used;
}

bool PatcherComponent::keyStateChangedFromContentComponent(bool keyDown)
{
    jkeyboard_repeattracker().statechanged(keyDown, s_keyDownReader ? s_keyDownReader : nullptr);
    juce::Component::SafePointer<PatcherComponent> safe(this);
    std::vector<KeyDown> &list = keys_down();
    for (size_t i = list.size(); i-- > 0;) {
        if (i >= list.size())
            continue; // a delegate's answer shortened the list
        const KeyDown entry = list[i];
        if (isKeyDown(entry.key.getKeyCode()) || (!s_keyDownReader && entry.key.isCurrentlyDown()))
            continue;
        nox_unicodekeyup(nox_character_from_juce_keypress(entry.key), entry.platform,
                         nox_modifiers_from_juce_modifier_keys(entry.key.getModifiers(), 0),
                         nox_keycode_from_juce_keycode(entry.key.getKeyCode()));
        list.erase(list.begin() + static_cast<long>(i));
        if (!safe)
            return false;
        if (auto *pv = reinterpret_cast<t_patcherview *>(view); pv && pv->keydelegate)
            sendKeyMessageToObject(pv->keydelegate, entry.key, gensym("keyup"));
        if (!safe)
            return false;
    }
    return false;
}

// ---- text editing in boxes ----

void PatcherComponent::beginEditBox(t_object *box, const char *text)
{
    if (g_msg_debug_intraceloop)
        return;
    BoxComponent *bc = box ? boxComponentFromBox(box) : nullptr;
    if (!bc)
        return;
    boxSelection->deselectAll();
    lineSelection->deselectAll();
    juce::Component::SafePointer<BoxComponent> safe(bc);
    bc->beginEdit(nullptr);
    if (text && safe)
        bc->insertText(text);
}

SelectableComponent *PatcherComponent::endEditBox()
{
    BoxComponent *bc = editedBox;
    if (!bc)
        return nullptr;
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    struct _dictionary *moniker = p ? jpatcher_monikerforobject(p, bc->getObject()) : nullptr;
    juce::Component::SafePointer<PatcherComponent> safe(this);
    bc->endEdit();
    if (!moniker)
        return nullptr;
    t_object *now = jpatcher_objectformoniker(p, reinterpret_cast<t_object *>(moniker));
    object_free(moniker);
    return now && safe ? boxComponentFromBox(now) : nullptr;
}

void PatcherComponent::setEditBoxCaretPosition(int position)
{
    if (editedBox)
        editedBox->setTextCaretPosition(position);
}

void PatcherComponent::setEditBoxHighlightedRegion(int start, int end)
{
    // From start to end; a negative end means to the end of the text.
    if (editedBox)
        editedBox->setTextHighlightedRegion(start, end < 0 ? -1 : std::max(0, end - start));
}

void PatcherComponent::endEditingUnder()
{
    PatcherComponent *top = getTopLevelPatcherComponent();
    if (BoxComponent *bc = top->getEditedBox())
        bc->endEdit();
    if (top != this && editedBox)
        editedBox->endEdit();
}
