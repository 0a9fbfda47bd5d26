// A handler for listening connections that answers each request frame with one reply frame (the
// request's selector with "_response" appended, the same atoms and blob), waits for the client
// to close and frees the connection. Counts the connections it has finished, so tests and
// benchmarks can wait for every detached handler thread to be done.
#ifndef NOX_NOXREMOTE_TESTS_REMOTE_ECHO_HELPERS_H
#define NOX_NOXREMOTE_TESTS_REMOTE_ECHO_HELPERS_H

#include "core/kernel/kernel_types.h"

t_object *remote_echo_new(void);
// Connections handled to the end so far.
long remote_echo_done(t_object *x);
// Waits until at least count connections have been handled, up to timeout_ms; true when so.
bool remote_echo_wait(t_object *x, long count, long timeout_ms);
// A free TCP port on the loopback address (bound and released at once), or 0.
long remote_free_port(void);

#endif
