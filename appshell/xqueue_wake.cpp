// Hands the X events waiting in the X library's queue to the toolkit (see the header). The
// toolkit's handler is a private member of its X class; a pointer to it is taken through an
// explicit template instantiation, where the language does not check access.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "appshell/xqueue_wake.h"

#include <string.h>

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

// The empty message that wakes the toolkit's reader; its type is interned on first use.
void wake_reader(::Display *display, juce::X11Symbols *x)
{
    static Atom type = x->xInternAtom(display, "NOX_XQUEUE_WAKE", False);
    const ::Window target = juce::juce_messageWindowHandle;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    x->xSendEvent(display, target, False, NoEventMask, &event);
    x->xFlush(display);
}

} // namespace

bool xqueue_handle()
{
    juce::XWindowSystem *xws = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display *display = xws ? xws->getDisplay() : nullptr;
    if (display == nullptr)
        return true;
    juce::X11Symbols *x = juce::X11Symbols::getInstance();
    for (;;) {
        XEvent event;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            // QueuedAfterReading: also the events that a round trip left in the connection
            // library's own queue, and, without waiting, what the socket holds.
            if (x->xEventsQueued(display, QueuedAfterReading) <= 0)
                return true;
            x->xPeekEvent(display, &event);
            if (event.xany.window == juce::juce_messageWindowHandle && event.type == SelectionRequest) {
                wake_reader(display, x);
                return false;
            }
            x->xNextEvent(display, &event);
        }
        // The reader drops everything else sent to the message window; the handler runs unlocked,
        // as the reader runs it.
        if (event.xany.window != juce::juce_messageWindowHandle)
            receiver(ReceiveTag{})(event);
    }
}
