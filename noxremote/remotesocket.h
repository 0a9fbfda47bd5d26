// The POSIX stream sockets under "tcpconnection": TCP over IPv4 and local (Unix-domain) sockets,
// connected with a time-out (a non-blocking connect and a poll), listened on with the folder
// rules of local sockets, read and written whole. C++ only; file descriptors, -1 for none.
#ifndef NOX_NOXREMOTE_REMOTESOCKET_H
#define NOX_NOXREMOTE_REMOTESOCKET_H

#include <stddef.h>

namespace noxremote {

// A connected socket to host:port (a name or dotted address), or -1 when none is made within
// timeout_ms.
int socket_connect_tcp(const char *host, long port, long timeout_ms);
// A connected local socket at path, or -1 when none is made within timeout_ms.
int socket_connect_local(const char *path, long timeout_ms);

// A listening TCP socket on the loopback address only (127.0.0.1), with address reuse; -1 when
// the port cannot be bound.
int socket_listen_tcp(long port);
// A listening local socket at path, readable and writable by its owner only. The path must be
// at most 103 bytes; its folder is made (mode 0755) or checked as the user's own with exactly
// 0755, and the folder above it must be the super-user's with the sticky bit. -1 otherwise.
int socket_listen_local(const char *path);
// The folder checks of socket_listen_local on their own (parent must be root's and sticky;
// folder made when missing, then the effective user's with mode 0755): 0 or -1.
int socket_prepare_folder(const char *parent, const char *folder);

// Waits up to timeout_ms for a connection on a listening socket; the accepted (blocking) socket,
// or -1 when none came or the socket was shut down.
int socket_accept(int listener, long timeout_ms);
// Accepts one waiting connection without waiting (the listener is made non-blocking for it). The
// accepted socket is blocking. *local is set for a local socket, whose peer must be the effective
// user (SO_PEERCRED): a peer of another user is closed at once and -2 answered. -1 when none waits.
int socket_accept_now(int listener, bool *local);
// The effective user id of a local socket's peer, or -1.
long socket_peer_uid(int fd);
// The local port a TCP socket is bound to, or 0.
long socket_bound_port(int fd);
// Waits until fd is readable (or closed), at most timeout_ms (-1: without a limit): true when
// readable, false at the time-out.
bool socket_wait_readable(int fd, long timeout_ms);
// One recv of at most count bytes: the bytes read, 0 at end of stream, -1 on failure.
long socket_recv(int fd, void *bytes, long count);

// Wakes a thread waiting in socket_accept on this listener (the descriptor stays open).
void socket_wake(int listener);

// Writes all count bytes (never raising SIGPIPE): count, or -1 on failure.
long socket_write(int fd, const void *bytes, long count);
// Waits until readable, then reads until count bytes have arrived: the bytes read (fewer when the
// peer closed), or -1 when nothing could be read.
long socket_read(int fd, void *bytes, long count);
// One byte: 1, or 0 for end of stream or failure.
long socket_readbyte(int fd, char *c);
void socket_close(int fd);

} // namespace noxremote

#endif
