// The remote-control log: one switch read on every line, so it is an atomic; formatting happens
// only when the switch is on.
#include "noxremote/noxremote_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {
// Only ever 0 or 1; relaxed ordering suffices because it guards no other data.
std::atomic<long> s_debug{0};
}

void noxremote_setdebug(long on)
{
    s_debug.store(on ? 1 : 0, std::memory_order_relaxed);
}

long noxremote_getdebug(void)
{
    return s_debug.load(std::memory_order_relaxed);
}

void noxremote_cpost(long indent, const char *fmt, ...)
{
    // Checked before any formatting, so a disabled log costs one atomic load.
    if (!noxremote_getdebug() || !fmt)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    char prefix[512];
    // Microseconds are space-padded to six columns, not zero-padded: 5 µs prints as "     5".
    int n = snprintf(prefix, sizeof prefix, "NOX (%d.%6d): ", static_cast<int>(tv.tv_sec),
                     static_cast<int>(tv.tv_usec));
    // Each indent level adds two spaces; the bound keeps room for the NUL, so indent 3 adds six.
    for (long i = 0; i < indent && n + 2 < static_cast<int>(sizeof prefix); i++) {
        prefix[n++] = ' ';
        prefix[n++] = ' ';
        prefix[n] = '\0';
    }
    cpost("%s%s", prefix, text);
}

namespace {
std::mutex s_refusal_mutex;
std::chrono::steady_clock::time_point s_refusal_last{};
bool s_refusal_any = false;
long s_refusal_quiet = 0; // refusals not posted since the last line
} // namespace

void noxremote_refusal(const char *fmt, ...)
{
    if (!fmt)
        return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    long quiet = 0;
    {
        std::lock_guard<std::mutex> g(s_refusal_mutex);
        auto now = std::chrono::steady_clock::now();
        // The window starts at the last posted refusal, not the last one seen: refusals at 0 s, 3
        // s and 6 s post at 0 s and at 6 s, the latter with "1 more".
        if (s_refusal_any && now - s_refusal_last < std::chrono::seconds(5)) {
            s_refusal_quiet++;
            return;
        }
        s_refusal_any = true;
        s_refusal_last = now;
        quiet = s_refusal_quiet;
        s_refusal_quiet = 0;
    }
    // Posted after the lock is released, so error() never runs under it.
    if (quiet)
        error("remote control: %s (and %ld more refused since the last report)", text, quiet);
    else
        error("remote control: %s", text);
}
