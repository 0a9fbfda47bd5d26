// Shared by the server tests, the peer program and the benchmark: a main-thread pump and a small
// test class whose methods a peer calls.
#ifndef NOX_NOXREMOTE_TESTS_REMOTE_SERVER_HELPERS_H
#define NOX_NOXREMOTE_TESTS_REMOTE_SERVER_HELPERS_H

#include <string>
#include <vector>

#include "core/kernel/kernel_types.h"

// One pass of the main-thread tick's queues (queued calls, system queue, main-thread scheduler).
void remote_pump(void);
// Pumps until pred() holds or timeout_ms passes; true when it held.
bool remote_pump_until(bool (*pred)(void *), void *arg, long timeout_ms);

// Whether a connection to the address (a symbol, passed as the pointer) can be made now.
bool remote_can_connect(void *url);

// Class "remotetester" (nobox), registered once. Methods (all list-with-result):
//   "add" a b            -> result a + b
//   "makedict" key value -> result a new dictionary {key: value}
//   "makeplain"          -> result an object without "serializeblob"
//   "keepdict"           -> result a dictionary the tester keeps (not handed over)
//   "secret"             -> appends 999 to the marks; not reachable by peers
//   "content"            -> result the request's blob as a symbol, or -1 outside a request
//   "mark" n             -> appends n to the marks; result n
//   "addpath" name flag  -> appends 1000 + flag to the marks (what the search path's peer sends)
//   "ping" url name n    -> calls "add" n 1 on the peer's object bound to name at url; result
//                           the peer's answer (nested calls)
//   "spawn" url name n flags delay_ms -> starts a thread that calls "mark" n with those flags on
//                           the peer's object bound to name, then sleeps delay_ms before answering
// Attribute "value" (long). The class, its messages and attribute, "dictionary" and
// "remotemissing" (allowed, never registered) are made reachable by peers.
void remotetester_initclass(void);
t_object *remotetester_new(void);
// The marks made so far, oldest first.
std::vector<long> remotetester_marks(t_object *x);
// Objects of the class made and freed so far (all instances).
long remotetester_made(void);
long remotetester_freed(void);
// The dictionary "keepdict" answered (null before the first).
struct _dictionary *remotetester_kept(t_object *x);
// Objects without "serializeblob" ("makeplain") freed so far.
long remoteplain_freed(void);

// Starts the peer program listening on that TCP port (and local socket name, when given) and
// waits for its "ready" line; the process id, or 0 when it did not come up within timeout_ms.
long remote_peer_start(const char *program, long port, const char *localname, long timeout_ms);
// Ends the peer and waits for it.
void remote_peer_stop(long pid);

#endif
