/* What the toolkit's desktop does not offer and the patcher views need, kept on our side of the
 * toolkit (which is never patched):
 *
 * - event-context announcements: a list of EventContextListener (no duplicates) told when a native
 *   event begins and ends. The toolkit's peers cannot announce, so our own toolkit callbacks do:
 *   every callback of our components that can reach the kernel starts with a ScopedEventContext,
 *   and only the outermost guard on the thread announces, so one native event gives one begin/end
 *   pair. A native paint is bracketed by its top-level window instead (the first of our paint
 *   callbacks reached in it opens, the window's paintOverChildren, always last, closes), because
 *   the window's own paint is skipped when opaque children cover it;
 * - the per-window event-context parameter, stored against the peer's top-level component (peers
 *   are rebuilt, the component stays) and passed with every announcement made inside it;
 * - searches of the on-screen component tree that consult no hit-test override, and the hiding of
 *   temporary windows.
 *
 * Main thread (the guard's nesting depth is per thread). */
#ifndef NOX_JPATCHERLIB_UI_DESKTOPHOOKS_H
#define NOX_JPATCHERLIB_UI_DESKTOPHOOKS_H

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// Why a native event runs; the kernel variant of each is in eventContextVariant.
enum class EventContextType { mouse = 0, keyboard = 1, command = 2, paint = 3, window = 4 };

// The kernel's event-context variant of a type (0 for a value outside the table).
long eventContextVariant(EventContextType type);

class EventContextListener {
public:
    virtual ~EventContextListener() = default;
    virtual void eventContextBegin(EventContextType type, void *param) = 0;
    virtual void eventContextEnd() = 0;
};

// A top-level component that closes the paint bracket its children opened (in its
// paintOverChildren, through DesktopHooks::endPaintBracket).
class EventContextPaintCloser {
public:
    virtual ~EventContextPaintCloser() = default;
};

namespace DesktopHooks {

void addEventContextListener(EventContextListener *listener);
void removeEventContextListener(EventContextListener *listener);
int getNumEventContextListeners();
void notifyBeginEventContext(EventContextType type, void *param);
void notifyEndEventContext();

// The event-context parameter of a peer (kept on its top-level component); null peer: nothing.
void setEventContextParam(juce::ComponentPeer *peer, void *param);
// The parameter of the window holding `c` (null when none was set or c is null).
void *getEventContextParam(const juce::Component *c);

// From the front-most desktop component to the back: the first that contains the screen point
// answers its deepest visible component the test accepts (children asked from the front-most),
// or null; the ones behind it are not asked.
juce::Component *findAcceptableComponentAt(juce::Point<int> screen, const std::function<bool(juce::Component &)> &test);
juce::Component *findDragAndDropComponentAt(juce::Point<int> screen);
juce::Component *getAcceptableComponentAt(juce::Component &c, juce::Point<int> local,
                                          const std::function<bool(juce::Component &)> &test);
// Hides every desktop component whose peer is a temporary window, from the front-most.
void removeTemporaryWindows();

// Closes the paint bracket opened on this thread, if any (the top-level window's
// paintOverChildren).
void endPaintBracket();

namespace detail {
extern thread_local int depth;
extern thread_local const juce::Component *paintWindow;
void beginOutermost(EventContextType type, const juce::Component *c);
void endOutermost();
bool beginPaintBracket(const juce::Component *c);
} // namespace detail

} // namespace DesktopHooks

// The guard at the top of a toolkit callback: only the outermost one on the thread announces.
class ScopedEventContext {
public:
    ScopedEventContext(EventContextType type, const juce::Component *c)
    {
        if (DesktopHooks::detail::depth++ == 0)
            DesktopHooks::detail::beginOutermost(type, c);
    }
    ~ScopedEventContext()
    {
        if (--DesktopHooks::detail::depth == 0)
            DesktopHooks::detail::endOutermost();
    }
    ScopedEventContext(const ScopedEventContext &) = delete;
    ScopedEventContext &operator=(const ScopedEventContext &) = delete;
};

// The guard at the top of a paint callback. Inside a window that closes its own bracket the first
// one opens the paint's context and leaves it open for the window to close; elsewhere it works as
// a ScopedEventContext of type paint.
class ScopedPaintContext {
public:
    explicit ScopedPaintContext(const juce::Component *c)
    {
        if (DesktopHooks::detail::depth == 0 &&
            (DesktopHooks::detail::paintWindow || DesktopHooks::detail::beginPaintBracket(c)))
            return; // inside the window's bracket, which the window closes
        scoped = true;
        if (DesktopHooks::detail::depth++ == 0)
            DesktopHooks::detail::beginOutermost(EventContextType::paint, c);
    }
    ~ScopedPaintContext()
    {
        if (scoped && --DesktopHooks::detail::depth == 0)
            DesktopHooks::detail::endOutermost();
    }
    ScopedPaintContext(const ScopedPaintContext &) = delete;
    ScopedPaintContext &operator=(const ScopedPaintContext &) = delete;

private:
    bool scoped = false;
};

// The application's listener: each announcement becomes a kernel event context of class "ui" with
// the type's variant, no object and the window's parameter as data.
class PatcherviewEventContextListener : public EventContextListener {
public:
    void eventContextBegin(EventContextType type, void *param) override;
    void eventContextEnd() override;
};

// Makes the application's listener and adds it to the desktop (once); the stop removes and deletes it.
void patcherview_eventcontext_start();
void patcherview_eventcontext_stop();

struct _object;
// Asks the holder (a window object) "getcomponentpeer"; when it answers a peer, the holder becomes
// that peer's event-context parameter. A null holder, or one without peer, changes nothing.
void patcherview_seteventcontextparam(struct _object *holder);

#endif
