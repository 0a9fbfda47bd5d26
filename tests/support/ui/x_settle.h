// Waiting for the X server in the window tests. A test that changes something the server answers
// with events (a window mapped, the pointer moved) and then checks what the toolkit made of them
// must first let the toolkit handle those events: on a busy machine they arrive well after the
// request, and a mapped window brought to the front late, or a real pointer motion handled after
// the test's next synthesized one, changes what the test sees.
#ifndef NOX_TESTS_SUPPORT_UI_X_SETTLE_H
#define NOX_TESTS_SUPPORT_UI_X_SETTLE_H

// Sends every request the toolkit has buffered, waits until the server has handled them, and runs
// the message loop until the toolkit has handled every event the server sent before that, for
// `limitMs` at most. True when it has; also true without a display connection (nothing to wait
// for).
bool x_settle(int limitMs = 5000);

#endif
