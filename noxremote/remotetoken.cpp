// The session token of TCP remote control: made from the system's random source, published in a
// file only its owner can read, compared in constant time.
#include "noxremote/remotetoken.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/sysfolders.h"

namespace {

bool random_bytes(unsigned char *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        // getrandom may return fewer bytes than asked for, so the loop continues; with flags 0 it
        // waits until the kernel's pool is ready.
        ssize_t r = getrandom(buf + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    if (got == n)
        return true;
    // Kernels without getrandom: the random device.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The fallback restarts from the beginning and overwrites the whole buffer.
    got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    return got == n;
}

// A folder of the effective user that no one else may write (and, for the session folder, enter).
bool private_folder(const char *path, mode_t forbidden)
{
    struct stat st;
    // The path must be absolute, and lstat keeps a symbolic link from passing. With forbidden 077
    // no group or other bit may be set; with 022 only their write bits are forbidden.
    return path && *path == '/' && lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & forbidden) == 0;
}

// Only lower-case hexadecimal digits count as token characters, so an upper-case letter or the
// newline ends a token.
bool is_token_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

long noxremote_token_make(char *out, size_t size)
{
    // out must hold the 64 digits and a terminator.
    if (!out || size < NOXREMOTE_TOKEN_CHARS + 1)
        return -1;
    out[0] = '\0';
    unsigned char bytes[NOXREMOTE_TOKEN_BYTES];
    if (!random_bytes(bytes, sizeof bytes))
        return -1;
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof bytes; i++) {
        // The high nibble comes first, so the byte 0x3f becomes "3f".
        out[2 * i] = hex[bytes[i] >> 4];
        out[2 * i + 1] = hex[bytes[i] & 15];
    }
    out[NOXREMOTE_TOKEN_CHARS] = '\0';
    explicit_bzero(bytes, sizeof bytes);
    return 0;
}

long noxremote_token_folder(char *out, size_t size)
{
    if (!out || !size)
        return -1;
    out[0] = '\0';
    const char *run = getenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is private to the user and fits in out whole, so the
    // copy is never cut short.
    if (run && private_folder(run, 077) && strlen(run) < size) {
        snprintf(out, size, "%s", run);
        return 0;
    }
    char prefs[1024];
    if (sysfolders_find(SYSFOLDER_PREFERENCES, 1, prefs, sizeof prefs) == 0 && private_folder(prefs, 022) &&
        strlen(prefs) < size) {
        snprintf(out, size, "%s", prefs);
        return 0;
    }
    return -1;
}

long noxremote_token_path(long port, char *out, size_t size)
{
    if (!out || !size)
        return -1;
    char folder[1024];
    // For example, port 8000 gives "<folder>/nox-remote-8000.token".
    if (port <= 0 || port > 65535 || noxremote_token_folder(folder, sizeof folder) != 0) {
        out[0] = '\0';
        return -1;
    }
    int n = snprintf(out, size, "%s/nox-remote-%ld.token", folder, port);
    // A path that would be cut short is refused instead.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

long noxremote_token_write(long port, const char *token)
{
    char path[1100], tmp[1200];
    if (!token || !*token || noxremote_token_path(port, path, sizeof path) != 0)
        return -1;
    int fd = sysfolders_mktemp_beside(path, tmp, sizeof tmp);
    if (fd < 0)
        return -1;
    size_t n = strlen(token);
    // The mode is set before the token is written. A failed close also makes the whole write fail.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, token, n) == static_cast<ssize_t>(n) && write(fd, "\n", 1) == 1;
    ok = close(fd) == 0 && ok;
    // rename replaces an existing file at path in one step. On any failure the temporary file is
    // removed.
    if (!ok || rename(tmp, path) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

long noxremote_token_read(long port, char *out, size_t size)
{
    if (!out || !size)
        return -1;
    out[0] = '\0';
    char path[1100];
    if (noxremote_token_path(port, path, sizeof path) != 0)
        return -1;
    // With O_NOFOLLOW, a symbolic link at path makes the open fail.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    char buf[NOXREMOTE_TOKEN_MAX + 2];
    ssize_t n = -1;
    // Only a file of this user that no one else can read holds this user's token.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
        n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return -1;
    size_t len = 0;
    while (len < static_cast<size_t>(n) && is_token_char(buf[len]))
        len++;
    // For example, a run of 129 digits gives len 129, which exceeds 128, so the result is -1.
    if (len == 0 || len > NOXREMOTE_TOKEN_MAX || len >= size)
        return -1;
    memcpy(out, buf, len);
    out[len] = '\0';
    explicit_bzero(buf, sizeof buf);
    return 0;
}

long noxremote_token_remove(long port, const char *token)
{
    char held[NOXREMOTE_TOKEN_MAX + 1];
    char path[1100];
    // The file's token is compared with this one before the unlink, so a file rewritten by a later
    // listener stays in place.
    if (!token || noxremote_token_read(port, held, sizeof held) != 0 || !noxremote_token_equal(held, token) ||
        noxremote_token_path(port, path, sizeof path) != 0)
        return -1;
    return unlink(path) == 0 ? 0 : -1;
}

long noxremote_token_equal(const char *given, const char *expected)
{
    if (!given || !expected || !*expected)
        return 0;
    // Every character of the expected token is compared whatever the given text holds; the
    // given text is read no further than its end (a shorter one is compared against zeros).
    size_t elen = strlen(expected);
    unsigned diff = 0;
    bool ended = false;
    size_t i = 0;
    for (; i < elen; i++) {
        // After the given text ends, zeros are compared. Given "ab" and expected "abc": at i = 2,
        // 0 ^ 'c' is non-zero.
        unsigned char g = ended ? 0 : static_cast<unsigned char>(given[i]);
        ended = ended || g == 0;
        diff |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
    }
    // given[i] is read only when the given text has not ended yet. Given "abcd" and expected
    // "abc": given[3] is 'd', so the texts differ.
    if (!ended && given[i] != '\0')
        diff |= 1; // longer than the token
    return diff == 0 ? 1 : 0;
}
