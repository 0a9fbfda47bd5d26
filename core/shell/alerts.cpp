// Alerts over the platform alert, the deferred warning, stack-overflow reports and window
// cleaning.
#include "core/shell/alerts.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "core/kernel/attr_typed.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "core/kernel/attr_owner.h"
#include "core/sched/defer.h"
#include "system/sysalert.h"

namespace {

// The one warning waiting for the main thread. A poster claims it in one atomic step, fills the
// text and queues warn_exec; warn_exec shows it and frees the claim.
std::atomic<bool> s_pending{false};
// Written only by the poster that won the claim in s_pending, and read only by warn_exec while the
// claim is still held.
char s_pendingtext[256];

// Always a plain warning: no owner view, no explanation, and "OK" as the only button.
void show_warning(const char *text) { cocoa_utils_advise(nullptr, text, nullptr, "OK", nullptr, nullptr); }

// Matches the signature defer expects; the object, selector and atoms are ignored, so one queued
// call shows whatever warn_exec finds pending.
void *warn_exec_deferred(void *, t_symbol *, short, t_atom *)
{
    warn_exec();
    return nullptr;
}

// Narrows the platform result to the short choice code that every asking function here returns.
short ask(t_object *view, const char *text, const char *explanation, const char *first, const char *second,
          const char *third)
{
    return static_cast<short>(cocoa_utils_advise(view, text, explanation, first, second, third));
}

// Gives a null view when there is no owner or when the owner answers "getsyswind" with null.
t_object *syswind_of(t_object *owner)
{
    return owner ? static_cast<t_object *>(object_method(owner, gensym("getsyswind"))) : nullptr;
}

} // namespace

void ouchstring(const char *fmt, ...)
{
    // Starts empty so that a null fmt still shows a warning, with empty text.
    char text[256] = "";
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
    }
    // Off the main thread the text goes through warn_defer, so it is dropped if another warning is
    // already waiting.
    if (!systhread_ismainthread()) {
        warn_defer(text);
        return;
    }
    show_warning(text);
}

void warn_defer(const char *text)
{
    bool expected = false;
    // Only the caller that flips false to true may write s_pendingtext; a concurrent or later
    // poster sees true and leaves the first text untouched.
    if (!s_pending.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return; // one is waiting already: this one is dropped
    snprintf(s_pendingtext, sizeof s_pendingtext, "%s", text ? text : "");
    // Queued with no object; warn_exec_deferred runs it on the main thread.
    defer(nullptr, reinterpret_cast<method>(warn_exec_deferred), nullptr, 0, nullptr);
}

void warn_exec(void)
{
    // With nothing claimed this returns, so a stray or repeated call shows nothing.
    if (!s_pending.load(std::memory_order_acquire))
        return;
    char text[256];
    // The copy is taken before the claim is released, so a poster that claims the slot during the
    // alert cannot change the shown text.
    memcpy(text, s_pendingtext, sizeof text);
    // Released before the alert is shown, so a new warning can queue while this one is on screen.
    s_pending.store(false, std::memory_order_release);
    show_warning(text);
}

short advise(const char *fmt, ...)
{
    char text[256] = "";
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt ? fmt : "", args);
    va_end(args);
    return ask(nullptr, text, nullptr, "Yes", "No", "Cancel");
}

short advise_explain(const char *text, const char *explanation, const char *first, const char *second,
                     const char *third)
{
    if (!text)
        return 0;
    return advise_guts(text, explanation, first, second, third);
}

short advise_guts(const char *text, const char *explanation, const char *first, const char *second,
                  const char *third)
{
    return ask(nullptr, text, explanation, first, second, third);
}

short wind_advise(t_object *owner, const char *fmt, ...)
{
    // Larger than the 256-byte warning buffers; longer text is cut at 2047 characters by
    // vsnprintf.
    char text[2048] = "";
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt ? fmt : "", args);
    va_end(args);
    return ask(syswind_of(owner), text, nullptr, "Save", "Cancel", "Don't Save");
}

short wind_advise_explain(t_object *owner, const char *text, const char *explanation, const char *first,
                          const char *second, const char *third)
{
    if (!text)
        return 0;
    return ask(syswind_of(owner), text, explanation, first, second, third);
}

void wind_nocancel(void) {}

void readerror(const char *filename) { error("%s: read failed", filename ? filename : ""); }

void memwriteouch(const char *filename) { ouchstring("Not enough memory to write %s", filename ? filename : ""); }

void memloadouch(const char *filename) { ouchstring("Not enough memory to open %s", filename ? filename : ""); }

void memouch(void) { ouchstring("Out of memory"); }

void stackouch(void)
{
    // When the outlet layer has recorded an object, it is named in the console and the alert gives
    // the loop explanation.
    if (t_object *owner = outlet_lastoverflowowner()) {
        object_error(owner, "this object was involved in a stack overflow");
        ask(nullptr, "Stack overflow.", "Objects are probably connected in a loop. Choose Resume to restart the scheduler.",
            "OK", nullptr, nullptr);
    } else {
        ouchstring("Stack overflow. Choose Resume to restart the scheduler");
    }
    // Runs after the alert has been dismissed, in both branches.
    outlet_resume();
}

void wind_clean(t_object *window)
{
    if (!window)
        return;
    // A window without a "patcher" attribute object is left unchanged.
    if (auto *patcher = static_cast<t_object *>(object_attr_getobj(window, gensym("patcher"))))
        object_attr_setlong_internal(patcher, gensym("dirty"), 0);
}

void wind_allclean(void)
{
    t_noxclass *c = class_getifloaded(gensym("nobox"), gensym("jwind"));
    if (!c)
        return;
    // The class's "iterate" method receives wind_clean as its argument; if the class or the method
    // is absent, nothing is cleaned.
    if (method iterate = class_method(c, gensym("iterate")))
        iterate(reinterpret_cast<void *>(wind_clean));
}
