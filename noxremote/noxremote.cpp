// The frame writer and reader of the remote-control protocol, and the line reader the transports
// share. The reader trusts nothing the peer sends: the header line and the blob are both bounded,
// and a blob is read until every announced byte has arrived.
#include "noxremote/noxremote.h"
#include "noxremote/noxserver.h"
#include "noxremote/remoteobject.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote_log.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remotetoken.h"

namespace {

const char *thread_name()
{
    return systhread_ismainthread() ? "main" : "secondary";
}

long conn_write(t_object *connection, const void *bytes, long count)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(
        object_method(connection, noxremote_sym_write(), const_cast<void *>(bytes),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(count)))));
}

long conn_read(t_object *connection, void *bytes, long count)
{
    return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(
        connection, noxremote_sym_read(), bytes, reinterpret_cast<void *>(static_cast<t_ptr_int>(count)))));
}

long conn_readline(t_object *connection, char **text, long *length)
{
    return static_cast<long>(
        reinterpret_cast<t_ptr_int>(object_method(connection, noxremote_sym_readline(), text, length)));
}

// Appends printf-style text to a fixed header buffer; false when it does not fit.
bool header_append(char *buf, size_t size, size_t *used, const char *fmt, ...) NOX_PRINTF_FORMAT(4, 5);
bool header_append(char *buf, size_t size, size_t *used, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + *used, size - *used, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= size - *used)
        return false;
    *used += static_cast<size_t>(n);
    return true;
}

// Reads a decimal number at p into *value (left alone when none parses there or it does not fit
// a long, and *ok false); returns where reading stopped.
const char *read_decimal(const char *p, long *value, bool *ok)
{
    long v = 0;
    std::from_chars_result r = std::from_chars(p, p + strlen(p), v, 10);
    *ok = r.ec == std::errc();
    if (*ok)
        *value = v;
    return r.ec == std::errc::invalid_argument ? p : r.ptr;
}

// Where reading goes on after a number field: after the first blank that follows the number, or
// the end of the text.
const char *after_blank(const char *p)
{
    const char *b = strchr(p, ' ');
    return b ? b + 1 : p + strlen(p);
}

// Reads a blob of exactly count bytes through the connection's "read", as many calls as it takes.
// The block grows with the bytes that really arrive (from at most 1 MiB, doubling), so a peer
// that announces a large blob and sends little costs little. Null when the connection gives
// nothing (closed, failed) before all of the bytes arrived, or when memory runs out.
char *read_blob(t_object *connection, long count)
{
    constexpr long kFirstBlock = 1L << 20;
    long cap = count < kFirstBlock ? count : kFirstBlock;
    char *buf = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(cap)));
    long got = 0;
    while (buf && got < count) {
        if (got == cap) {
            long grown = cap > count / 2 ? count : cap * 2;
            char *b = static_cast<char *>(sysmem_resizeptr(buf, static_cast<t_ptr_size>(grown)));
            if (!b)
                break;
            buf = b;
            cap = grown;
        }
        long n = conn_read(connection, buf + got, cap - got);
        if (n <= 0 || n > cap - got)
            break;
        got += n;
    }
    if (buf && got == count)
        return buf;
    if (buf)
        sysmem_freeptr(buf);
    return nullptr;
}

} // namespace

t_atom_long noxremote_sendmessage(t_object *connection, t_symbol *selector, long argc, t_atom *argv,
                                  long flags, long contentlength, const char *content)
{
    if (!connection || !selector || !selector->name)
        return -1;
    noxremote_init();
    const bool blob = content && contentlength > 0;

    char header[NOXREMOTE_HEADER_SIZE];
    size_t used = 0;
    header[0] = '\0';
    bool fits = header_append(header, sizeof header, &used, "remote ");
    if (fits && flags != 0)
        fits = header_append(header, sizeof header, &used, "flags %ld ", flags);
    if (fits && blob)
        fits = header_append(header, sizeof header, &used, "content-length %ld ", contentlength);
    if (fits && zgetfn(connection, noxremote_sym_sessiontoken())) {
        const char *token = static_cast<const char *>(object_method(connection, noxremote_sym_sessiontoken()));
        if (token && *token)
            fits = header_append(header, sizeof header, &used, "token %s ", token);
    }
    if (fits)
        fits = header_append(header, sizeof header, &used, "message %s", selector->name);

    char *text = nullptr;
    long textsize = 0;
    if (fits && argc > 0 && argv) {
        if (atom_gettext(argc, argv, &textsize, &text, ATOM_GETTEXT_QUOTE) != 0) {
            text = nullptr;
            textsize = 0;
        }
        if (text && textsize > 0)
            fits = header_append(header, sizeof header, &used, " ");
    }
    if (fits && static_cast<long>(used) + 1 + textsize >= NOXREMOTE_LINE_MAX) {
        // Atoms the peer's reader would refuse: nothing is sent.
        error("remote control: the atoms of %s are too long to send (%ld bytes, at most %ld)", selector->name,
              static_cast<long>(used) + 1 + textsize, NOXREMOTE_LINE_MAX - 1);
        fits = false;
    }
    if (!fits) {
        // A selector too long for the header buffer: nothing is sent, so the peer never sees a
        // header that was cut short.
        if (text)
            sysmem_freeptr(text);
        noxremote_cpost(0, "noxremote_sendmessage: header too long for %s\n", selector->name);
        noxremote_cpost(0, "noxremote_sendmessage: out err=%d\n", -1);
        return -1;
    }
    noxremote_cpost(0, "noxremote_sendmessage: (%s thread) [%s%s]\n", thread_name(), header, text ? text : "");

    long err = 0;
    auto put = [&](const void *bytes, long count) {
        if (err == 0 && conn_write(connection, bytes, count) != count)
            err = -1;
    };
    put(header, static_cast<long>(used));
    if (text && textsize > 0)
        put(text, textsize); // the text and its NUL
    put("\r\n", 2);
    if (blob) {
        put(content, contentlength);
        put("\r\n", 2);
    }
    if (text)
        sysmem_freeptr(text);
    noxremote_cpost(0, "noxremote_sendmessage: out err=%d\n", static_cast<int>(err));
    return err;
}

t_atom_long noxremote_doreadmessage(t_object *connection, t_symbol **selector, long *argc, t_atom **argv,
                                    long *flags, long *contentlength, char **content)
{
    return noxremote_doreadrequest(connection, nullptr, selector, argc, argv, flags, contentlength, content);
}

t_atom_long noxremote_doreadrequest(t_object *connection, const char *token, t_symbol **selector, long *argc,
                                    t_atom **argv, long *flags, long *contentlength, char **content)
{
    if (selector)
        *selector = nullptr;
    if (argc)
        *argc = 0;
    if (argv)
        *argv = nullptr;
    if (flags)
        *flags = 0;
    if (contentlength)
        *contentlength = 0;
    if (content)
        *content = nullptr;
    if (!connection || !selector)
        return -1;
    noxremote_init();

    // 1. The first line of at least one byte; empty lines (the CR LF after a blob) are skipped.
    char *line = nullptr;
    long linelen = 0;
    for (;;) {
        line = nullptr;
        linelen = 0;
        long err = conn_readline(connection, &line, &linelen);
        if (err != 0) {
            if (line)
                sysmem_freeptr(line);
            return err;
        }
        if (!line)
            return -1;
        if (linelen > 0)
            break;
        sysmem_freeptr(line);
    }

    long result = 0;
    long readflags = 0;
    long bloblen = 0;
    t_symbol *sel = nullptr;
    long ac = 0;
    t_atom *av = nullptr;

    // 2. "remote " anywhere in the line (up to the NUL that ends the atom text).
    const char *p = strstr(line, "remote ");
    if (!p) {
        sysmem_freeptr(line);
        return -1;
    }
    p += 7;
    // 3. and 4. The optional number fields; a number that does not parse leaves flags 0 and
    // announces no blob.
    if (strncmp(p, "flags ", 6) == 0) {
        bool ok = false;
        const char *end = read_decimal(p + 6, &readflags, &ok);
        if (!ok)
            readflags = 0;
        p = after_blank(end);
    }
    if (strncmp(p, "content-length ", 15) == 0) {
        bool ok = false;
        long n = 0;
        const char *end = read_decimal(p + 15, &n, &ok);
        if (ok && n > 0)
            bloblen = n;
        p = after_blank(end);
    }
    // The session token: checked before anything else of the frame is used or read.
    char given[NOXREMOTE_TOKEN_MAX + 1] = "";
    if (strncmp(p, "token ", 6) == 0) {
        const char *t = p + 6;
        size_t run = strcspn(t, " ");
        size_t keep = run < NOXREMOTE_TOKEN_MAX ? run : NOXREMOTE_TOKEN_MAX;
        memcpy(given, t, keep);
        given[keep] = '\0';
        p = t[run] == ' ' ? t + run + 1 : t + run;
    }
    if (token && !noxremote_token_equal(given, token)) {
        noxremote_cpost(0, "noxremote_doreadmessage: %s session token\n", given[0] ? "wrong" : "no");
        explicit_bzero(given, sizeof given);
        sysmem_freeptr(line);
        return -1;
    }
    explicit_bzero(given, sizeof given);
    if (bloblen > NOXREMOTE_CONTENT_MAX) {
        // Refused unread and unallocated: the connection cannot be trusted for another frame.
        noxremote_cpost(0, "noxremote_doreadmessage: content-length %ld above the limit\n", bloblen);
        sysmem_freeptr(line);
        return -1;
    }

    // 5. to 7. The selector and the atoms.
    const char *m = strstr(p, "message ");
    if (!m) {
        result = -1;
    } else {
        const char *s = m + 8;
        size_t run = strcspn(s, " ");
        size_t keep = run < NOXREMOTE_SELECTOR_MAX ? run : NOXREMOTE_SELECTOR_MAX;
        char name[NOXREMOTE_SELECTOR_MAX + 1];
        memcpy(name, s, keep);
        name[keep] = '\0';
        sel = gensym(name);
        if (argc && argv && s[run] == ' ') {
            if (atom_setparse(&ac, &av, s + run + 1) != 0) {
                ac = 0;
                av = nullptr;
                result = -1;
            }
        }
    }
    sysmem_freeptr(line);

    // 8. The blob: read whole even when the frame is refused, so the stream stays in step.
    char *blob = nullptr;
    if (bloblen > 0) {
        blob = read_blob(connection, bloblen);
        if (!blob) {
            noxremote_cpost(0, "noxremote_doreadmessage: blob of %ld bytes not read\n", bloblen);
            result = -1;
        }
    }

    if (result != 0) {
        if (blob)
            sysmem_freeptr(blob);
        if (av)
            sysmem_freeptr(av);
        return result;
    }
    *selector = sel;
    if (argc && argv) {
        *argc = ac;
        *argv = av;
    } else if (av) {
        sysmem_freeptr(av);
    }
    if (flags)
        *flags = readflags;
    if (blob && content) {
        *content = blob;
        if (contentlength)
            *contentlength = bloblen;
    } else if (blob) {
        sysmem_freeptr(blob);
    }
    return 0;
}

t_atom_long noxremote_readline_bytes(long (*readbyte)(void *ctx, char *c), void *ctx, char **text,
                                     long *length, long *bufsize)
{
    if (!readbyte || !text || !length)
        return -1;
    *text = nullptr;
    *length = 0;
    long size = NOXREMOTE_LINE_INITIAL;
    char *buf = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(size)));
    if (!buf)
        return -1;
    long n = 0;
    long result = -1;
    for (;;) {
        char c = 0;
        if (readbyte(ctx, &c) != 1)
            break; // the peer closed or the read failed: -1 with the bytes so far
        if (c == '\r')
            continue;
        if (c == '\n') {
            result = 0;
            break;
        }
        if (n + 1 >= size) { // keep room for the terminating NUL
            if (size >= NOXREMOTE_LINE_MAX)
                break; // a line that never ends: refused at the limit
            long grown = size * 2;
            char *b = static_cast<char *>(sysmem_resizeptr(buf, static_cast<t_ptr_size>(grown)));
            if (!b) {
                sysmem_freeptr(buf);
                return -1;
            }
            buf = b;
            size = grown;
        }
        buf[n++] = c;
    }
    buf[n] = '\0';
    *text = buf;
    *length = n;
    if (bufsize)
        *bufsize = size;
    return result;
}

t_symbol *noxremote_sym_sessiontoken(void)
{
    static t_symbol *const s = gensym("sessiontoken");
    return s;
}

t_symbol *noxremote_sym_read(void)
{
    static t_symbol *const s = gensym("read");
    return s;
}

t_symbol *noxremote_sym_readline(void)
{
    static t_symbol *const s = gensym("readline");
    return s;
}

t_symbol *noxremote_sym_write(void)
{
    static t_symbol *const s = gensym("write");
    return s;
}

void noxremote_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        noxserver_initclasses();
        remoteobject_initclass();
        tcpconnection_initclass();
        namedpipeconnection_initclass();
        static const char *const selectors[] = {
            "object_new_typed", "object_new_typed_response", "object_get", "object_get_response",
            "object_free", "object_free_response", "object_method_typed", "object_method_typed_response",
            "object_attr_setvalueof", "object_attr_setvalueof_response", "object_attr_getvalueof",
            "object_attr_getvalueof_response", "connect", "disconnect", "startlistening", "stoplistening",
            "isconnected", "waitforclientdisconnect", "handleconnection"};
        for (const char *s : selectors)
            gensym(s);
        noxremote_sym_read();
        noxremote_sym_readline();
        noxremote_sym_write();
    });
}
