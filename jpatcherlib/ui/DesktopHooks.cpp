// The desktop hooks: event-context announcements, the per-window parameter, the component searches.
#include "jpatcherlib/ui/DesktopHooks.h"

#include <algorithm>
#include <vector>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/eventcontext.h"

namespace {

// A function-local list, so it exists before any listener is added; listeners are told in the
// order they were added.
std::vector<EventContextListener *> &eventContextListeners()
{
    static std::vector<EventContextListener *> v;
    return v;
}

// The key under which the parameter is stored in a top-level component's properties.
const juce::Identifier &eventContextParamKey()
{
    static const juce::Identifier id("noxEventContextParam");
    return id;
}

// The single application listener, made by patcherview_eventcontext_start and deleted by
// patcherview_eventcontext_stop.
PatcherviewEventContextListener *s_eventContextAppListener = nullptr;

} // namespace

long eventContextVariant(EventContextType type)
{
    switch (type) {
    case EventContextType::mouse: return EVENTCONTEXT_VARIANT_MOUSE;
    case EventContextType::keyboard: return EVENTCONTEXT_VARIANT_KEYBOARD;
    case EventContextType::command: return EVENTCONTEXT_VARIANT_COMMAND;
    case EventContextType::paint: return EVENTCONTEXT_VARIANT_PAINT;
    case EventContextType::window: return EVENTCONTEXT_VARIANT_WINDOW;
    }
    // Reached only by a value cast into the enum from outside its five members.
    return EVENTCONTEXT_VARIANT_NONE;
}

namespace DesktopHooks {

// The number of open counting guards on this thread; announcements happen only on the steps from 0
// to 1 and from 1 to 0.
thread_local int detail::depth = 0;
// The window whose paint bracket is open on this thread, or null.
thread_local const juce::Component *detail::paintWindow = nullptr;

void addEventContextListener(EventContextListener *listener)
{
    auto &v = eventContextListeners();
    // A null listener, or one already in the list, is ignored, so each is told once per
    // announcement.
    if (listener && std::find(v.begin(), v.end(), listener) == v.end())
        v.push_back(listener);
}

void removeEventContextListener(EventContextListener *listener)
{
    auto &v = eventContextListeners();
    // Removing a listener that is not in the list does nothing.
    v.erase(std::remove(v.begin(), v.end(), listener), v.end());
}

int getNumEventContextListeners() { return static_cast<int>(eventContextListeners().size()); }

void notifyBeginEventContext(EventContextType type, void *param)
{
    for (EventContextListener *l : eventContextListeners())
        l->eventContextBegin(type, param);
}

void notifyEndEventContext()
{
    for (EventContextListener *l : eventContextListeners())
        l->eventContextEnd();
}

void setEventContextParam(juce::ComponentPeer *peer, void *param)
{
    if (!peer)
        return;
    // A var holds no raw pointer, so the pointer travels as an int64; getEventContextParam undoes
    // the same casts.
    peer->getComponent().getProperties().set(eventContextParamKey(), juce::var(static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(param))));
}

void *getEventContextParam(const juce::Component *c)
{
    if (!c)
        return nullptr;
    // Looking up the top-level component lets any descendant of a window get that window's
    // parameter; a component without a parent is its own top level.
    const juce::Component *top = c->getTopLevelComponent();
    const juce::var *v = top->getProperties().getVarPointer(eventContextParamKey());
    return v ? reinterpret_cast<void *>(static_cast<juce::pointer_sized_int>(static_cast<juce::int64>(*v))) : nullptr;
}

juce::Component *getAcceptableComponentAt(juce::Component &c, juce::Point<int> local,
                                          const std::function<bool(juce::Component &)> &test)
{
    // An invisible component or a point outside its bounds answers null, so a hidden subtree is
    // never searched, and no hitTest override is consulted.
    if (!c.isVisible() || local.x < 0 || local.y < 0 || local.x >= c.getWidth() || local.y >= c.getHeight())
        return nullptr;
    // Children are visited from the last index, the front-most, and each gets the point in its own
    // coordinates, so the front-most match wins.
    for (int i = c.getNumChildComponents(); --i >= 0;) {
        juce::Component *child = c.getChildComponent(i);
        if (juce::Component *found = getAcceptableComponentAt(*child, local - child->getPosition(), test))
            return found;
    }
    // A component is tested only when none of its children matched, so the deepest acceptable
    // component is returned.
    return test(c) ? &c : nullptr;
}

namespace {

juce::Component *searchDesktopComponents(juce::Point<int> screen, const std::function<bool(juce::Component &)> &test)
{
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;) {
        juce::Component *c = desktop.getComponent(i);
        if (!c)
            continue;
        const juce::Point<int> local = c->getLocalPoint(nullptr, screen);
        // The first desktop component containing the point decides, even when it answers null;
        // components behind it are not searched.
        if (c->contains(local))
            return getAcceptableComponentAt(*c, local, test);
    }
    return nullptr;
}

} // namespace

juce::Component *findAcceptableComponentAt(juce::Point<int> screen, const std::function<bool(juce::Component &)> &test)
{
    // An empty test function yields null without a search.
    return test ? searchDesktopComponents(screen, test) : nullptr;
}

juce::Component *findDragAndDropComponentAt(juce::Point<int> screen)
{
    // Any component that is also a DragAndDropTarget is accepted.
    return searchDesktopComponents(screen, [](juce::Component &c) { return dynamic_cast<juce::DragAndDropTarget *>(&c) != nullptr; });
}

void removeTemporaryWindows()
{
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;) {
        if (i >= desktop.getNumComponents())
            continue; // hiding one may have taken others away
        juce::Component *c = desktop.getComponent(i);
        juce::ComponentPeer *peer = c ? c->getPeer() : nullptr;
        if (peer && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            c->setVisible(false);
    }
}

void detail::beginOutermost(EventContextType type, const juce::Component *c)
{
    // A paint bracket still open here was left by a paint that never reached its window's last
    // callback (a picture of a child, taken outside any event): it ends before the new event.
    if (detail::paintWindow) {
        detail::paintWindow = nullptr;
        notifyEndEventContext();
    }
    // The parameter comes from the window holding c, or is null when c is null.
    notifyBeginEventContext(type, getEventContextParam(c));
}

void detail::endOutermost() { notifyEndEventContext(); }

bool detail::beginPaintBracket(const juce::Component *c)
{
    if (!c)
        return false;
    const juce::Component *top = c->getTopLevelComponent();
    // Only an on-desktop window that closes its own bracket opens one; for any other window the
    // caller falls back to a counting guard.
    if (!dynamic_cast<const EventContextPaintCloser *>(top) || !top->isOnDesktop())
        return false;
    notifyBeginEventContext(EventContextType::paint, getEventContextParam(top));
    // Recording the window makes later paint guards in the same native paint skip opening another
    // context.
    paintWindow = top;
    return true;
}

} // namespace DesktopHooks

void DesktopHooks::endPaintBracket()
{
    // While a counting guard is open on the thread, the bracket is left open.
    if (!detail::paintWindow || detail::depth != 0)
        return;
    detail::paintWindow = nullptr;
    notifyEndEventContext();
}

void PatcherviewEventContextListener::eventContextBegin(EventContextType type, void *param)
{
    // The window's parameter becomes the context's data, converted to t_atom_long.
    eventcontext_begin(EVENTCONTEXT_CLASS_UI, eventContextVariant(type), reinterpret_cast<t_atom_long>(param), nullptr);
}

void PatcherviewEventContextListener::eventContextEnd() { eventcontext_end(); }

void patcherview_eventcontext_start()
{
    // A second start adds no second listener.
    if (s_eventContextAppListener)
        return;
    s_eventContextAppListener = new PatcherviewEventContextListener();
    DesktopHooks::addEventContextListener(s_eventContextAppListener);
}

void patcherview_eventcontext_stop()
{
    if (!s_eventContextAppListener)
        return;
    DesktopHooks::removeEventContextListener(s_eventContextAppListener);
    delete s_eventContextAppListener;
    s_eventContextAppListener = nullptr;
}

void patcherview_seteventcontextparam(t_object *holder)
{
    if (!holder)
        return;
    juce::ComponentPeer *peer = nullptr;
    // If the holder does not fill in a peer, peer stays null and setEventContextParam changes
    // nothing.
    object_method(holder, gensym("getcomponentpeer"), &peer);
    DesktopHooks::setEventContextParam(peer, holder);
}
