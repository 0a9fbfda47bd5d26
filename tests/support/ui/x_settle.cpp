// The toolkit reads its X connection only when the connection's socket has data: the events that
// a round trip made here moves into the X library's queue would wait there for the next data on
// the socket. So the events are taken from the queue here and handed to the toolkit's own event
// handler, as its reader does. That handler is a private member of the toolkit's X class; a
// pointer to it is taken through an explicit template instantiation, where the language does not
// check access.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "tests/support/ui/x_settle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce {
extern ::Window juce_messageWindowHandle;
}

namespace {

struct ReceiveTag {
    using type = void (*)(XEvent &);
    friend type receiver(ReceiveTag);
};
template <typename Tag, typename Tag::type Member> struct Reach {
    friend typename Tag::type receiver(Tag) { return Member; }
};
template struct Reach<ReceiveTag, &juce::XWindowSystem::windowMessageReceive>;

// Hands every event the server has sent so far to the toolkit; false when one is left that only
// the toolkit's reader handles (a selection request to its message window).
bool handle_queued(::Display *display, juce::X11Symbols *x)
{
    for (;;) {
        XEvent event;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            if (!x->xPending(display))
                return true;
            x->xPeekEvent(display, &event);
            if (event.xany.window == juce::juce_messageWindowHandle && event.type == SelectionRequest)
                return false;
            x->xNextEvent(display, &event);
        }
        // The reader drops everything else sent to the message window.
        if (event.xany.window != juce::juce_messageWindowHandle)
            receiver(ReceiveTag{})(event);
    }
}

} // namespace

bool x_settle(int limitMs)
{
    juce::XWindowSystem *xws = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display *display = xws ? xws->getDisplay() : nullptr;
    if (display == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return true;
    juce::X11Symbols *x = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xSync(display, False);
    }
    const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMs);
    while (!handle_queued(display, x)) {
        // A selection request: the toolkit's reader answers it when the loop runs.
        if (static_cast<juce::int32>(end - juce::Time::getMillisecondCounter()) <= 0)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}
