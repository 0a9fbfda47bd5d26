// Scheduler, timing, editing and display settings of `nox`, the overdrive switch and its nesting
// lock, and the quitting messages.
#include <math.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "core/files/loader.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/kernel/systhread.h"
#include "core/sched/qelem.h"
#include "core/shell/alerts.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox_pointer.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"

// Set together with g_nox_overdrive by nox_overdrive and replied by "checkpreempt"; a plain char,
// so every access goes through atomic_ref.
char g_nox_wantpreempt = 0;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Casts any handler to the untyped method type through a plain function pointer, since
// class_addmethod takes every handler as one type; the argument types listed at binding must match
// the handler's real parameters.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// ---- overdrive ------------------------------------------------------------------------------------------

// The state the scheduler was last told, so a switch passes it the old and the new state.
std::mutex s_preempt_mutex;
// Guarded by s_preempt_mutex. For example, turning overdrive on twice calls the hook with (0, 1)
// and then (1, 1), because the old value is the one last passed, not what the global holds.
char s_preempt_told = 0;
// Installed by nox_setpreempthook; while null the scheduler is not told of a switch.
std::atomic<void (*)(t_atom_long, t_atom_long)> s_preempt_hook{nullptr};

// The tracer's nesting lock: the count and the state saved by the first lock change together.
std::mutex s_lock_mutex;
// The count stops at 255 instead of wrapping. The saved state is taken only when the count goes
// from 0 to 1, and restored when it returns to 0.
unsigned char s_lock_count = 0;
char s_lock_saved = 0;
// A copy of the count that can be read without s_lock_mutex. nox_overdrive runs while
// nox_lockoverdrive or nox_unlockoverdrive still holds that non-recursive mutex, so taking it
// there would deadlock.
std::atomic<long> s_lock_count_read{0};

// g_nox_overdrive is a plain char, so it is read through atomic_ref.
char current_overdrive() { return std::atomic_ref<char>(g_nox_overdrive).load(std::memory_order_relaxed); }

// ---- settings of this module --------------------------------------------------------------------------------

std::atomic<short> s_patcher_width{600};
// Patchers default to 600 by 400; the setters keep only values above 100.
std::atomic<short> s_patcher_height{400};
// Stored as given, with no range check.
std::atomic<t_atom_long> s_scrollbar_width{10};
std::atomic<char> s_sort_on_save{1};
std::atomic<char> s_paranoid{0};
// Holds only 0 or 1. "interval" sets it; nox_optionsdirty reads it.
std::atomic<long> s_options_dirty{0};
std::atomic<double> s_importfontscale{1.0}; // no message changes it

// Any nonzero value is stored as 1. The g_nox_options flags are plain chars, so both helpers go
// through atomic_ref with relaxed order.
void set_flag(char &flag, t_atom_long v) { std::atomic_ref<char>(flag).store(v ? 1 : 0, std::memory_order_relaxed); }
char get_flag(char &flag) { return std::atomic_ref<char>(flag).load(std::memory_order_relaxed); }

// Both helpers wrap one value in an atom and send it, as "int" or "float", to the object bound to
// reply.
void reply_long(t_symbol *reply, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    nox_reply(reply, _sym_int, 1, &a);
}

void reply_float(t_symbol *reply, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    nox_reply(reply, _sym_float, 1, &a);
}

// ---- scheduler and timing messages -----------------------------------------------------------------------

void *m_preempt(t_nox *x, t_atom_long v)
{
    // Goes through nox_setoverdrive, so that while the "overdrive" attribute exists its listeners
    // hear of the switch too.
    nox_setoverdrive(x, v);
    return nullptr;
}
void *m_lockoverdrive(t_nox *x, long state)
{
    nox_lockoverdrive(x, state);
    return nullptr;
}
void *m_unlockoverdrive(t_nox *x, long state)
{
    nox_unlockoverdrive(x, state);
    return nullptr;
}
void *m_checkpreempt(t_nox *, t_symbol *r)
{
    // Replies 0 or 1, the state last set by nox_overdrive.
    reply_long(r, std::atomic_ref<char>(g_nox_wantpreempt).load());
    return nullptr;
}

// Values of 0 or below are ignored.
void *m_seteventinterval(t_nox *x, t_atom_long v)
{
    // Through the attribute, so its listeners (the application's timer) hear of the change.
    if (v > 0)
        object_attr_setlong(x, _sym_eventinterval, v);
    return nullptr;
}
void *m_geteventinterval(t_nox *x, t_symbol *r)
{
    reply_long(r, object_attr_getlong(x, _sym_eventinterval));
    return nullptr;
}

void *m_setslop(t_nox *, double v)
{
    double old = 0;
    // Rates below 1 are dropped. The previous value written to old is not used.
    if (v >= 1)
        sched_setslop(&old, v);
    return nullptr;
}
void *m_getslop(t_nox *, t_symbol *r)
{
    double old = 0;
    // Each getter calls the matching scheduler setter with -1, a value the set messages never pass
    // because they drop anything below 1, and replies with what it returns.
    reply_float(r, sched_setslop(&old, -1));
    return nullptr;
}

void *m_setpollthrottle(t_nox *, t_atom_long v)
{
    t_atom_long old = 0;
    // Values of 0 or below are dropped; the queue and sysqelem throttles follow the same rule.
    if (v > 0)
        sched_setpollthrottle(v, &old);
    return nullptr;
}
void *m_getpollthrottle(t_nox *, t_symbol *r)
{
    t_atom_long old = 0;
    reply_long(r, sched_setpollthrottle(-1, &old));
    return nullptr;
}
void *m_setqueuethrottle(t_nox *, t_atom_long v)
{
    t_atom_long old = 0;
    if (v > 0)
        sched_setqueuethrottle(v, &old);
    return nullptr;
}
void *m_getqueuethrottle(t_nox *, t_symbol *r)
{
    t_atom_long old = 0;
    reply_long(r, sched_setqueuethrottle(-1, &old));
    return nullptr;
}
void *m_setsysqelemthrottle(t_nox *, t_atom_long v)
{
    t_atom_long old = 0;
    if (v > 0)
        sysqelem_setthrottle(v, &old);
    return nullptr;
}
void *m_getsysqelemthrottle(t_nox *, t_symbol *r)
{
    t_atom_long old = 0;
    reply_long(r, sysqelem_setthrottle(-1, &old));
    return nullptr;
}

void *m_refreshrate(t_nox *, double rate)
{
    // A negative rate would make a negative period, which runs the redraw queue on every tick.
    double old = 0;
    // The rate in hertz becomes a period in milliseconds: 50 gives 20 and 60 gives about 16.67. A
    // rate of 0 is dropped as well.
    if (rate > 0)
        sysqelem_setflushrate(1000.0 / rate, &old);
    return nullptr;
}
void *m_getrefreshrate(t_nox *, t_symbol *r)
{
    double old = 0;
    double period = sysqelem_setflushrate(-1, &old);
    // Converts the period back to a rate, so 20 ms replies 50. A period of 0 replies 0 instead of
    // dividing by it.
    reply_float(r, period != 0 ? 1000.0 / period : 0.0);
    return nullptr;
}
void *m_enablerefresh(t_nox *, t_atom_long v)
{
    // Only the stored flag changes here.
    set_flag(g_nox_options.enablerefresh, v);
    return nullptr;
}
void *m_getenablerefresh(t_nox *, t_symbol *r)
{
    reply_long(r, get_flag(g_nox_options.enablerefresh));
    return nullptr;
}

void *m_interval(t_nox *, double ms)
{
    // Only intervals from 1 to 20 ms, inclusive, are taken, so 0.5 or 25 is silently ignored. An
    // accepted value also marks the options dirty.
    if (ms < 1 || ms > 20)
        return nullptr;
    sched_settimerinterval(ms);
    nox_setoptionsdirty(1);
    return nullptr;
}
void *m_sendinterval(t_nox *, t_symbol *r)
{
    reply_float(r, sched_gettimerinterval());
    return nullptr;
}
void *m_set(t_nox *, double t)
{
    takeover_settime(t);
    return nullptr;
}
void *m_takedump(t_nox *)
{
    sched_takedump();
    return nullptr;
}
void *m_printqueue(t_nox *)
{
    sched_printqueue();
    return nullptr;
}
void *m_setcontext(t_nox *x, t_atom_long n)
{
    utils_setcontext(x, n);
    return nullptr;
}
void *m_usecontext(t_nox *, t_atom_long on)
{
    utils_usecontext(on);
    return nullptr;
}
// Both gimmeback handlers put 0 into the return atom before they act and always report no error.
t_noxerr m_loadbangsuspend(t_nox *, t_symbol *, long, t_atom *, t_atom *rv)
{
    atom_setlong(rv, 0);
    loadbang_suspend();
    return NOX_ERR_NONE;
}
t_noxerr m_loadbangresume(t_nox *, t_symbol *, long, t_atom *, t_atom *rv)
{
    atom_setlong(rv, 0);
    loadbang_resume();
    return NOX_ERR_NONE;
}
// The caller gets back whatever eventcontext_begin returns.
void *m_beginevent(t_nox *, t_atom_long eclass, t_atom_long variant, t_atom_long data, void *object)
{
    return eventcontext_begin(eclass, variant, data, object);
}
void *m_endevent(t_nox *)
{
    eventcontext_end();
    return nullptr;
}

// ---- editing and display messages -------------------------------------------------------------------------

void *m_setdefaultpatcherwidth(t_nox *, t_atom_long v)
{
    // Widths of 100 or less leave the stored value unchanged; the value kept is narrowed to a
    // short.
    if (v > 100)
        s_patcher_width.store(static_cast<short>(v));
    return nullptr;
}
void *m_getdefaultpatcherwidth(t_nox *, t_symbol *r)
{
    reply_long(r, s_patcher_width.load());
    return nullptr;
}
void *m_setdefaultpatcherheight(t_nox *, t_atom_long v)
{
    if (v > 100)
        s_patcher_height.store(static_cast<short>(v));
    return nullptr;
}
void *m_getdefaultpatcherheight(t_nox *, t_symbol *r)
{
    reply_long(r, s_patcher_height.load());
    return nullptr;
}

// The four box-editing flags are the storage of the preferences of the same names.
void *m_autoboxedit_patching(t_nox *, t_atom_long v)
{
    set_flag(g_nox_options.autoboxedit_patching, v);
    return nullptr;
}
void *m_autoboxedit_presentation(t_nox *, t_atom_long v)
{
    set_flag(g_nox_options.autoboxedit_presentation, v);
    return nullptr;
}
void *m_getautoboxedit_patching(t_nox *, t_symbol *r)
{
    reply_long(r, get_flag(g_nox_options.autoboxedit_patching));
    return nullptr;
}
void *m_getautoboxedit_presentation(t_nox *, t_symbol *r)
{
    reply_long(r, get_flag(g_nox_options.autoboxedit_presentation));
    return nullptr;
}
void *m_selecttextonclick_patching(t_nox *, t_atom_long v)
{
    set_flag(g_nox_options.selecttextonclick_patching, v);
    return nullptr;
}
void *m_selecttextonclick_presentation(t_nox *, t_atom_long v)
{
    set_flag(g_nox_options.selecttextonclick_presentation, v);
    return nullptr;
}
void *m_getselecttextonclick_patching(t_nox *, t_symbol *r)
{
    reply_long(r, get_flag(g_nox_options.selecttextonclick_patching));
    return nullptr;
}
void *m_getselecttextonclick_presentation(t_nox *, t_symbol *r)
{
    reply_long(r, get_flag(g_nox_options.selecttextonclick_presentation));
    return nullptr;
}

void *m_fixwidthratio(t_nox *, double v)
{
    // Passed on without any range check.
    preferences_setfixwidthratio(v);
    return nullptr;
}
void *m_getfixwidthratio(t_nox *, t_symbol *r)
{
    reply_float(r, preferences_getfixwidthratio());
    return nullptr;
}
void *m_getimportfontscale(t_nox *, t_symbol *r)
{
    reply_float(r, nox_getimportfontscale());
    return nullptr;
}
void *m_setmirrortoconsole(t_nox *, t_atom_long v)
{
    // Any nonzero value turns mirroring on.
    post_setmirrortoconsole(v != 0);
    return nullptr;
}
void *m_getmirrortoconsole(t_nox *, t_symbol *r)
{
    reply_long(r, post_getmirrortoconsole());
    return nullptr;
}
void *m_setdefaultscrollbarwidth(t_nox *, t_atom_long v)
{
    s_scrollbar_width.store(v);
    return nullptr;
}
void *m_sortpatcherdictonsave(t_nox *, t_atom_long v)
{
    // Any nonzero value is stored as 1.
    s_sort_on_save.store(v ? 1 : 0);
    return nullptr;
}

// ---- quitting -----------------------------------------------------------------------------------------------

void *m_quit(t_nox *x, t_symbol *, long, t_atom *)
{
    // Bound to both "quit" and "quitnow"; any arguments are ignored.
    nox_quit(x);
    return nullptr;
}
void *m_clean(t_nox *)
{
    wind_allclean();
    return nullptr;
}

} // namespace

// ---- overdrive ---------------------------------------------------------------------------------------------

void nox_setpreempthook(void (*fn)(t_atom_long, t_atom_long)) { s_preempt_hook.store(fn); }

void nox_overdrive(t_nox *, long flag)
{
    // Any nonzero flag becomes 1. The told state, both globals and the hook call all change under
    // one lock, so hook calls never overlap and each receives a consistent old/new pair. The hook
    // runs while s_preempt_mutex is held, so it must not call nox_overdrive again.
    char now = flag != 0;
    std::lock_guard<std::mutex> g(s_preempt_mutex);
    char old = s_preempt_told;
    s_preempt_told = now;
    std::atomic_ref<char>(g_nox_overdrive).store(now, std::memory_order_release);
    std::atomic_ref<char>(g_nox_wantpreempt).store(now, std::memory_order_relaxed);
    if (auto fn = s_preempt_hook.load())
        fn(old, now);
    // The "overdrive" command shows the state and is enabled only while unlocked. Menus are main
    // thread only; from another thread the flags are read back at the next update instead.
    if (systhread_ismainthread()) {
        jmenu_command_setstate(S("overdrive"), now);
        // Stays disabled while any lockoverdrive is outstanding, so the command cannot switch
        // overdrive under a lock.
        jmenu_command_enable(S("overdrive"), s_lock_count_read.load() == 0);
    }
}

void nox_setoverdrive(t_nox *x, long state)
{
    // Through the preference, whose setter is nox_overdrive; straight there before it exists.
    t_object *o = x ? &x->n_ob : nox_get();
    char v = state != 0;
    // The attribute is looked up on every call, so calls made before it is added go straight to
    // nox_overdrive. So does a call where x is null and nox_get() answers null.
    if (o && nox_class() && class_attr_get(nox_class(), S("overdrive")))
        object_attr_setchar(o, S("overdrive"), v);
    else
        nox_overdrive(x, v);
}

// Start of a nested lock. The first lock saves the current state. For example, with overdrive off,
// lock(1) saves 0, sets the count to 1 and turns overdrive on. A nested lock(0) is then forced to
// 1, so the count becomes 2 and overdrive stays on.
void nox_lockoverdrive(t_nox *x, long state)
{
    std::lock_guard<std::mutex> g(s_lock_mutex);
    if (s_lock_count == 0)
        s_lock_saved = current_overdrive();
    // Only an outer lock (count 0) can turn overdrive off.
    if (state == 0 && current_overdrive() && s_lock_count != 0)
        state = 1; // a nested lock does not turn overdrive off
    // Past 255 locks the count stays at 255, so after 300 locks it is the 255th unlock that
    // restores the saved state.
    if (s_lock_count < 255)
        ++s_lock_count;
    s_lock_count_read.store(s_lock_count);
    // Applied while s_lock_mutex is still held, which is why nox_overdrive reads s_lock_count_read
    // instead of taking this mutex.
    nox_setoverdrive(x, state);
}

void nox_unlockoverdrive(t_nox *x, long state)
{
    std::lock_guard<std::mutex> g(s_lock_mutex);
    if (s_lock_count == 0)
        return; // an unlock without a lock would wrap the count round to 255
    --s_lock_count;
    s_lock_count_read.store(s_lock_count);
    if (s_lock_count == 0)
        nox_setoverdrive(x, s_lock_saved);
    else
        nox_setoverdrive(x, (current_overdrive() && state) ? 0 : 1);
}

// Read without s_lock_mutex, from the copy kept beside the count.
long nox_overdrivelockcount(void) { return s_lock_count_read.load(); }

// ---- settings ------------------------------------------------------------------------------------------------

double nox_getimportfontscale(void) { return s_importfontscale.load(std::memory_order_relaxed); }
// The only writer of the import font scale.
void nox_setimportfontscale_fortest(double scale) { s_importfontscale.store(scale, std::memory_order_relaxed); }
short nox_getdefaultpatcherwidth(void) { return s_patcher_width.load(); }
short nox_getdefaultpatcherheight(void) { return s_patcher_height.load(); }
// Any nonzero flag is stored as 1.
void nox_setparanoid(t_nox *, long flag) { s_paranoid.store(flag ? 1 : 0); }
void nox_getparanoid(t_nox *, t_symbol *reply) { reply_long(reply, s_paranoid.load()); }
long nox_paranoid(void) { return s_paranoid.load(); }
long nox_optionsdirty(void) { return s_options_dirty.load(); }
// Any nonzero value is stored as 1.
void nox_setoptionsdirty(long on) { s_options_dirty.store(on ? 1 : 0); }

// ---- message groups --------------------------------------------------------------------------------------------

void nox_bind_sched(t_noxclass *c)
{
    // The argument types listed must agree with each handler's parameters: atomtype_sym handlers
    // receive the reply name, atomtype_long ones a t_atom_long, and atomtype_float ones a double.
    class_addmethod(c, M(m_preempt), "preempt", atomtype_long, 0);
    class_addmethod(c, M(m_lockoverdrive), "lockoverdrive", atomtype_private, 0);
    class_addmethod(c, M(m_unlockoverdrive), "unlockoverdrive", atomtype_private, 0);
    class_addmethod(c, M(m_checkpreempt), "checkpreempt", atomtype_sym, 0);
    class_addmethod(c, M(m_seteventinterval), "seteventinterval", atomtype_long, 0);
    class_addmethod(c, M(m_geteventinterval), "geteventinterval", atomtype_sym, 0);
    class_addmethod(c, M(m_setslop), "setslop", atomtype_float, 0);
    class_addmethod(c, M(m_getslop), "getslop", atomtype_sym, 0);
    class_addmethod(c, M(m_setpollthrottle), "setpollthrottle", atomtype_long, 0);
    class_addmethod(c, M(m_getpollthrottle), "getpollthrottle", atomtype_sym, 0);
    class_addmethod(c, M(m_setqueuethrottle), "setqueuethrottle", atomtype_long, 0);
    class_addmethod(c, M(m_getqueuethrottle), "getqueuethrottle", atomtype_sym, 0);
    class_addmethod(c, M(m_setsysqelemthrottle), "setsysqelemthrottle", atomtype_long, 0);
    class_addmethod(c, M(m_getsysqelemthrottle), "getsysqelemthrottle", atomtype_sym, 0);
    class_addmethod(c, M(m_refreshrate), "refreshrate", atomtype_float, 0);
    class_addmethod(c, M(m_getrefreshrate), "getrefreshrate", atomtype_sym, 0);
    class_addmethod(c, M(m_enablerefresh), "enablerefresh", atomtype_long, 0);
    class_addmethod(c, M(m_getenablerefresh), "getenablerefresh", atomtype_sym, 0);
    class_addmethod(c, M(m_interval), "interval", atomtype_float, 0);
    class_addmethod(c, M(m_sendinterval), "sendinterval", atomtype_sym, 0);
    class_addmethod(c, M(m_set), "set", atomtype_float, 0);
    class_addmethod(c, M(m_takedump), "takedump", 0);
    class_addmethod(c, M(m_printqueue), "printqueue", 0);
    class_addmethod(c, M(m_setcontext), "setcontext", atomtype_long, 0);
    class_addmethod(c, M(m_usecontext), "usecontext", atomtype_long, 0);
    // Gimmeback handlers fill the return atom that they are passed.
    class_addmethod(c, M(m_loadbangsuspend), "loadbangsuspend", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_loadbangresume), "loadbangresume", atomtype_gimmeback, 0);
}

// Kept apart from nox_bind_sched, so that the two event messages are bound only when this group is
// called.
void nox_bind_sched_events(t_noxclass *c)
{
    class_addmethod(c, M(m_beginevent), "beginevent", atomtype_private, 0);
    class_addmethod(c, M(m_endevent), "endevent", atomtype_private, 0);
}

void nox_bind_display(t_noxclass *c)
{
    class_addmethod(c, M(m_setdefaultpatcherwidth), "setdefaultpatcherwidth", atomtype_long, 0);
    class_addmethod(c, M(m_getdefaultpatcherwidth), "getdefaultpatcherwidth", atomtype_sym, 0);
    class_addmethod(c, M(m_setdefaultpatcherheight), "setdefaultpatcherheight", atomtype_long, 0);
    class_addmethod(c, M(m_getdefaultpatcherheight), "getdefaultpatcherheight", atomtype_sym, 0);
    // "autoboxedit" and "autoboxedit_patching" are two names for the same handler; the getter pair
    // below works the same way.
    for (const char *n : {"autoboxedit", "autoboxedit_patching"})
        class_addmethod(c, M(m_autoboxedit_patching), n, atomtype_long, 0);
    class_addmethod(c, M(m_autoboxedit_presentation), "autoboxedit_presentation", atomtype_long, 0);
    for (const char *n : {"getautoboxedit", "getautoboxedit_patching"})
        class_addmethod(c, M(m_getautoboxedit_patching), n, atomtype_sym, 0);
    class_addmethod(c, M(m_getautoboxedit_presentation), "getautoboxedit_presentation", atomtype_sym, 0);
    class_addmethod(c, M(m_selecttextonclick_patching), "selecttextonclick_patching", atomtype_long, 0);
    class_addmethod(c, M(m_selecttextonclick_presentation), "selecttextonclick_presentation", atomtype_long, 0);
    class_addmethod(c, M(m_getselecttextonclick_patching), "getselecttextonclick_patching", atomtype_sym, 0);
    class_addmethod(c, M(m_getselecttextonclick_presentation), "getselecttextonclick_presentation", atomtype_sym,
                    0);
    class_addmethod(c, M(m_fixwidthratio), "fixwidthratio", atomtype_float, 0);
    class_addmethod(c, M(m_getfixwidthratio), "getfixwidthratio", atomtype_sym, 0);
    class_addmethod(c, M(m_getimportfontscale), "getimportfontscale", atomtype_sym, 0);
    class_addmethod(c, M(m_setmirrortoconsole), "setmirrortoconsole", atomtype_long, 0);
    class_addmethod(c, M(m_getmirrortoconsole), "getmirrortoconsole", atomtype_sym, 0);
    class_addmethod(c, M(m_setdefaultscrollbarwidth), "setdefaultscrollbarwidth", atomtype_long, 0);
    // This handler, defined with the pointer messages, is bound here with the display settings.
    class_addmethod(c, M(nox_setscrollmultiplier), "setscrollmultiplier", atomtype_float, 0);
    class_addmethod(c, M(m_sortpatcherdictonsave), "sortpatcherdictonsave", atomtype_long, 0);
}

void nox_bind_quit(t_noxclass *c)
{
    class_addmethod(c, M(m_quit), "quit", atomtype_gimme, 0);
    // "quitnow" is sent from any thread (a patcher's message box runs on the scheduler's): the
    // quit path closes windows and ends the toolkit's loop, so it too runs on the main thread.
    class_addmethod(c, M(m_quit), "quitnow", atomtype_gimme, 0);
    class_addmethod(c, M(m_clean), "clean", 0);
}
