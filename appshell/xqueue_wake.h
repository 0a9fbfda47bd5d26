/* Handles the toolkit's X events that wait in the X library's queue.
 *
 * The toolkit's message loop reads its X connection only when the connection's socket has data.
 * Every round trip on the message thread (asking where the pointer is, which the toolkit's mouse
 * timer, the tooltip timer and the scheduler's key check do several times a second) reads the
 * events that have arrived by then from the socket into the X library's queue; the socket is then
 * quiet and those events wait until the next data happens to arrive before the next round trip.
 * A slow program waits long: windows that another process changes suffer most (the web view's
 * page is a window of the engine's child process, embedded in ours and mapped on such an event,
 * and stayed black for seconds or for good).
 *
 * `xqueue_handle` hands every event so far received to the toolkit's own handler, as its reader
 * does, on the message thread. A selection request to the toolkit's message window is answered
 * only by the reader itself: there it stops, sends that window an empty client message whose
 * arrival wakes the reader (which drops it), and answers false. Answers true when the queue was
 * emptied or there is no X display.
 *
 * `XQueueWake` calls it every `kXQueueWakeMs` from the start of the program to its end. Create and
 * destroy on the message thread. */
#ifndef NOX_APPSHELL_XQUEUE_WAKE_H
#define NOX_APPSHELL_XQUEUE_WAKE_H

#include <juce_events/juce_events.h>

constexpr int kXQueueWakeMs = 100;

bool xqueue_handle();

class XQueueWake : private juce::Timer {
public:
    XQueueWake() { startTimer(kXQueueWakeMs); }
    ~XQueueWake() override { stopTimer(); }

private:
    void timerCallback() override { xqueue_handle(); }
};

#endif
