// The toolkit reads its X connection only when the connection's socket has data: the events that
// a round trip made here moves into the X library's queue would wait there for the next data on
// the socket. So the events are taken from the queue and handed to the toolkit's own event
// handler, as its reader does (appshell/xqueue_wake.h).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "tests/support/ui/x_settle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/xqueue_wake.h"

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
    while (!xqueue_handle()) {
        // A selection request: the toolkit's reader answers it when the loop runs.
        if (static_cast<juce::int32>(end - juce::Time::getMillisecondCounter()) <= 0)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}
