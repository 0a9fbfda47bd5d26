// The input side of a box view (see BoxComponent.h): hit testing, the mouse, wheel, key and focus
// messages its object gets after the canvas's gate agrees, the cursor, file drops and the
// tooltip. Every view is locked, so the paths of an unlocked view (the unlocked-interaction
// negotiation, gestures routed to a child component, inlet and outlet areas) are not taken. Any
// message may delete the box view: each path holds a safe pointer and stops when it is gone.
// Main thread.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/files/path.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "system/sysutf.h"

namespace {

bool s_specialHitTestMode = false;
// The screen position a relative drag measures from.
juce::Point<int> s_lastorigin;
// The keys whose "key" a box was sent, for their "keyup".
std::vector<juce::KeyPress> &box_keys_down()
{
    static std::vector<juce::KeyPress> keys;
    return keys;
}

using MouseFn = void *(*)(void *, t_object *, t_pt, long);
using WheelFn = void *(*)(void *, t_object *, t_pt, long, double, double);
using DropFn = void *(*)(void *, t_object *, long, t_atom *, long, long);

t_symbol *S(const char *s) { return gensym(s); }

// The modifier flags a held key is compared by: shift, control, option and command.
int key_modifier_flags(int flags)
{
    return flags & (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                    juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier);
}

} // namespace

void BoxComponent::setSpecialHitTestMode(bool on) { s_specialHitTestMode = on; }

// ---- hit testing ----

bool BoxComponent::hitTest(int x, int y)
{
    if (!s_specialHitTestMode && !juce::Component::hitTest(x, y))
        return false;
    if (boxGone)
        return false;
    double cx = 0., cy = 0.;
    canvas->worldToCanvas(x + getX(), y + getY(), cx, cy);
    long code = JBOX_HIT_NOTHING, part = 0;
    jbox_hittest(box(), view(), &code, &part, cx, cy);
    return code != JBOX_HIT_NOTHING;
}

// ---- mouse arguments and messages ----

void BoxComponent::getMouseCoordinatesAndModifiers(const juce::MouseEvent &e, double &x, double &y, long &modifiers)
{
    double cx = 0., cy = 0.;
    canvas->componentPositionToCanvas(e.eventComponent ? e.eventComponent : this, e.x, e.y, cx, cy);
    t_rect r = {0., 0., 0., 0.};
    canvas->getBoxRect(boxObject, &r);
    x = cx - r.x;
    y = cy - r.y;
    modifiers = nox_modifiers_from_juce_modifier_keys(e.mods, 0);
}

long BoxComponent::sendMouseArguments(t_symbol *selector, double x, double y, long modifiers)
{
    // A direct call to the object that answers the selector for the box (the box itself, or what
    // its class's decorator gives); a selector nobody answers reaches a function doing nothing.
    auto fn = reinterpret_cast<MouseFn>(object_method_direct_getmethod(boxObject, selector));
    void *target = object_method_direct_getobject(boxObject, selector);
    return reinterpret_cast<t_atom_long>(fn(target, view(), t_pt{x, y}, modifiers));
}

long BoxComponent::sendMouseMessage(const juce::MouseEvent &e, t_symbol *selector)
{
    double x = 0., y = 0.;
    long mods = 0;
    getMouseCoordinatesAndModifiers(e, x, y, mods);
    return sendMouseArguments(selector, x, y, mods);
}

void BoxComponent::sendMouseWheelMessage(const juce::MouseEvent &e, double dx, double dy)
{
    double x = 0., y = 0.;
    long mods = 0;
    getMouseCoordinatesAndModifiers(e, x, y, mods);
    auto fn = reinterpret_cast<WheelFn>(object_method_direct_getmethod(boxObject, S("mousewheel")));
    void *target = object_method_direct_getobject(boxObject, S("mousewheel"));
    fn(target, view(), t_pt{x, y}, mods, dx, dy);
}

// ---- press, drag, release ----

void BoxComponent::mouseDown(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    juce::Component::SafePointer<BoxComponent> safe(this);
    mouseDownOnBox = false;
    if (!canvas->mouseDown(e, this, PatcherComponent::HitNothing, 0, true) || !safe)
        return;
    double x = 0., y = 0.;
    long mods = 0;
    getMouseCoordinatesAndModifiers(e, x, y, mods);
    const bool popup = (mods & (NOX_MOD_CONTROL | NOX_MOD_RIGHTBUTTON)) != 0;
    const bool help = g_nox_options.helpinlockedpatchers && (mods & NOX_MOD_OPTION);
    if (canvas->getLocked() && popup && !help) {
        if (sendMouseArguments(S("boxcontextmenu"), x, y, mods) != 0 || !safe) {
            // The object took the click for its menu: the press it holds ends here.
            if (safe)
                canvas->mouseUp(e, this);
            return;
        }
    }
    mouseDownOnBox = true;
    savedCursor = getMouseCursor();
    pressX = x;
    pressY = y;
    pressModifiers = mods;
    pressScreenPosition = e.getScreenPosition();
    usergesture_begin(1);
    sendMouseArguments(S("mousedown"), x, y, mods);
    if (safe && box()->b_mousedragdelta && mouseDownOnBox) {
        s_lastorigin = pressScreenPosition;
        setMouseCursor(juce::MouseCursor::NoCursor);
    }
}

void BoxComponent::mouseDrag(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    if (!canvas->mouseDrag(e, this))
        return;
    if (box()->b_mousedragdelta)
        dragDelta(e);
    else
        sendMouseMessage(e, S("mousedrag"));
}

void BoxComponent::dragDelta(const juce::MouseEvent &e)
{
    juce::Component::SafePointer<BoxComponent> safe(this);
    const juce::Point<int> now = e.getScreenPosition();
    const juce::Point<int> d = now - s_lastorigin;
    s_lastorigin = now;
    if (d.x == 0 && d.y == 0)
        return;
    const long mods = nox_modifiers_from_juce_modifier_keys(e.mods, 0);
    sendMouseArguments(S("mousedragdelta"), d.x, d.y, mods);
    if (!safe)
        return;
    // An endless drag never reaches the screen's edge: past a margin of 10 the pointer goes back
    // to the middle of the display that holds the press.
    t_rect r = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(0, &r, pressScreenPosition.x, pressScreenPosition.y);
    const juce::Rectangle<int> area(static_cast<int>(r.x) + 10, static_cast<int>(r.y) + 10,
                                    std::max(0, static_cast<int>(r.width) - 20),
                                    std::max(0, static_cast<int>(r.height) - 20));
    // No display known (no display at all): nothing to keep the pointer inside.
    if (!area.isEmpty() && !area.contains(now)) {
        const juce::Point<int> centre(area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
        juce::Desktop::setMousePosition(centre);
        s_lastorigin = centre;
    }
}

void BoxComponent::mouseUp(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    juce::Component::SafePointer<BoxComponent> safe(this);
    if (!canvas->mouseUp(e, this) || !safe || !mouseDownOnBox)
        return;
    if (box()->b_mousedragdelta) {
        juce::Desktop::setMousePosition(pressScreenPosition);
        setMouseCursor(savedCursor);
        sendMouseArguments(S("mouseup"), pressX, pressY, nox_modifiers_from_juce_modifier_keys(e.mods, 0));
    } else {
        sendMouseMessage(e, S("mouseup"));
    }
    usergesture_end();
    if (safe)
        mouseDownOnBox = false;
}

void BoxComponent::releaseHeldPress()
{
    if (!mouseDownOnBox)
        return;
    mouseDownOnBox = false;
    // A box whose memory is given back already cannot be told; its gesture still ends.
    if (!boxGone) {
        if (box()->b_mousedragdelta)
            setMouseCursor(savedCursor);
        sendMouseArguments(S("mouseup"), pressX, pressY, pressModifiers);
    }
    usergesture_end();
}

// ---- other mouse events ----

void BoxComponent::mouseMove(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    if (canvas->mouseMove(e, this))
        sendMouseMessage(e, S("mousemove"));
}

void BoxComponent::mouseEnter(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    juce::Component::SafePointer<BoxComponent> safe(this);
    // The annotation goes to the clue window first.
    showAnnotation();
    if (safe && canvas->mouseEnter(e, this))
        sendMouseMessage(e, S("mouseenter"));
}

void BoxComponent::mouseExit(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    juce::Component::SafePointer<BoxComponent> safe(this);
    clearAnnotation();
    if (safe && canvas->mouseExit(e, this) && safe)
        sendMouseMessage(e, S("mouseleave"));
}

void BoxComponent::mouseDoubleClick(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    if (canvas->mouseDoubleClick(e, this))
        sendMouseMessage(e, S("mousedoubleclick"));
}

void BoxComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    const double m = jgraphics_getscrollmultiplier();
    const double dx = wheel.deltaX * m, dy = wheel.deltaY * m;
    if (canvas->mouseWheelMove(e, static_cast<float>(dx), static_cast<float>(dy), this)
        && canvas->getBoxMethod(boxObject, S("mousewheel"))) {
        sendMouseWheelMessage(e, dx, dy);
        return;
    }
    // The class has no wheel: the canvas's viewport scrolls.
    juce::Component::mouseWheelMove(e, wheel);
}

// ---- keys ----

bool BoxComponent::sendKeyPressMessage(const juce::KeyPress &key)
{
    box_keys_down().push_back(key);
    return canvas->sendKeyMessageToObject(boxObject, key, S("key"));
}

bool BoxComponent::keyPressed(const juce::KeyPress &key)
{
    const ScopedEventContext nox_ec(EventContextType::keyboard, this);
    juce::Component::SafePointer<BoxComponent> safe(this);
    PatcherComponent *c = canvas;
    PatcherComponent::beginKeyEvent(key);
    if (!c->keyPressed(key, this))
        return false;
    const bool consumed = sendKeyPressMessage(key);
    if (consumed) {
        PatcherComponent::endKeyEvent();
        return true;
    }
    // Not consumed: the key goes on to the canvas, which reuses this event's repeat answer.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && safe)
        c->grabKeyboardFocus();
    return false;
}

bool BoxComponent::keyStateChanged(bool)
{
    const ScopedEventContext nox_ec(EventContextType::keyboard, this);
    juce::Component::SafePointer<BoxComponent> safe(this);
    std::vector<juce::KeyPress> &keys = box_keys_down();
    const int now = key_modifier_flags(jkeyboard_readnow().modifiers);
    for (size_t i = keys.size(); i-- > 0 && safe && !boxGone;) {
        if (i >= keys.size())
            continue;
        const juce::KeyPress k = keys[i];
        if (PatcherComponent::isKeyDown(k.getKeyCode()) && key_modifier_flags(k.getModifiers().getRawFlags()) == now)
            continue;
        keys.erase(keys.begin() + static_cast<long>(i));
        canvas->sendKeyMessageToObject(boxObject, k, S("keyup"));
    }
    return false;
}

// ---- focus ----

void BoxComponent::focusGained(FocusChangeType type)
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    handleFocusGained(type);
}

void BoxComponent::focusLost(FocusChangeType type)
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    // The focus went to a child (the text editor of the box's text): the box keeps it.
    if (hasKeyboardFocus(true))
        return;
    juce::Component::SafePointer<BoxComponent> safe(this);
    // Every key this box was told of is released, the last first.
    std::vector<juce::KeyPress> keys;
    keys.swap(box_keys_down());
    for (size_t i = keys.size(); i-- > 0 && safe && !boxGone;)
        canvas->sendKeyMessageToObject(boxObject, keys[i], S("keyup"));
    if (safe)
        handleFocusLost(type);
}

void BoxComponent::focusOfChildComponentChanged(FocusChangeType type)
{
    if (hasKeyboardFocus(true))
        handleFocusGained(type);
    else
        handleFocusLost(type);
}

void BoxComponent::handleFocusGained(FocusChangeType type)
{
    if (!canvas->focusGained(type, this)) {
        repaint();
        return;
    }
    if (boxGone)
        return;
    // The focus moving on to a child (the text editor) is no new focus for the box.
    juce::Component::SafePointer<BoxComponent> safe(this);
    if (!focusMessageSent) {
        focusMessageSent = true;
        object_method(boxObject, S("focusgained"), view());
    }
    if (safe && !boxGone && textfieldComponent && !isEditing() && textfieldComponent->getTextfield() &&
        !textfield_get_noactivate(textfieldComponent->getTextfield()))
        beginEdit(nullptr);
}

void BoxComponent::handleFocusLost(FocusChangeType)
{
    repaint();
    if (focusMessageSent && !boxGone) {
        focusMessageSent = false;
        object_method(boxObject, S("focuslost"), view());
    }
}

juce::MouseCursor BoxComponent::getMouseCursor()
{
    if (!canvas->getLocked() && !canvas->getUnlockedInteraction())
        return juce::MouseCursor::NormalCursor;
    return juce::Component::getMouseCursor();
}

// ---- files ----

void BoxComponent::makeFilenameList(const juce::StringArray &files, long *count, t_atom **atoms)
{
    *count = 0;
    *atoms = nullptr;
    if (files.isEmpty())
        return;
    auto *av = static_cast<t_atom *>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * files.size()));
    if (!av)
        return;
    long n = 0;
    for (const juce::String &f : files) {
        const char *utf8 = f.toRawUTF8();
        // A name longer than a path can be is no file here: it is left out (its symbol would
        // stay for the life of the process).
        if (std::strlen(utf8) >= MAX_PATH_CHARS) {
            error("file drop: a file name of %zu bytes is too long; left out", std::strlen(utf8));
            continue;
        }
        // A name with non-ASCII characters arrives composed (a decomposed "é" as one character).
        char *composed = nullptr;
        long size = 0;
        if (noxstring_conform(utf8, static_cast<long>(std::strlen(utf8)), &composed, &size) && composed) {
            atom_setsym(av + n++, gensym(composed));
            sysmem_freeptr(composed);
        } else {
            atom_setsym(av + n++, gensym(utf8));
        }
    }
    if (n == 0) {
        sysmem_freeptr(av);
        return;
    }
    *count = n;
    *atoms = av;
}

bool BoxComponent::isInterestedInFileDrag(const juce::StringArray &files)
{
    long ac = 0;
    t_atom *av = nullptr;
    makeFilenameList(files, &ac, &av);
    if (ac == 0)
        return false;
    const bool yes = !boxGone && object_method(boxObject, S("candropfiles"), view(), reinterpret_cast<void *>(ac), av) != nullptr;
    sysmem_freeptr(av);
    return yes;
}

void BoxComponent::fileDragEnter(const juce::StringArray &, int, int)
{
    fileDragHover = true;
    repaint();
    object_method(boxObject, S("filedragenter"));
}

void BoxComponent::fileDragMove(const juce::StringArray &, int, int) { object_method(boxObject, S("filedragmove")); }

void BoxComponent::fileDragExit(const juce::StringArray &)
{
    fileDragHover = false;
    repaint();
    object_method(boxObject, S("filedragexit"));
}

void BoxComponent::filesDropped(const juce::StringArray &files, int x, int y)
{
    juce::Component::SafePointer<BoxComponent> safe(this);
    long ac = 0;
    t_atom *av = nullptr;
    makeFilenameList(files, &ac, &av);
    if (ac > 0) {
        auto fn = reinterpret_cast<DropFn>(object_method_direct_getmethod(boxObject, S("dropfiles")));
        fn(object_method_direct_getobject(boxObject, S("dropfiles")), view(), ac, av, x, y);
        sysmem_freeptr(av);
    }
    if (safe)
        fileDragExit(files);
}

// ---- tooltip ----

juce::String BoxComponent::getTooltip()
{
    // "hint_disabled" is an attribute of the classes that have one; a box without it shows its hint.
    static t_symbol *const disabled = S("hint_disabled");
    if (!canvas->getLocked() || boxGone || (object_attr_get(boxObject, disabled) && object_attr_getlong(boxObject, disabled)))
        return {};
    return juce::String::fromUTF8(jbox_get_hintstring(boxObject));
}

int BoxComponent::getDelayBeforeTipAppears()
{
    method m = canvas->getBoxMethod(boxObject, S("gethintdelay"));
    if (!m)
        return 0;
    long delay = 0;
    m(boxObject, &delay);
    return static_cast<int>(delay);
}

