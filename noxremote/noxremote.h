/* The remote-control protocol: one request frame and one reply frame per connection. A frame is a
 * header line ("remote ", optional "flags N ", optional "content-length N ", optional "token T ",
 * "message " and the selector, then the atoms as text ended by a NUL, then CR LF), optionally followed by a blob of
 * content-length bytes and CR LF. The connection is any object answering "readline", "read" and
 * "write" (the transports of tcpconnection.h, or a test's in-memory one).
 *
 * Everything read from the peer is bounded: a header line longer than NOXREMOTE_LINE_MAX and a
 * blob longer than NOXREMOTE_CONTENT_MAX are refused (see docs/remote-control.md).
 * C-compatible. */
#ifndef NOX_NOXREMOTE_NOXREMOTE_H
#define NOX_NOXREMOTE_NOXREMOTE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Size of the header buffer up to the selector; a header that does not fit is not sent. */
#define NOXREMOTE_HEADER_SIZE 2048
/* Characters of a selector the reader keeps; the rest of the run is skipped. */
#define NOXREMOTE_SELECTOR_MAX 2047
/* Longest blob a reader accepts (64 MiB); a longer announced length is refused unread and
 * unallocated. A blob's block grows with the bytes that arrive, from at most 1 MiB. */
#define NOXREMOTE_CONTENT_MAX (64L * 1024 * 1024)
/* A line reader's first buffer, and the longest line it reads (16 KiB: a selector and its atoms)
 * before refusing it. A frame whose header would be longer is not sent. */
#define NOXREMOTE_LINE_INITIAL 256
#define NOXREMOTE_LINE_MAX (16L * 1024)

/* Writes one frame through the connection's "write": 0 when every write reported all its bytes,
 * -1 otherwise (and for a missing connection or selector, a header too long for its buffer, or
 * a header line longer than NOXREMOTE_LINE_MAX). A blob is sent only when content is given and
 * contentlength is above 0. When the connection answers "sessiontoken" with a token (a client
 * connection to a loopback TCP port whose server published one), the header carries it. */
t_atom_long noxremote_sendmessage(t_object *connection, t_symbol *selector, long argc, t_atom *argv,
                                  long flags, long contentlength, const char *content);

/* Reads one frame through the connection's "readline" and "read". 0 for a frame read; -1 for a
 * frame that cannot be read or parsed, or the transport's own error. connection and selector
 * are required; the other outputs may be null. Every given output is cleared first, and on any
 * failure every output is left cleared (nothing for the caller to free). On success the atoms
 * are a new array and the blob a new block, both the caller's (sysmem_freeptr); a blob whose
 * output is not given is read and freed. */
t_atom_long noxremote_doreadmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv,
                                    long *flags, long *contentlength, char **content);
/* The same, for a server that requires a session token: when token is given, a frame whose header
 * does not carry that token is refused with -1 before its blob is read or its atoms parsed (the
 * caller closes the connection). A null token requires none. */
t_atom_long noxremote_doreadrequest(t_object *connection, const char *token, t_symbol **selector, long *argc,
                                    t_atom **argv, long *flags, long *contentlength, char **content);

/* The line reader every transport's "readline" shares: reads bytes through readbyte (1 for a
 * byte stored in *c, anything else for none) until LF. CR bytes are dropped; every other byte,
 * NUL included, is kept. The buffer starts at NOXREMOTE_LINE_INITIAL bytes and doubles when
 * full. Returns 0 for a line ended by LF; -1 when the bytes run out first, when the line grows
 * past NOXREMOTE_LINE_MAX, or when memory runs out. On 0 and on a line cut short the text
 * (NUL-terminated, the caller's, sysmem_freeptr) and its length go to the outputs; on a failed
 * enlargement there is no text. bufsize, when given, receives the final buffer size. */
t_atom_long noxremote_readline_bytes(long (*readbyte)(void *ctx, char *c), void *ctx, char **text,
                                     long *length, long *bufsize);

/* Registers the transport classes ("tcpconnection", "namedpipeconnection") and interns the
 * protocol's selectors, once; later calls do nothing. */
void noxremote_init(void);

NOX_EXTERN_C_END

#endif
