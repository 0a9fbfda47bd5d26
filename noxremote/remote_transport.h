/* The connection objects the remote-control protocol runs over. Both classes answer, by name:
 *   "connect" (address symbol) -> 0 or -1        "disconnect" -> 0, or -1 without a socket/pipe
 *   "startlistening" (atoms: port or name, handler object) -> 0 when the accepting thread started
 *   "stoplistening" -> 0                          "isconnected" -> 1 or 0
 *   "write" (bytes, count) -> count written, -1 on failure, 0 without a socket/pipe
 *   "read" (buffer, count) -> count read, or -1 (socket) / 0 (pipe) on a bad call
 *   "readline" (char **text, long *length) -> 0 for a line ended by LF, else -1
 *   "waitforclientdisconnect" -> returns when the peer has closed its end
 * "tcpconnection" also answers:
 *   "sessiontoken" -> the token a client connection sends (const char *), or null
 *   "peerverified" -> 1 for an accepted local-socket connection whose peer is this user
 * A listener hands each accepted peer, as a new connection of its class, to its handler's
 * "handleconnection" on a detached thread of its own; the handler frees it. A connection is used
 * by one thread at a time. C-compatible. */
#ifndef NOX_NOXREMOTE_REMOTE_TRANSPORT_H
#define NOX_NOXREMOTE_REMOTE_TRANSPORT_H

#include <stddef.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Connect time-out of both kinds of socket connection, in milliseconds. */
#define TCPCONNECTION_CONNECT_TIMEOUT_MS 100
/* Longest local socket path accepted (bytes, terminator not counted). */
#define TCPCONNECTION_LOCALPATH_MAX 103
/* Backlog of every listening socket. */
#define TCPCONNECTION_BACKLOG 128

/* The limits of the server side of "tcpconnection" (see docs/remote-control.md). A listener holds
 * connections that have sent nothing yet without a thread, up to `waiting` of them (beyond, the
 * one silent longest is closed); a connection that has sent something gets a thread of its own
 * when fewer than `connections` threads run (else it waits its turn, silent time counting). An
 * accepted connection is closed when it stays silent `idle_ms`, when its request has not arrived
 * whole `request_ms` after it was accepted, and when its client has not closed `disconnect_ms`
 * after the reply. */
typedef struct _noxremote_limits {
    long connections;   /* connection threads at once, over all listeners (32) */
    long waiting;       /* silent connections held by one listener (256) */
    long idle_ms;       /* 10,000 */
    long request_ms;    /* 60,000 */
    long disconnect_ms; /* 10,000 */
} t_noxremote_limits;
void noxremote_getlimits(t_noxremote_limits *limits);
/* Sets the limits; a value of 0 or below takes the default. Null restores every default. */
void noxremote_setlimits(const t_noxremote_limits *limits);

/* What the server side of the transport has done, for tests and diagnostics. */
typedef struct _noxremote_stats {
    long active;        /* connection threads running now */
    long active_peak;   /* most at once */
    long waiting_peak;  /* most silent connections held by one listener at once */
    long accepted;      /* connections accepted */
    long evicted;       /* silent connections closed to make room */
    long refused_user;  /* local-socket peers of another user, closed at once */
    long timedout;      /* closed as silent or too slow */
    long toolong;       /* closed for a header line longer than NOXREMOTE_LINE_MAX */
} t_noxremote_stats;
void noxremote_getstats(t_noxremote_stats *stats);
/* Clears the counts and sets the peaks to the present values. */
void noxremote_resetstats(void);

/* Registers the two classes in "nobox" (once) and makes a new, unconnected connection. */
void tcpconnection_initclass(void);
void namedpipeconnection_initclass(void);
t_object *tcpconnection_new(void);
t_object *namedpipeconnection_new(void);

/* Parses a "connect" address: everything up to and including the first "://" is skipped, the rest
 * (cut to 2,047 characters) is "host:port" (returns 1: host and port filled) or a local socket
 * name (returns 0: name filled). host and name are cut to their buffer sizes. */
long tcpconnection_grokurl(const char *url, char *host, size_t hostsize, long *port, char *name,
                           size_t namesize);

/* The folder that holds this user's local sockets: "/tmp/<bundle id>.<effective uid>". */
long tcpconnection_socketfolder(char *folder, size_t size);
/* The path of the local socket of that name: the folder, "/" and the name. -1 (and an empty path)
 * when it is longer than TCPCONNECTION_LOCALPATH_MAX bytes or does not fit the buffer. */
long tcpconnection_localsocketpath(const char *name, char *path, size_t size);

/* Hands an accepted connection to its handler: a detached thread sends the handler
 * "handleconnection" with the connection. 0, or the error of the thread's start (then nothing
 * was sent and the connection is still the caller's). */
long noxremote_handoff(t_object *handler, t_object *connection);

/* The interned selectors of the transport messages. */
t_symbol *noxremote_sym_read(void);
t_symbol *noxremote_sym_readline(void);
t_symbol *noxremote_sym_write(void);
t_symbol *noxremote_sym_sessiontoken(void);

NOX_EXTERN_C_END

#endif
