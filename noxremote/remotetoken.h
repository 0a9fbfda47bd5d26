/* The session token of remote control over TCP. The loopback address is shared by every account
 * of the machine, so a TCP listener of the server publishes a random token in a file that only
 * its owner can read, and a request that does not carry it is refused. Clients of the same user
 * read the token from that file (tcpconnection "connect" does it for a loopback address).
 *
 * The file is "nox-remote-<port>.token" in $XDG_RUNTIME_DIR when that is a folder of the
 * effective user that nobody else may enter (the login session's private folder), else in the
 * preferences folder; mode 0600, written beside and renamed into place. C-compatible. */
#ifndef NOX_NOXREMOTE_REMOTETOKEN_H
#define NOX_NOXREMOTE_REMOTETOKEN_H

#include <stddef.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Random bytes in a token (256 bits), and its text: lower-case hexadecimal digits. */
#define NOXREMOTE_TOKEN_BYTES 32
#define NOXREMOTE_TOKEN_CHARS (2 * NOXREMOTE_TOKEN_BYTES)
/* Longest token text a reader keeps from a frame or a file; the rest of the run is skipped. */
#define NOXREMOTE_TOKEN_MAX 128

/* A new token from the system's random source (getrandom, else /dev/urandom) as text in out
 * (at least NOXREMOTE_TOKEN_CHARS + 1 bytes): 0, or -1 when no random bytes could be had (out
 * is then empty). */
long noxremote_token_make(char *out, size_t size);

/* The folder that holds token files (see above): 0, or -1 when neither folder is fit. */
long noxremote_token_folder(char *out, size_t size);
/* The token file of a TCP port: 0, or -1. */
long noxremote_token_path(long port, char *out, size_t size);

/* Publishes the token of a port (mode 0600, replacing an older file): 0 or -1. */
long noxremote_token_write(long port, const char *token);
/* Reads the token of a port into out: 0, or -1 (and out empty) when there is no file, it is not
 * a regular file of the effective user that only the user may read, or it holds no token. */
long noxremote_token_read(long port, char *out, size_t size);
/* Removes the token file of a port when it still holds this token (a later listener's file is
 * left alone): 0, or -1. */
long noxremote_token_remove(long port, const char *token);

/* Non-zero when the given text equals the expected token. The time taken does not depend on
 * where the two differ, so a peer cannot find the token one character at a time. Null or empty
 * never matches. */
long noxremote_token_equal(const char *given, const char *expected);

NOX_EXTERN_C_END

#endif
