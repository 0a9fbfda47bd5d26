/* The remote-control server: peers make, find, call, set, get and free objects of this process
 * through the protocol of noxremote.h. There is at most one server. Each request is read on a
 * connection thread of its own and run on the main thread, one at a time; while a client call of
 * this process waits on the main thread (remoteobject.h) the pending requests keep running.
 *
 * The server lives until it is freed ("stopnoxserver", or its quit task at quit) and until its
 * last connection thread has ended, whichever is later; a request still waiting when the server
 * is freed is not run and its connection is closed at once. C-compatible. */
#ifndef NOX_NOXREMOTE_NOXSERVER_H
#define NOX_NOXREMOTE_NOXSERVER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

/* The local socket the server listens on when no port is given, and the peer's socket name. */
#define NOXSERVER_LOCALSOCKET "zlk64_610"
#define NOXSERVER_PEERSOCKET "zlk64_610_LS"

/* Makes the server (not yet listening); it becomes the running server, bound to
 * "s_noxserver_instance", and frees itself at quit. Null when a server is already running. */
t_object *noxserver_new(void);
/* Starts listening with one optional atom: a long is a TCP port (the peer is on port + 1),
 * anything else the local socket NOXSERVER_LOCALSOCKET (the peer at NOXSERVER_PEERSOCKET).
 * Listening begins on the main thread's next low-priority pass. 0 when listening was queued,
 * -1 when no listener could be made. */
t_atom_long noxserver_start(t_object *server, long argc, t_atom *argv);
/* Stops and frees the listener: the result of its "stoplistening", -1 without one. */
t_atom_long noxserver_stop(t_object *server);
/* The running server, or null. */
t_object *noxserver_running(void);

/* The peer's URL, starting the server from the kept command line ("/sms <port>") when none runs;
 * null when there is none. */
struct _symbol *noxserver_getremoteurl(void);
/* The kept command line that noxserver_getremoteurl searches (the application sets it; null:
 * none kept). The text is copied. */
void noxserver_setcommandline(const char *commandline);
/* The content blob of the request being run: 0 with length and pointer, or -1 with both cleared
 * outside a request; -1 without touching them when either is null. */
t_atom_long noxserver_getcontent(long *contentlength, char **content);

/* Runs pending requests on the main thread; with fromread set, requests whose flags have bit 0
 * set are left waiting. */
void noxserver_serviceconnections(long fromread);
/* The server's mutex and condition, for a client call waiting on the main thread; each answers
 * -1 and does nothing without a running server. */
t_atom_long noxserver_readmessage_lock(void);
t_atom_long noxserver_readmessage_unlock(void);
t_atom_long noxserver_readmessage_wait(void);
t_atom_long noxserver_readmessage_signal(void);
/* Requests read and not yet run (0 without a server). */
t_atom_long noxserver_connectionspending(void);

/* "startnoxserver": makes and starts a server when none runs. "stopnoxserver": frees the running
 * server. "debugipc": the log switch. What the global receiver's messages call. */
void noxserver_startnoxserver(long argc, t_atom *argv);
void noxserver_stopnoxserver(void);
void noxserver_debugipc(long on);

/* Installs the global receiver's remote hooks and the search path's remote path-sync hooks. */
void noxremote_installhooks(void);

/* What a peer may reach (docs/remote-control.md has the table). Requests for anything else are
 * answered -1 and run nothing. Call on the main thread, before or between requests.
 * - noxserver_allowclass: objects of the class may be made ("object_new_typed", make set) and
 *   found by a name bound to one ("object_get", get set); entries only ever widen.
 * - noxserver_allowmessage: the selector may be sent to objects of the class; handsover says
 *   that an object the method leaves in its result is new and the caller's, so the server frees
 *   it after sending it; otherwise the server leaves it alone.
 * - noxserver_allowattr: the attribute may be read, and set as well when settable is set. */
void noxserver_allowclass(struct _symbol *classname, long make, long get);
void noxserver_allowmessage(struct _symbol *classname, struct _symbol *selector, long handsover);
void noxserver_allowattr(struct _symbol *classname, struct _symbol *attrname, long settable);

/* Registers the server's classes ("noxserver", "noxservercontext", "serverobject") once. */
void noxserver_initclasses(void);

NOX_EXTERN_C_END

#endif
