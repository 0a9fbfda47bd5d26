// Cursors of views and boxes, moving and reading the pointer, the object under the pointer and the
// scroll multiplier.
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox_pointer.h"
#include "core/shell/post.h"
#include "system/event_state.h"
#include "system/sysxwindow.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

std::atomic<float> s_scrollmultiplier{1.f};

// Components and the objects they stand for (every box view of every canvas registers). Main thread.
std::unordered_map<juce::Component *, t_object *> &registry()
{
    static std::unordered_map<juce::Component *, t_object *> m;
    return m;
}

void pointer_hook(long x, long y) { jmouse_setposition_global((int)x, (int)y); }

// Whether the key with a 16-bit code of the event state (an X key symbol) is held. The toolkit
// codes the keys of the 0xff00 page (arrows, function keys …) as their low byte with a flag of its
// own, and finds the symbol again from that. Without a running toolkit no key is held.
long toolkit_keydown(long code)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return 0;
    constexpr int kExtendedKey = 0x10000000; // the toolkit's flag of the 0xff00 page on X
    int juce_code = static_cast<int>(code & 0xffff);
    if ((juce_code & 0xff00) == 0xff00)
        juce_code = (juce_code & 0xff) | kExtendedKey;
    return juce::KeyPress::isKeyCurrentlyDown(juce_code) ? 1 : 0;
}

// The event state's one hook, for every key: the modifiers, caps lock and the left button from the
// keyboard reader (so tests inject them with jkeyboard_setreader), any other key by its code from
// the toolkit's key table. Command and Control both read Ctrl, Option reads Alt. The toolkit's
// reader knows no caps lock, so caps lock is also asked of the X keyboard's indicator, here only:
// adding it to the reader would cost every key and mouse event a second round trip to the server.
long key_hook(t_eventstate_key key)
{
    const long k = key;
    if (k >= EVENTSTATE_KEY_CODE)
        return toolkit_keydown(k - EVENTSTATE_KEY_CODE);
    const t_jkeyboard_state st = jkeyboard_readnow();
    const juce::ModifierKeys mods(st.modifiers);
    switch (key) {
    case EVENTSTATE_KEY_COMMAND:
    case EVENTSTATE_KEY_CONTROL:
        return mods.isCtrlDown() ? 1 : 0;
    case EVENTSTATE_KEY_SHIFT:
        return mods.isShiftDown() ? 1 : 0;
    case EVENTSTATE_KEY_OPTION:
        return mods.isAltDown() ? 1 : 0;
    case EVENTSTATE_KEY_LEFTBUTTON:
        return mods.isLeftButtonDown() ? 1 : 0;
    case EVENTSTATE_KEY_CAPSLOCK:
        return st.capslock || sysxwindow_capslock() ? 1 : 0;
    default:
        return 0;
    }
}

// A view hands its components out through a pointer argument; one that does not answer leaves it
// null.
juce::Component *box_component(t_object *view, t_object *box)
{
    juce::Component *c = nullptr;
    object_method(view, gensym("boxcomponent"), box, &c);
    return c;
}

juce::Component *content_component(t_object *view)
{
    juce::Component *c = nullptr;
    object_method(view, gensym("patchercontentcomponent"), &c);
    return c;
}

void dosetcursor(t_object *view, t_object *box, const juce::MouseCursor &cursor)
{
    if (box && view) {
        if (juce::Component *c = box_component(view, box))
            c->setMouseCursor(cursor);
        return;
    }
    if (box) {
        auto *patcher = reinterpret_cast<t_jpatcher *>(jbox_get_patcher(reinterpret_cast<t_jbox *>(box)));
        if (!patcher || !patcher->p_views)
            return;
        const t_atom_long n = linklist_getsize(patcher->p_views);
        for (t_atom_long i = 0; i < n; i++) {
            auto *v = static_cast<t_object *>(linklist_getindex(patcher->p_views, i));
            if (juce::Component *c = v ? box_component(v, box) : nullptr)
                c->setMouseCursor(cursor);
        }
        return;
    }
    if (view) {
        if (juce::Component *c = content_component(view)) {
            c->setMouseCursor(cursor);
            juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        }
    }
}

} // namespace

// ---- cursors ---------------------------------------------------------------------------------------

juce::MouseCursor::StandardCursorType jmouse_cursortype_to_juce_cursortype(long type)
{
    using C = juce::MouseCursor;
    static const C::StandardCursorType types[] = {
        C::NoCursor,
        C::NormalCursor,
        C::WaitCursor,
        C::IBeamCursor,
        C::CrosshairCursor,
        C::CopyingCursor,
        C::PointingHandCursor,
        C::DraggingHandCursor,
        C::LeftRightResizeCursor,
        C::UpDownResizeCursor,
        C::UpDownLeftRightResizeCursor,
        C::TopEdgeResizeCursor,
        C::BottomEdgeResizeCursor,
        C::LeftEdgeResizeCursor,
        C::RightEdgeResizeCursor,
        C::TopLeftCornerResizeCursor,
        C::TopRightCornerResizeCursor,
        C::BottomLeftCornerResizeCursor,
        C::BottomRightCornerResizeCursor};
    if (type < 0 || type >= (long)(sizeof types / sizeof types[0]))
        return C::NormalCursor;
    return types[type];
}

// The closed hand of a drag, drawn here: the toolkit's own hand cursor on X11 is decoded from a
// small GIF by its GIF reader, which reads before the start of its code buffer doing so.
juce::Image jmouse_dragginghand_image()
{
    juce::Image image(juce::Image::ARGB, 16, 16, true);
    juce::Graphics g(image);
    juce::Path hand;
    hand.addRoundedRectangle(2.5f, 6.5f, 11.f, 8.f, 3.f);
    for (int i = 0; i < 4; i++)
        hand.addRoundedRectangle(2.5f + 2.75f * static_cast<float>(i), 3.5f, 2.75f, 5.f, 1.25f);
    hand.setUsingNonZeroWinding(true);
    g.setColour(juce::Colours::white);
    g.fillPath(hand);
    g.setColour(juce::Colours::black);
    g.strokePath(hand, juce::PathStrokeType(1.f));
    return image;
}

juce::MouseCursor jmouse_cursor_for_type(long type)
{
    const juce::MouseCursor::StandardCursorType standard = jmouse_cursortype_to_juce_cursortype(type);
    if (standard == juce::MouseCursor::DraggingHandCursor)
        return juce::MouseCursor(jmouse_dragginghand_image(), 8, 7);
    return juce::MouseCursor(standard);
}

bool jmouse_surfacecursor_image(t_jsurface *surface, int hotspotx, int hotspoty, juce::Image &image,
                                juce::Point<int> &hotspot)
{
    if (!surface || !surface->image.isValid())
        return false;
    image = surface->image.createCopy();
    // The toolkit needs the hot spot on the image.
    hotspot = {juce::jlimit(0, image.getWidth() - 1, hotspotx), juce::jlimit(0, image.getHeight() - 1, hotspoty)};
    return true;
}

void jmouse_setcursor(t_object *patcherview, t_object *box, t_jmouse_cursortype type)
{
    dosetcursor(patcherview, box, jmouse_cursor_for_type((long)type));
}

void jmouse_setcursor_surface(t_object *patcherview, t_object *box, t_jsurface *surface, int hotspotx,
                              int hotspoty)
{
    juce::Image image;
    juce::Point<int> hot;
    if (!jmouse_surfacecursor_image(surface, hotspotx, hotspoty, image, hot)) {
        error("jmouse: no image surface for the cursor");
        return;
    }
    dosetcursor(patcherview, box, juce::MouseCursor(image, hot.x, hot.y));
}

// ---- the pointer -----------------------------------------------------------------------------------

void jmouse_setposition_global(int x, int y) { juce::Desktop::setMousePosition({x, y}); }

void jmouse_setposition_view(t_object *patcherview, double cx, double cy)
{
    if (!patcherview)
        return;
    // A view that cannot convert leaves the outputs alone: the pointer then stays where it is.
    double sx = NAN, sy = NAN;
    patcherview_canvas_to_screen(patcherview, cx, cy, &sx, &sy);
    if (!std::isnan(sx) && !std::isnan(sy))
        jmouse_setposition_global((int)sx, (int)sy);
}

void jmouse_setposition_box(t_object *patcherview, t_object *box, double bx, double by)
{
    if (!patcherview || !box)
        return;
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(box, patcherview, &r);
    jmouse_setposition_view(patcherview, r.x + bx, r.y + by);
}

void jmouse_getposition_global(int *x, int *y)
{
    const auto p = juce::Desktop::getMousePosition();
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
}

void jmouse_setobjectforcomponent(juce::Component *component, t_object *obj)
{
    if (!component)
        return;
    if (obj)
        registry()[component] = obj;
    else
        registry().erase(component);
}

t_object *jmouse_objectforcomponent(juce::Component *component)
{
    for (juce::Component *c = component; c; c = c->getParentComponent()) {
        auto it = registry().find(c);
        if (it != registry().end())
            return it->second;
    }
    return nullptr;
}

t_object *jmouse_getobject(void)
{
    const auto p = juce::Desktop::getMousePosition();
    juce::Component *c = juce::Desktop::getInstance().findComponentAt(p);
    return c ? jmouse_objectforcomponent(c) : nullptr;
}

// ---- scroll multiplier --------------------------------------------------------------------------------

void jgraphics_setscrollmultiplier(float factor) { s_scrollmultiplier.store(factor); }
float jgraphics_getscrollmultiplier(void) { return s_scrollmultiplier.load(); }

// ---- start-up ----------------------------------------------------------------------------------------

void jinput_init(void)
{
    nox_setpointerhooks(pointer_hook, jgraphics_setscrollmultiplier);
    eventstate_setkeyhook(key_hook);
}
