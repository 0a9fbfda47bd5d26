// The main-thread tick, the quit path and the welcome-screen flag.
#include <atomic>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "core/shell/alerts.h"
#include "core/shell/nox.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox_app.h"
#include "system/cocoa_panels.h"

char g_nox_quit = 0;

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

std::atomic<void (*)(void)> s_firsthook{nullptr};
bool s_first_done = false; // main thread only
bool s_ticking = false;    // the re-entry guard; main thread only
bool s_quitting = false;   // wind_quit's re-entry guard; main thread only
std::atomic<char> s_welcome_cancelled{0};

bool in_traceloop() { return g_msg_debug_intraceloop != 0; }

bool overdrive() { return std::atomic_ref<char>(g_nox_overdrive).load(std::memory_order_relaxed) != 0; }

void *doquit_deferred(void *, t_symbol *, short, t_atom *)
{
    nox_doquit();
    return nullptr;
}

} // namespace

// ---- the tick --------------------------------------------------------------------------------------------

void nox_tick_setfirsthook(void (*fn)(void)) { s_firsthook.store(fn); }

void nox_tick_forgetfirst_internal(void) { s_first_done = false; }

long nox_tick_running(void) { return s_ticking ? 1 : 0; }

void nox_tick(void)
{
    // The menu bar is built by the first tick, even a nested one.
    if (!s_first_done) {
        s_first_done = true;
        if (auto fn = s_firsthook.load())
            fn();
        // A font window already open shows the font of the panel's targets.
        if (cocoa_utils_fontpanel_isvisible())
            cocoa_fontpanel_refresh();
    }
    if (s_ticking)
        return;
    s_ticking = true;
    std::atomic_ref<t_atom_long>(g_nox_serialno).fetch_add(1, std::memory_order_relaxed);
    if (!in_traceloop())
        sched_dequeue();
    sysqelem_dequeue();
    utils_poll();
    scheduler_tickmainthread();
    // With overdrive on the timer thread polls instead.
    if (!overdrive() && !in_traceloop())
        sched_poll(1);
    if (in_traceloop())
        msg_debug_pollautostep();
    s_ticking = false;
}

// ---- quitting ----------------------------------------------------------------------------------------------

void wind_quit(void)
{
    if (s_quitting)
        return;
    s_quitting = true;
    t_object *nox = nox_get();
    if (in_traceloop()) {
        advise_explain("Quitting is not possible now", "Before you can quit, you need to finish debugging", "OK",
                       nullptr, nullptr);
        s_quitting = false;
        return;
    }
    if (nox)
        object_attr_setchar(nox, gensym("quitting"), 1);
    if (t_noxclass *c = class_getifloaded(gensym("nobox"), gensym("jwind"))) {
        if (method closeall = class_method(c, gensym("closeall"))) {
            if (closeall(nullptr)) {
                // A window refused to close (its save question was cancelled).
                if (nox)
                    object_attr_setchar(nox, gensym("quitting"), 0);
                s_quitting = false;
                return;
            }
        }
    }
    std::atomic_ref<char>(g_nox_quit).store(1);
    if (t_object *app = gensym("noxapplication")->thing)
        object_method(app, gensym("quit"), reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    s_quitting = false;
}

void nox_doquit(void) { wind_quit(); }

void nox_quit(t_nox *x) { defer(x, M(doquit_deferred), nullptr, 0, nullptr); }

void nox_quitlow(t_nox *x) { defer_low(x, M(doquit_deferred), nullptr, 0, nullptr); }

// ---- welcome screen ----------------------------------------------------------------------------------------

void nox_cancelwelcome(void) { s_welcome_cancelled.store(1); }

long nox_welcomecancelled(void) { return s_welcome_cancelled.load(); }

namespace {
void *welcome_deferred(void *, t_symbol *, short, t_atom *)
{
    nox_welcome();
    return nullptr;
}
} // namespace

// Low priority, so that the files of the command line (opened before the queue runs) have had the
// chance to cancel it.
void nox_prewelcome(void) { defer_low(nox_get(), M(welcome_deferred), nullptr, 0, nullptr); }
