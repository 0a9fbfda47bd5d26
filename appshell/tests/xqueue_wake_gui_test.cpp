// X events that a round trip of the message thread read into the X library's queue reach the
// toolkit without more data arriving on its socket. The case is the web view's: another program's
// window embedded in ours is shown when its embedding property says so, which the toolkit learns
// from a property-change event.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <memory>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "appshell/xqueue_wake.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "tests/support/display_guard.h"

namespace xqueue_wake_gui_test {

using components_test::pump;
using components_test::pumpUntil;

// Another program's X connection and its window, embeddable and at first not to be shown.
class OtherProgram {
public:
    OtherProgram() : x(juce::X11Symbols::getInstance()), display(x->xOpenDisplay(nullptr))
    {
        if (!display)
            return;
        const ::Window root = x->xRootWindow(display, x->xDefaultScreen(display));
        window = x->xCreateWindow(display, root, 0, 0, 60, 40, 0, CopyFromParent, InputOutput, nullptr, 0, nullptr);
        info = x->xInternAtom(display, "_XEMBED_INFO", False);
        setShown(false);
    }
    ~OtherProgram()
    {
        if (display) {
            x->xDestroyWindow(display, window);
            x->xCloseDisplay(display);
        }
    }
    // The embedding property: version 0, mapped or not; sent at once.
    void setShown(bool shown)
    {
        long data[2] = {0, shown ? 1L : 0L};
        x->xChangeProperty(display, window, info, info, 32, PropModeReplace, reinterpret_cast<unsigned char *>(data), 2);
        x->xSync(display, False);
    }
    bool mapped()
    {
        XWindowAttributes a;
        x->xSync(display, False);
        return x->xGetWindowAttributes(display, window, &a) && a.map_state != IsUnmapped;
    }
    juce::X11Symbols *x;
    ::Display *display;
    ::Window window = 0;
    Atom info = 0;
};

// How the queued event is handled: by a direct call, or by the timer while the loop runs.
enum class Via { call, timer };

TEST(XQueueWake, APropertyChangeLeftInTheQueueShowsTheEmbeddedWindow)
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    OPEN_DISPLAY_OR_SKIP(gui);
    juce::X11Symbols *x = juce::X11Symbols::getInstance();
    ::Display *own = juce::XWindowSystem::getInstance()->getDisplay();
    for (Via via : {Via::call, Via::timer}) {
        SCOPED_TRACE(via == Via::call ? "call" : "timer");
        OtherProgram other;
        ASSERT_NE(other.display, nullptr);
        juce::Component holder;
        holder.setBounds(100, 100, 60, 40);
        holder.addToDesktop(0);
        holder.setVisible(true);
        juce::XEmbedComponent embed(other.window, false, false);
        embed.setBounds(0, 0, 60, 40);
        holder.addAndMakeVisible(embed);
        pump(100);
        ASSERT_FALSE(other.mapped()) << "the property says not yet";

        other.setShown(true);
        // Our round trip reads the property change from the socket into the queue.
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSync(own, False);
            ASSERT_GT(x->xEventsQueued(own, QueuedAlready), 0);
        }
        std::unique_ptr<XQueueWake> wake;
        if (via == Via::call) {
            EXPECT_TRUE(xqueue_handle());
            juce::XWindowSystemUtilities::ScopedXLock lock;
            EXPECT_EQ(x->xEventsQueued(own, QueuedAlready), 0);
            x->xFlush(own);
        } else {
            wake = std::make_unique<XQueueWake>();
        }
        EXPECT_TRUE(pumpUntil([&] { x->xFlush(own); return other.mapped(); }, 2000));
        holder.removeChildComponent(&embed);
    }
}

} // namespace xqueue_wake_gui_test
