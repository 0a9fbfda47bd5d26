// Posting: format into a buffer on the caller's stack, hand the text to the console entry.
// The only shared state is the error counter, the mirror flag and the hooks, all atomic.
#include "core/shell/post.h"

#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>
#include <errno.h>

#include <atomic>
#include <string>

#include "core/shell/console_prequeue_internal.h"

std::atomic<long> g_nox_mirrortoconsole{0};
char g_nox_startupwind = 1;

namespace {

std::atomic<long> s_errorcount{0};
std::atomic<t_post_errordispatchfn> s_errordispatch{nullptr};
std::atomic<t_post_obtrusivefn> s_obtrusive{nullptr};
std::atomic<t_post_showfn> s_show{nullptr};

// When text was cut at the end of the buffer, drop a UTF-8 sequence that the cut left incomplete,
// so that a cut line is still valid text.
void trim_partial_utf8(char *buf, size_t len) {
    if (len == 0) return;
    size_t i = len;
    size_t back = 0;
    // Walk back over continuation bytes (at most three) to the lead byte of the last sequence.
    while (i > 0 && back < 4 && (static_cast<unsigned char>(buf[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0) return;
    unsigned char lead = static_cast<unsigned char>(buf[i - 1]);
    size_t need;
    if (lead < 0x80)
        return; // ASCII: complete
    else if ((lead & 0xE0) == 0xC0)
        need = 2;
    else if ((lead & 0xF0) == 0xE0)
        need = 3;
    else if ((lead & 0xF8) == 0xF0)
        need = 4;
    else
        return; // not a lead byte: leave the bytes as they are
    if (back + 1 < need) buf[i - 1] = '\0';
}

// Formats into buf (POST_BUFSIZE bytes): at most 2,047 characters, always terminated.
void format_into(char *buf, const char *fmt, va_list args) {
    buf[0] = '\0';
    if (!fmt) return;
    int n = vsnprintf(buf, POST_BUFSIZE, fmt, args);
    buf[POST_BUFSIZE - 1] = '\0';
    if (n < 0)
        buf[0] = '\0';
    else if (n >= POST_BUFSIZE)
        trim_partial_utf8(buf, POST_BUFSIZE - 1);
}

// Called with every system-log entry besides writing it (the command-line test driver prints them).
std::atomic<t_post_logtap> s_logtap{nullptr};

// The system log: standard error, one entry per call. The text is written as it stands (never
// read as a format), with one trailing new-line in place of any it brings, in a single write so
// that entries from several threads do not interleave.
void syslog_write(const char *text) {
    if (!text) text = "";
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n') --len;
    if (t_post_logtap tap = s_logtap.load(std::memory_order_acquire)) {
        std::string line(text, len);
        tap(line.c_str());
    }
    char nl = '\n';
    struct iovec iov[2];
    iov[0].iov_base = const_cast<char *>(text);
    iov[0].iov_len = len;
    iov[1].iov_base = &nl;
    iov[1].iov_len = 1;
    int cnt = 2;
    struct iovec *v = iov;
    while (cnt > 0) {
        ssize_t w = writev(STDERR_FILENO, v, cnt);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_t done = static_cast<size_t>(w);
        while (cnt > 0 && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --cnt;
        }
        if (cnt > 0) {
            v->iov_base = static_cast<char *>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
}

void post_error_text(void *x, const char *text) {
    object_poststring(x, POST_KIND_ERROR, POST_FLAGS_LINE, text);
    if (t_post_errordispatchfn fn = s_errordispatch.load(std::memory_order_acquire))
        fn(static_cast<t_object *>(x), text);
    s_errorcount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// ---- the console entry --------------------------------------------------------------------------------

void object_poststring(void *x, long kind, long flags, const char *text) {
    if (!text) text = "";
    console_prequeue_post(static_cast<t_object *>(x), kind, flags, text);
    if (g_nox_mirrortoconsole.load(std::memory_order_relaxed)) syslog_write(text);
}

void post_setlogtap(t_post_logtap fn) { s_logtap.store(fn, std::memory_order_release); }

void post_setmirrortoconsole(long on) { g_nox_mirrortoconsole.store(on ? 1 : 0, std::memory_order_relaxed); }

long post_getmirrortoconsole(void) { return g_nox_mirrortoconsole.load(std::memory_order_relaxed); }

// ---- formatting functions --------------------------------------------------------------------------------

void object_vpost(void *x, long kind, const char *fmt, va_list args) {
    char buf[POST_BUFSIZE];
    format_into(buf, fmt, args);
    if (kind == POST_KIND_ERROR)
        post_error_text(x, buf);
    else
        object_poststring(x, kind, POST_FLAGS_LINE, buf);
}

void vcpost(const char *fmt, va_list args) {
    char buf[POST_BUFSIZE];
    format_into(buf, fmt, args);
    syslog_write(buf);
}

#define NOX_POST_FORWARD(obj, kind)                                                                      \
    do {                                                                                                   \
        va_list args;                                                                                      \
        va_start(args, fmt);                                                                               \
        object_vpost(obj, kind, fmt, args);                                                                \
        va_end(args);                                                                                      \
    } while (0)

void post(const char *fmt, ...) { NOX_POST_FORWARD(nullptr, POST_KIND_NORMAL); }
void object_post(void *x, const char *fmt, ...) { NOX_POST_FORWARD(x, POST_KIND_NORMAL); }
void error(const char *fmt, ...) { NOX_POST_FORWARD(nullptr, POST_KIND_ERROR); }
void object_error(void *x, const char *fmt, ...) { NOX_POST_FORWARD(x, POST_KIND_ERROR); }
void warn(const char *fmt, ...) { NOX_POST_FORWARD(nullptr, POST_KIND_WARNING); }
void object_warn(void *x, const char *fmt, ...) { NOX_POST_FORWARD(x, POST_KIND_WARNING); }
void bug(const char *fmt, ...) { NOX_POST_FORWARD(nullptr, POST_KIND_BUG); }
void object_bug(void *x, const char *fmt, ...) { NOX_POST_FORWARD(x, POST_KIND_BUG); }

#undef NOX_POST_FORWARD

void object_error_obtrusive(void *x, const char *fmt, ...) {
    char buf[POST_BUFSIZE];
    va_list args;
    va_start(args, fmt);
    format_into(buf, fmt, args);
    va_end(args);
    // The patcher showing the object reports it prominently; without one it is an ordinary object
    // error carrying the whole formatted text (every value of the format, floating-point too).
    if (t_post_obtrusivefn fn = s_obtrusive.load(std::memory_order_acquire))
        if (fn(static_cast<t_object *>(x), buf)) return;
    post_error_text(x, buf);
}

void cpost(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vcpost(fmt, args);
    va_end(args);
}

void poststring(const char *text) { post("%s", text ? text : ""); }

void postlong(t_atom_long value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", static_cast<long>(value));
    post("%s", buf);
}

void postfloat(double value) {
    char buf[POST_BUFSIZE];
    snprintf(buf, sizeof buf, "%f", value);
    post("%s", buf);
}

void xsetpost(void) { post("\n"); }

void post_displayrecent(void) { bug("post_displayrecent: deprecated and no longer supported"); }

long errorcount_get(void) { return s_errorcount.load(std::memory_order_relaxed); }

void errorcount_set(long count) { s_errorcount.store(count, std::memory_order_relaxed); }

// ---- showing the console ------------------------------------------------------------------------------------

void post_show(void) { post_shownew(); }

void post_shownew(void) {
    if (t_post_showfn fn = s_show.load(std::memory_order_acquire)) fn();
}

void post_mayshow(void) {
    if (g_nox_startupwind) post_shownew();
}

void post_init(void) {}

void cpost_init(void) {}

// ---- hooks -------------------------------------------------------------------------------------------------

void post_seterrordispatch(t_post_errordispatchfn fn) { s_errordispatch.store(fn, std::memory_order_release); }

void post_setobtrusivehandler(t_post_obtrusivefn fn) { s_obtrusive.store(fn, std::memory_order_release); }

void post_setshowhandler(t_post_showfn fn) { s_show.store(fn, std::memory_order_release); }
