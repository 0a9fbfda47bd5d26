// Transports: named musical time per scheduler, clock sources, tasks set at ticks, event lists,
// time signature with origin, and the plug-sync record of the global transport.
//
// Everything runs on the transport's scheduler thread; no locks of our own.
#include "itmlib/itm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "itmlib/itm_internal.h"

// An ordered queue of tasks kept ascending by c_tick. list_insert keeps that order, and itm_seek
// re-sorts it after shifting ticks, so the front is always the earliest regular task and
// list_first_at_or_after can stop at the first match.
struct _itm_tasklist {
    std::vector<t_itmclock *> v;
};
// The named event lists of one transport, each holding its own permanent tasks. Creation order is
// kept because itm_geteventlistnames reports the names in this order.
struct _itm_eventlists {
    std::vector<std::pair<t_symbol *, t_itm_tasklist *>> v; // in creation order
};
// Transports that share a name but run on different schedulers share one of these sets.
// itm_getnamed searches it for a scheduler match, and itm_freemethod deletes it when its last
// member leaves.
struct _itm_siblings {
    std::vector<t_itm *> v;
};

namespace {

double s_itm_resolution = 480.0;
// Set on the first itm_initclass call so that any later call returns at once.
bool s_inited = false;
t_noxclass *s_itm_class = nullptr;
t_noxclass *s_itmclock_class = nullptr;
t_noxclass *s_source_class = nullptr;
// One entry per name: the first transport made for that name, or a surviving sibling after it is
// freed. Transports of the same name on other schedulers are reached through its t_siblings.
std::unordered_map<t_symbol *, t_itm *> s_transports;
// Sources are only ever added here, never removed; itm_getclocksources lists them in this order.
std::vector<std::pair<t_symbol *, t_itm_clocksource *>> s_sources; // in creation order
// Made by itm_initclass as the internal source; itm_clocksource_setdefault may replace it with any
// named source.
t_itm_clocksource *s_defaultsource = nullptr;
t_symbol *s_defaultsourcename = nullptr;
// The transport that itm_initclass creates, references once and gives the plug-sync record;
// itm_freemethod clears this when that transport goes.
t_itm *s_global = nullptr;

// Tasks due within this many ticks ahead of the position run with the current batch.
constexpr double kEarlyTicks = 3.0;
// A permanent firing runs at the poke tick when it is at most this late.
constexpr double kPermLateTicks = 5.0;

// A function of any signature as a kernel method.
template <class F> method as_method(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The registry namespace for clocks, sources and transports, which belong to no patcher box.
t_symbol *nobox() { return gensym("nobox"); }

// Treats a pointer as a live object only when it is non-null, its header carries OB_MAGIC and it
// has a message list. Every public entry point returns early on anything else.
bool valid(const void *x) {
    const t_object *o = static_cast<const t_object *>(x);
    return o && o->o_magic == OB_MAGIC && o->o_messlist;
}

// The transport's scheduler time in ms; stays 0 if scheduler_gettime writes nothing.
double now_of(t_itm *t) {
    double now = 0;
    scheduler_gettime(t->t_scheduler, &now);
    return now;
}

// ---- the internal source ----
void internal_ticks(void *, t_itm *t, double *ticks) {
    // While running, the position is extrapolated from the reference pair: refpos 960, reftime
    // 1000 ms, now 1500 ms and 0.96 ticks/ms give 960 + 480 = 1440. While a task runs, t_executing
    // wins so the task sees its own scheduled tick. 0 means no task runs, so a task at tick 0
    // reads the extrapolated value. When stopped, the position freezes at refpos.
    if (t->t_running) {
        if (t->t_executing != 0)
            *ticks = t->t_executing;
        else
            *ticks = (now_of(t) - t->t_reftime) * t->t_ticksperms + t->t_refpos;
    } else {
        *ticks = t->t_refpos;
    }
}
// Internal-source callbacks read the transport's own fields, which itm_pause, itm_resume,
// itm_settempo and settimesig maintain.
t_atom_long internal_state(void *, t_itm *t) { return t->t_running; }
void internal_tempo(void *, t_itm *t, double *tempo) { *tempo = t->t_tempo; }
void internal_timesig(void *, t_itm *t, t_atom_long *num, t_atom_long *den) {
    *num = t->t_num;
    *den = t->t_den;
}
// Asks the object bound to the "dsp" symbol for its sample rate. If there is none, sr is left
// untouched and itm_getsr falls back to 44100.
void internal_sr(void *, t_itm *, double *sr) {
    t_symbol *dsp = gensym("dsp");
    if (dsp->thing && valid(dsp->thing))
        object_method(dsp->thing, gensym("getsr"), sr);
}

// ---- a named source's stand-in functions until its provider sets its own ----
void zero_ticks(void *, t_itm *, double *ticks) { *ticks = 0; }
t_atom_long zero_state(void *, t_itm *) { return 0; }
void zero_tempo(void *, t_itm *, double *tempo) { *tempo = 127.0; }
void zero_timesig(void *, t_itm *, t_atom_long *num, t_atom_long *den) {
    *num = 4;
    *den = 4;
}
void zero_sr(void *, t_itm *, double *sr) { *sr = 0; }

// A source counts as internal only by its cs_getticks pointer, so a provider that replaces that
// callback makes the source external.
bool is_internal_source(t_itm_clocksource *cs) { return cs && cs->cs_getticks == internal_ticks; }

// Returns null until itm_initclass has created the source class. It registers the new source by
// name and appends it to s_sources.
t_itm_clocksource *source_make(t_symbol *name, bool internal) {
    if (!s_source_class)
        return nullptr;
    auto *cs = static_cast<t_itm_clocksource *>(object_alloc(s_source_class));
    if (!cs)
        return nullptr;
    cs->cs_name = name;
    cs->cs_reserved = 0;
    if (internal) {
        cs->cs_getticks = internal_ticks;
        cs->cs_getstate = internal_state;
        cs->cs_gettempo = internal_tempo;
        cs->cs_gettimesignature = internal_timesig;
        cs->cs_getsr = internal_sr;
    } else {
        cs->cs_getticks = zero_ticks;
        cs->cs_getstate = zero_state;
        cs->cs_gettempo = zero_tempo;
        cs->cs_gettimesignature = zero_timesig;
        cs->cs_getsr = zero_sr;
    }
    // Registers the source in the nobox namespace under its own name, so it can be found there by
    // that name.
    object_register(nobox(), name, cs);
    s_sources.emplace_back(name, cs);
    return cs;
}

// A linear search of the creation-ordered list; duplicate names cannot arise because every
// creation path looks the name up first.
t_itm_clocksource *source_find(t_symbol *name) {
    for (auto &p : s_sources)
        if (p.first == name)
            return p.second;
    return nullptr;
}

// ---- task lists ----
void list_insert(t_itm_tasklist *l, t_itmclock *c) {
    // after tasks of equal tick
    auto it = std::upper_bound(l->v.begin(), l->v.end(), c->c_tick,
                               [](double tick, const t_itmclock *x) { return tick < x->c_tick; });
    // Inserting at upper_bound puts equal ticks in arrival order. For ticks [10, 20, 20, 30], a
    // new task at 20 goes to index 3, so it runs after the two earlier tasks at 20.
    l->v.insert(it, c);
}
// Null-safe. It removes the first occurrence only and reports whether it found one, which lets
// itmclock_unset fall back to the permanent list.
bool list_remove(t_itm_tasklist *l, t_itmclock *c) {
    if (!l)
        return false;
    auto it = std::find(l->v.begin(), l->v.end(), c);
    if (it == l->v.end())
        return false;
    l->v.erase(it);
    return true;
}
bool list_contains(t_itm_tasklist *l, t_itmclock *c) {
    return l && std::find(l->v.begin(), l->v.end(), c) != l->v.end();
}
// A linear walk that relies on the ascending order, returning the earliest task at or after tick,
// or null.
t_itmclock *list_first_at_or_after(t_itm_tasklist *l, double tick) {
    if (!l)
        return nullptr;
    for (t_itmclock *c : l->v)
        if (c->c_tick >= tick)
            return c;
    return nullptr;
}

// A null name stands for the permanent list, so permanent tasks set without an event list land
// there.
t_itm_tasklist *eventlist_find(t_itm *t, t_symbol *name) {
    if (!name)
        return t->t_permanent;
    for (auto &p : t->t_eventlists->v)
        if (p.first == name)
            return p.second;
    return nullptr;
}

// Reuses an existing list of that name; otherwise it appends a new one owned by the transport
// until itm_deleteeventlist or itm_freemethod deletes it.
t_itm_tasklist *eventlist_make(t_itm *t, t_symbol *name) {
    t_itm_tasklist *l = eventlist_find(t, name);
    if (l)
        return l;
    l = new t_itm_tasklist;
    t->t_eventlists->v.emplace_back(name, l);
    return l;
}

// Derives both conversion rates from the source's tempo (120 when none) and the global resolution.
// At 120 bpm and 480 this gives 0.96 ticks/ms and about 1.0417 ms/tick. It must run after any
// tempo change before futures are computed.
void recompute_rates(t_itm *t) {
    double tempo = itm_gettempo(t);
    t->t_ticksperms = s_itm_resolution * tempo / 60000.0;
    t->t_mspertick = 60000.0 / (tempo * s_itm_resolution);
}

} // namespace

// Aims the tick clock at the ms when tick arrives; a tick already passed gets delay 0.
void itm_poke(t_itm *t, double tick) {
    if (!valid(t) || !itm_getstate(t))
        return; // a stopped transport keeps its tick clock unset
    // For example, tick 1440 with refpos 960 at reftime 1000 ms and 1.0417 ms/tick lands at 1500
    // ms; at now 1200 the delay is 300 ms.
    double delay = itm_getfuturems(t, tick) - now_of(t);
    clock_fdelay(t->t_tickclock, delay > 0 ? delay : 0);
}

namespace {

// Records the target tick even when stopped, so that itm_permtick can run tasks at their own tick
// when it fires slightly late. The clock itself is set only while running.
void pokeperm(t_itm *t, t_itmclock *c) {
    t->t_permpoketick = c->c_tick;
    double delay = itm_getfuturems(t, c->c_tick) - now_of(t);
    if (delay < 0)
        delay = 0;
    if (t->t_debug)
        post("pokeperm %.2f ms (@ %.2f)", delay, c->c_tick);
    if (itm_getstate(t))
        clock_fdelay(t->t_permclock, delay);
}

// Re-aims both clocks after the position or the rate changed: the tick clock at the front regular
// task, the permanent clock at the first permanent task from the current position.
void repoke(t_itm *t) {
    if (!t->t_tasks->v.empty())
        itm_poke(t, t->t_tasks->v.front()->c_tick);
    if (t_itmclock *p = list_first_at_or_after(t->t_permanent, itm_getticks(t)))
        pokeperm(t, p);
}

// Origin move of a time-signature change: from tick oldt to newt (internal source only).
void move_origin(t_itm *t, double oldt, double newt) {
    // Only the internal source keeps its own bar origin; a negative new tick leaves the origin as
    // it was.
    if (!is_internal_source(t->t_source) || newt < 0)
        return;
    t_atom_long bar, beat;
    double units;
    // When moving backwards, the bar and beat from conversion mode 0 are raised by one each. With
    // resetbarcount the origin snaps to beat 1, unit 0 of that bar.
    if (oldt > newt) {
        itm_tickstobarbeatunits(t, &bar, &beat, &units, 0, newt);
        bar += 1;
        beat += 1;
        if (t->t_resetbarcount) {
            beat = 1;
            units = 0;
        }
    } else {
        // When moving forwards with resetbarcount, a position past beat 1, or more than 240 units
        // into beat 1, rounds up to beat 1 of the next bar. Bar 3 beat 1 units 100 stays bar 3,
        // while bar 3 beat 2 becomes bar 4 beat 1; units always become 0.
        itm_tickstobarbeatunits(t, &bar, &beat, &units, 1, newt);
        if (t->t_resetbarcount) {
            if (beat > 1 || units > 240) {
                bar += 1;
                beat = 1;
            }
            units = 0;
        }
    }
    // The origin maps tick newt to this bar.beat.units.
    t->t_origintick = newt;
    t->t_originbar = bar;
    t->t_originbeat = beat;
    t->t_originunits = units;
}

// Runs when the meter changes, so that permanent tasks, whose ticks the time objects may move, get
// the clock aimed again.
void refresh_permanent(t_itm *t) {
    // Time objects re-derive their ticks from bars.beats.units through their own notification
    // ("timesigchanged"); here the permanent clock is aimed at the next task again.
    t_itmclock *first = list_first_at_or_after(t->t_permanent, itm_getticks(t));
    if (t->t_debug)
        post("about to poke and m_lastperm is %lx", (unsigned long)(t_ptr_uint)t->t_lastperm);
    // Skipped when the first task is the one itm_permtick last ran, because itm_permtick aims the
    // clock itself after its walk.
    if (first && first != t->t_lastperm)
        pokeperm(t, first);
}

// The pair (-1, -1) asks to move the origin to the current position; any other pair sets an
// explicit origin at beat 1, unit 0.
void settimesig(t_itm *t, t_atom_long num, t_atom_long den, double origintick, t_atom_long originbar) {
    if (origintick == -1.0 && originbar == -1) {
        // Passing 0 as the old tick makes move_origin take its forward branch for any non-negative
        // position.
        move_origin(t, 0, itm_getticks(t));
    } else {
        t->t_origintick = origintick;
        t->t_originbar = originbar;
        t->t_originbeat = 1;
        t->t_originunits = 0;
    }
    // The comparison below is made on normalised values, so a request that normalises to the
    // current meter is not treated as a change.
    itm_timesig_normalise(&num, &den);
    bool changed = num != t->t_num || den != t->t_den;
    t->t_num = num;
    t->t_den = den;
    // t_timesigchanged makes the next itm_seek move the origin to the sought position, after which
    // it is cleared.
    if (changed) {
        object_notify(t, gensym("timesigchanged"), nullptr);
        refresh_permanent(t);
        t->t_timesigchanged = 1;
    }
}

// ---- firing ----
void itm_tick(void *arg) {
    t_itm *t = static_cast<t_itm *>(arg);
    if (!itm_getstate(t))
        return;
    // Cleared first so that only a seek made by one of this firing's tasks stops the loop.
    t->t_seekduringtask = 0;
    double h = itm_getticks(t);
    bool finished = false;
    for (t_atom_long i = 0; i < t->t_tasklimit; i++) {
        if (t->t_tasks->v.empty()) {
            finished = true;
            break;
        }
        t_itmclock *c = t->t_tasks->v.front();
        if (c->c_tick > h + kEarlyTicks) {
            itm_poke(t, c->c_tick);
            finished = true;
            break;
        }
        t->t_tasks->v.erase(t->t_tasks->v.begin());
        c->c_transport = nullptr;
        // The task reads its own tick as the position through itm_getticks while it runs.
        t->t_executing = c->c_tick;
        if (c->c_fn)
            c->c_fn(c->c_arg);
        t->t_executing = 0;
        // The seek has shifted and re-sorted the remaining tasks, so h is stale and the loop must
        // stop.
        if (t->t_seekduringtask) {
            finished = true; // the seek has poked the clock again
            break;
        }
    }
    // The task limit ended this firing with tasks left: aim the clock at the next one, so the
    // remaining due tasks run at the next poll instead of waiting for an unrelated event.
    if (!finished && !t->t_tasks->v.empty())
        itm_poke(t, t->t_tasks->v.front()->c_tick);
}

// Runs the permanent list at position m; returns the task to poke next (null when none) and
// whether the walk passed the last task.
t_itmclock *run_permanent(t_itm *t, double m, bool *end) {
    // Walks the permanent list in tick order and runs tasks within one tick of m. At m = 960, a
    // task at 959.5 runs, one at 958 is skipped as already passed, and one at 962 is returned as
    // the next to poke.
    t->t_seekduringtask = 0;
    *end = false;
    // Tasks inserted during the walk are not visited; they are found by the next
    // list_first_at_or_after.
    std::vector<t_itmclock *> walk = t->t_permanent->v; // tasks may unset themselves
    for (t_itmclock *c : walk) {
        if (!list_contains(t->t_permanent, c))
            continue;
        if (c->c_tick > m + 1) {
            if (t->t_debug)
                post("task too late (%.2f) > %.2f", c->c_tick, m + 1);
            return c;
        }
        if (c->c_tick < m - 1) {
            if (t->t_debug)
                post("task too early (%.2f) < %.2f", c->c_tick, m - 1);
            continue;
        }
        t->t_executing = c->c_tick;
        if (t->t_debug)
            post("-> executing task at %.2f", c->c_tick);
        if (c->c_fn)
            c->c_fn(c->c_arg);
        // Remembered so that refresh_permanent, called if this task changed the meter, does not
        // poke this same task again.
        t->t_lastperm = c;
        if (t->t_debug)
            post("assigning nextperm to %lx", (unsigned long)(t_ptr_uint)c);
        t->t_executing = 0;
        if (t->t_seekduringtask) {
            if (t->t_debug)
                post("-- seek as a result of executing task");
            return nullptr;
        }
    }
    if (t->t_debug)
        post("reached END");
    *end = true;
    return nullptr;
}

// Fires for the permanent list. t_lastperm is cleared so that only tasks run in this firing count.
void itm_permtick(void *arg) {
    t_itm *t = static_cast<t_itm *>(arg);
    if (!itm_getstate(t))
        return;
    t->t_lastperm = nullptr;
    double cur = itm_getticks(t);
    double s = t->t_permpoketick;
    if (t->t_debug)
        post("permtick cur %.2f sched %.2f\n", cur, s);
    // Runs at the poked tick when the clock is up to 5 ticks late, and at the current position
    // otherwise. Poked at 960 with cur 963 gives m = 960; cur 970 gives m = 970, so tasks near 960
    // fall below m - 1 and are skipped.
    double m = (s >= 0 && s <= cur && cur - s <= kPermLateTicks) ? s : cur;
    bool end = false;
    t_itmclock *next = run_permanent(t, m, &end);
    // A task may have stopped the transport, and a stopped transport leaves its clocks unset.
    if (!itm_getstate(t))
        return;
    if (next) {
        if (t->t_debug)
            post("poking nextperm %.2f", next->c_tick);
        pokeperm(t, next);
    } else if (!end) {
        double from = t->t_seekduringtask ? itm_getticks(t) : m;
        if (t_itmclock *c = list_first_at_or_after(t->t_permanent, from))
            pokeperm(t, c);
    }
}

// ---- class methods ----
void itm_freemethod(t_itm *t);
// Freeing a task first takes it out of whatever transport list holds it.
void itmclock_freemethod(t_itmclock *c) { itmclock_unset(c); }

// Returns v as a single float atom, allocating the atom array when the caller gave none.
t_noxerr attr_get_float(t_itm *t, double v, long *ac, t_atom **av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc))
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(*av, v);
    (void)t;
    return NOX_ERR_NONE;
}

t_noxerr tempo_get(t_itm *t, void *, long *ac, t_atom **av) { return attr_get_float(t, itm_gettempo(t), ac, av); }
// Setting the tempo attribute goes through itm_settempo, with its checks and the rebasing of the
// position.
t_noxerr tempo_set(t_itm *t, void *, long ac, t_atom *av) {
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    return itm_settempo(t, atom_getfloat(av));
}
t_noxerr sr_get(t_itm *t, void *, long *ac, t_atom **av) { return attr_get_float(t, itm_getsr(t), ac, av); }
// sr and externalsync are read-only; setting them returns an error.
t_noxerr sr_set(t_itm *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }
t_noxerr source_get(t_itm *t, void *, long *ac, t_atom **av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc))
        return NOX_ERR_OUT_OF_MEM;
    atom_setsym(*av, t->t_sourcename);
    return NOX_ERR_NONE;
}
t_noxerr source_set(t_itm *t, void *, long ac, t_atom *av) {
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    return itm_setclocksource(t, atom_getsym(av));
}
// Reports 1 whenever the transport follows a source other than the internal one.
t_noxerr extsync_get(t_itm *t, void *, long *ac, t_atom **av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc))
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, is_internal_source(t->t_source) ? 0 : 1);
    return NOX_ERR_NONE;
}
t_noxerr extsync_set(t_itm *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }

} // namespace

// ---------------------------------------------------------------------------------------------
// lookup and lifetime

void itm_initclass(void) {
    // The flag is set before any work, so a nested call made during initialisation returns at
    // once.
    if (s_inited)
        return;
    s_inited = true;
    itm_units_init();

    // Order matters: the class of each kind must exist before objects of it are made. source_make
    // returns null before s_source_class exists, and itm_new returns null before s_itm_class
    // exists.
    s_itmclock_class = class_new("itmclock", nullptr, as_method(itmclock_freemethod),
                                 sizeof(t_itmclock), nullptr, 0);
    if (s_itmclock_class)
        class_register(nobox(), s_itmclock_class);
    itm_timeclasses_init();

    s_itm_class = class_new("itm", as_method(itm_new), as_method(itm_freemethod),
                            sizeof(t_itm), nullptr, atomtype_private, 0);
    if (s_itm_class) {
        class_addmethod(s_itm_class, as_method(itm_notify), "notify", atomtype_private, 0);
        class_addattr(s_itm_class, attribute_new("sr", _sym_float64, 0, as_method(sr_get),
                                                 as_method(sr_set)));
        class_addattr(s_itm_class, attribute_new("tempo", _sym_float64, 0, as_method(tempo_get),
                                                 as_method(tempo_set)));
        class_addattr(s_itm_class, attribute_new("clocksource", _sym_symbol, 0,
                                                 as_method(source_get),
                                                 as_method(source_set)));
        class_addattr(s_itm_class, attr_offset_new("resetbarcount", _sym_char, 0, nullptr, nullptr,
                                                   (long)offsetof(t_itm, t_resetbarcount)));
        class_addattr(s_itm_class, attribute_new("externalsync", _sym_char, ATTR_SET_OPAQUE,
                                                 as_method(extsync_get),
                                                 as_method(extsync_set)));
        class_register(nobox(), s_itm_class);
    }
    // Created before source_make below, which needs it to make the default source.
    s_source_class = class_new("itm_clocksource", nullptr, nullptr, sizeof(t_itm_clocksource), nullptr, 0);

    s_itm_resolution = 480.0;
    s_defaultsourcename = gensym("internal");
    s_defaultsource = source_make(s_defaultsourcename, true);

    // A null scheduler selects the global one, and a null source name selects the default source.
    s_global = static_cast<t_itm *>(itm_new(gensym("internal"), nullptr, nullptr));
    if (s_global) {
        // This reference keeps the count above zero so that a user's itm_dereference cannot free
        // the global transport; itm_plugsync_assign takes a second one.
        itm_reference(s_global);
        itm_plugsync_assign(s_global);
    }
}

// An empty or "<default>" name means "internal". A new transport starts stopped at tick 0, 120
// bpm, 4/4, with refcount 0.
void *itm_new(t_symbol *name, t_scheduler *s, t_symbol *sourcename) {
    if (!s_itm_class)
        return nullptr;
    if (!name || name == gensym("") || name == gensym("<default>"))
        name = gensym("internal");
    if (!s)
        s = scheduler_getglobal(0);
    t_itm *t = static_cast<t_itm *>(object_alloc(s_itm_class));
    if (!t)
        return nullptr;
    t->t_name = name;
    // The task lists and the event-list set are owned by the transport and deleted in
    // itm_freemethod.
    t->t_tasks = new t_itm_tasklist;
    t->t_permanent = new t_itm_tasklist;
    t->t_scheduler = s;
    t->t_reftime = now_of(t);
    t->t_refpos = 0;
    t->t_executing = 0;
    // Two clocks on the transport's scheduler: one fires itm_tick for regular tasks, the other
    // fires itm_permtick for permanent ones.
    t->t_tickclock = clock_new_withscheduler(t, itm_tick, s);
    t->t_permclock = clock_new_withscheduler(t, itm_permtick, s);
    t->t_running = 0;
    t->t_tasklimit = 300;
    t->t_lastperm = nullptr;
    t->t_debug = 0;
    t->t_tempo = 120.0;
    t->t_num = 4;
    t->t_den = 4;
    t->t_eventlists = new t_itm_eventlists;
    t->t_curevents = nullptr;
    t->t_eventlistseek = 0;
    t->t_seekduringtask = 0;
    t->t_refcount = 0;
    // -1 means no pending permanent poke; itm_permtick uses the recorded tick only when it is 0 or
    // more.
    t->t_permpoketick = -1.0;
    t->t_origintick = 0;
    t->t_originbar = 1;
    t->t_originbeat = 1;
    t->t_originunits = 0;
    t->t_resetbarcount = 0;
    // Equal to t_tempo, so a first itm_settempo(120) returns without rebasing.
    t->t_lastsettempo = 120.0;
    t->t_timesigchanged = 0;

    t_symbol *srcname = sourcename;
    t_itm_clocksource *src = nullptr;
    if (srcname && srcname != gensym("") && srcname != gensym("default"))
        src = itm_clocksource_getnamed(srcname, 1);
    if (!src)
        src = itm_clocksource_getdefault(&srcname);
    t->t_source = src;
    t->t_sourcename = src ? src->cs_name : gensym("internal");

    // the plug-sync record
    unsigned char *rec = static_cast<unsigned char *>(sysmem_newptrclear(128));
    // A zeroed 128-byte record with initial values at fixed offsets, including itm_syncproc and
    // this transport's pointer. itm_syncproc reads the pointer back from the same offset to find
    // its transport.
    t->t_plugsync = rec;
    if (rec) {
        t_atom_long four = 4;
        float one = 1.0f;
        void (*fn)(void *) = itm_syncproc;
        std::memcpy(rec + 32, &four, 8);
        std::memcpy(rec + 40, &four, 8);
        std::memcpy(rec + 48, &one, 4);
        std::memcpy(rec + 104, &fn, sizeof(fn));
        std::memcpy(rec + 112, &t, sizeof(t));
    }

    // Must come after t_source is set, because itm_gettempo asks the source.
    recompute_rates(t);

    // The first transport of a name becomes the map entry and creates the sibling set; later ones
    // join that set. itm_new does not check for an existing transport on the same scheduler;
    // itm_getnamed does.
    auto it = s_transports.find(name);
    if (it == s_transports.end() || !it->second) {
        s_transports[name] = t;
        t->t_siblings = new t_itm_siblings;
    } else {
        t->t_siblings = it->second->t_siblings;
    }
    t->t_siblings->v.push_back(t);

    // Stores the scheduler pointer in the transport's obex under "#S".
    object_obex_storeflags(&t->t_ob, gensym("#S"), reinterpret_cast<t_object *>(s), 2);
    object_register(nobox(), nullptr, t);
    // Only external sources are attached to; this is how their notifications reach itm_notify.
    if (src && !is_internal_source(src))
        object_attach_byptr(t, src);
    return t;
}

namespace {
// Leaves the sibling set first. If the map entry pointed here, it moves to the first remaining
// sibling, or is erased along with the set when none remain.
void itm_freemethod(t_itm *t) {
    if (t->t_siblings) {
        auto &v = t->t_siblings->v;
        v.erase(std::remove(v.begin(), v.end(), t), v.end());
        auto it = s_transports.find(t->t_name);
        if (it != s_transports.end() && it->second == t) {
            if (v.empty())
                s_transports.erase(it);
            else
                it->second = v.front();
        }
        if (v.empty())
            delete t->t_siblings;
        t->t_siblings = nullptr;
    }
    if (t->t_source && !is_internal_source(t->t_source))
        object_detach_byptr(t, t->t_source);
    if (t->t_tickclock)
        clock_free(t->t_tickclock);
    if (t->t_permclock)
        clock_free(t->t_permclock);
    t->t_tickclock = t->t_permclock = nullptr;
    // Tasks are detached but not freed, since their owners keep them; with c_transport null, a
    // later itmclock_unset returns at once instead of touching a deleted list.
    auto release = [](t_itm_tasklist *l) {
        if (!l)
            return;
        for (t_itmclock *c : l->v)
            c->c_transport = nullptr;
        delete l;
    };
    release(t->t_tasks);
    release(t->t_permanent);
    t->t_tasks = t->t_permanent = nullptr;
    if (t->t_eventlists) {
        for (auto &p : t->t_eventlists->v)
            release(p.second);
        delete t->t_eventlists;
        t->t_eventlists = nullptr;
    }
    t->t_curevents = nullptr;
    // The shared symbol is cleared only if it still points at this record, so a record published
    // by another transport is left alone.
    if (t->t_plugsync) {
        t_symbol *ps = gensym("##plugsync_host##");
        if (ps->thing == t->t_plugsync)
            ps->thing = nullptr;
        sysmem_freeptr(t->t_plugsync);
        t->t_plugsync = nullptr;
    }
    if (s_global == t)
        s_global = nullptr;
}
} // namespace

// Frees regardless of the reference count; itm_dereference is the counted path.
void itm_free(t_itm *t) {
    if (valid(t))
        object_free(t);
}

// Finds the transport of this name on scheduler s: first the map entry, then its siblings.
// Otherwise, when create is set, it makes one that joins the sibling set. For example, "internal"
// requested from a second scheduler misses both and creates a new sibling.
t_itm *itm_getnamed(t_symbol *name, t_scheduler *s, t_symbol *sourcename, t_atom_long create) {
    if (!name || name == gensym("") || name == gensym("<default>"))
        name = gensym("internal");
    if (!s)
        s = scheduler_getglobal(0);
    auto it = s_transports.find(name);
    if (it != s_transports.end() && it->second) {
        t_itm *t = it->second;
        if (t->t_scheduler == s)
            return t;
        for (t_itm *x : t->t_siblings->v)
            if (x->t_scheduler == s)
                return x;
    }
    if (!create)
        return nullptr;
    return static_cast<t_itm *>(itm_new(name, s, sourcename));
}

// Uses the global scheduler unless the object's scheduler owner has a plug interface whose
// plugcontext is 1. The patcher may name a default clock source.
t_itm *itm_getfromarg(t_object *o, t_symbol *name) {
    t_scheduler *s = scheduler_getglobal(0);
    t_symbol *defsource = nullptr;
    if (valid(o)) {
        t_scheduler *os = scheduler_fromobject(o);
        t_object *owner = os ? scheduler_getowner(os) : nullptr;
        t_object *pi = nullptr;
        if (owner && valid(owner) && object_obex_lookup(owner, gensym("##pluginterface##"), &pi) == 0 &&
            valid(pi)) {
            t_atom_long ctx = 0;
            long ac = 0;
            t_atom *av = nullptr;
            if (object_attr_getvalueof(pi, gensym("plugcontext"), &ac, &av) == 0 && ac > 0 && av) {
                ctx = atom_getlong(av);
                // The atoms from object_attr_getvalueof are the caller's to free.
                sysmem_freeptr(av);
            }
            if (ctx == 1)
                s = os;
        }
        t_object *patcher = nullptr;
        if (object_obex_lookup(o, gensym("#P"), &patcher) == 0 && valid(patcher)) {
            t_symbol *dsn = nullptr;
            if (object_obex_lookupsym(patcher, gensym("##defaultclocksourcename##"), &dsn) == 0 && dsn &&
                dsn != gensym(""))
                defsource = dsn;
        }
    }
    t_itm *t = itm_getnamed(name, s, defsource, 1);
    // A request that resolved to "internal" is redirected to the transport named after the
    // patcher's default source, built on that source.
    if (t && defsource && t->t_name == gensym("internal"))
        t = itm_getnamed(defsource, s, defsource, 1);
    return t;
}

// itm_new starts the count at 0. itm_dereference frees the transport once the count drops to 0 or
// below, so every dereference must match an earlier reference.
void itm_reference(t_itm *t) {
    if (valid(t))
        t->t_refcount++;
}

void itm_dereference(t_itm *t) {
    if (!valid(t))
        return;
    if (--t->t_refcount <= 0)
        object_free(t);
}

t_itm *itm_getglobal(void) { return s_global; }
t_symbol *itm_getname(t_itm *t) { return valid(t) ? t->t_name : nullptr; }

// ---------------------------------------------------------------------------------------------
// state and time

double itm_getticks(t_itm *t) {
    // While a task runs, its scheduled tick is the position for every reader, not only for the
    // internal source.
    if (!valid(t))
        return 0;
    if (t->t_executing != 0)
        return t->t_executing;
    double ticks = 0;
    if (t->t_source && t->t_source->cs_getticks)
        t->t_source->cs_getticks(t->t_source, t, &ticks);
    return ticks;
}

// Any non-zero state from the source becomes 1.
t_atom_long itm_getstate(t_itm *t) {
    if (!valid(t) || !t->t_source || !t->t_source->cs_getstate)
        return 0;
    return t->t_source->cs_getstate(t->t_source, t) ? 1 : 0;
}

// A missing or non-positive tempo falls back to 120.
double itm_gettempo(t_itm *t) {
    double tempo = 0;
    if (valid(t) && t->t_source && t->t_source->cs_gettempo)
        t->t_source->cs_gettempo(t->t_source, t, &tempo);
    return tempo > 0 ? tempo : 120.0;
}

// A missing or non-positive rate falls back to 44100.
double itm_getsr(t_itm *t) {
    double sr = 0;
    if (valid(t) && t->t_source && t->t_source->cs_getsr)
        t->t_source->cs_getsr(t->t_source, t, &sr);
    return sr > 0 ? sr : 44100.0;
}

// Non-positive parts fall back to 4, and either output pointer may be null.
void itm_gettimesignature(t_itm *t, t_atom_long *num, t_atom_long *den) {
    t_atom_long n = 4, d = 4;
    if (valid(t) && t->t_source && t->t_source->cs_gettimesignature)
        t->t_source->cs_gettimesignature(t->t_source, t, &n, &d);
    if (n <= 0)
        n = 4;
    if (d <= 0)
        d = 4;
    if (num)
        *num = n;
    if (den)
        *den = d;
}

// Rebases the reference pair at the current position and time, so that later extrapolation
// continues from here with no jump. It must run before t_running or the rate changes.
void itm_sync(t_itm *t) {
    if (!valid(t))
        return;
    double pos = itm_getticks(t);
    t->t_reftime = now_of(t);
    t->t_refpos = pos;
}
void itm_update(t_itm *t) { itm_sync(t); }

// Only the internal source can be paused. Syncing first freezes refpos at the current tick, which
// internal_ticks returns while stopped.
void itm_pause(t_itm *t) {
    if (!valid(t) || !is_internal_source(t->t_source))
        return;
    itm_sync(t);
    t->t_running = 0;
    clock_unset(t->t_tickclock);
    clock_unset(t->t_permclock);
}

// Syncing while stopped keeps refpos and restarts the time at now. The seek to the same position
// re-aims both clocks without moving any task.
void itm_resume(t_itm *t) {
    if (!valid(t) || !is_internal_source(t->t_source))
        return;
    itm_sync(t);
    t->t_running = 1;
    recompute_rates(t);
    double pos = itm_getticks(t);
    itm_seek(t, 0, pos, pos);
}

// For the internal source this uses the reference pair: tick 1440, refpos 960, reftime 1000,
// 1.0417 ms/tick gives about 1500 ms. An external source is measured from its current position and
// the time now.
double itm_getfuturems(t_itm *t, double tick) {
    if (!valid(t))
        return 0;
    if (is_internal_source(t->t_source))
        return (tick - t->t_refpos) * t->t_mspertick + t->t_reftime;
    return (tick - itm_getticks(t)) * t->t_mspertick + now_of(t);
}

// Moves the position to newticks and shifts the regular tasks. Permanent tasks keep their absolute
// ticks. The seek flag lets a running itm_tick or run_permanent stop its walk.
void itm_seek(t_itm *t, t_atom_long, double oldticks, double newticks) {
    if (!valid(t))
        return;
    t->t_reftime = now_of(t);
    t->t_refpos = newticks;
    // A task running during the seek then reads the new position.
    if (t->t_executing != 0)
        t->t_executing = newticks;
    if (t->t_timesigchanged) {
        move_origin(t, oldticks, newticks);
        if (oldticks > newticks)
            refresh_permanent(t);
        t->t_timesigchanged = 0;
    }
    for (t_itmclock *c : t->t_tasks->v) {
        // One-shot tasks keep their offset: from 2000 to 500, a task at 2100 moves to 600. A task
        // set while stopped and already behind the old position moves to newticks itself instead.
        if (c->c_period == 0) {
            if (!c->c_setwhilerunning && c->c_tick < oldticks)
                c->c_tick = newticks;
            else
                c->c_tick = (c->c_tick - oldticks) + newticks;
        } else {
            // A periodic task due within 3 ticks stays as it is. Any other snaps to the first
            // multiple of its period at or after newticks: period 480 and newticks 1000 give 1440,
            // while newticks 960 gives 960.
            double p = (double)c->c_period;
            double d = newticks - c->c_tick;
            if (d >= 0 && d <= kEarlyTicks)
                continue;
            double k = std::trunc(newticks / p) * p;
            if (k < newticks)
                k += p;
            c->c_tick = k;
        }
    }
    // Shifting can break the order, and list_insert and itm_tick rely on it; stable sorting keeps
    // equal ticks in their order.
    std::stable_sort(t->t_tasks->v.begin(), t->t_tasks->v.end(),
                     [](const t_itmclock *a, const t_itmclock *b) { return a->c_tick < b->c_tick; });
    if (itm_getstate(t))
        repoke(t);
    // Set even outside a task; itm_tick and run_permanent clear it before their loops.
    t->t_seekduringtask = 1;
}

// Moves the bar origin to the current position and keeps the new meter.
void itm_settimesignature(t_itm *t, t_atom_long num, t_atom_long den) {
    if (valid(t))
        settimesig(t, num, den, -1.0, -1);
}

// Rejects non-positive and non-finite values. Transport rates change only when recompute_rates
// next runs.
void itm_setresolution(double ticks) {
    if (!(ticks > 0) || !std::isfinite(ticks)) {
        error("itm: resolution must be a positive number");
        return;
    }
    s_itm_resolution = ticks;
}
double itm_getresolution(void) { return s_itm_resolution; }

double itm_gettime(void) {
    double t = 0;
    clock_getftime(&t);
    return t;
}

// The ticks until the next multiple of unit, or 0 on a boundary: cur 1000 and unit 480 leave r =
// 40, so 440 is returned.
double itm_nextunit(t_itm *t, double unit) {
    if (!valid(t) || !(unit > 0))
        return 0;
    double cur = itm_getticks(t);
    double r = cur - std::floor(cur / unit) * unit;
    return r == 0 ? 0 : unit - r;
}

double itm_nextbeat(t_itm *t) {
    t_atom_long n, d;
    itm_gettimesignature(t, &n, &d);
    // A beat lasts resolution × 4 / denominator ticks: 480 for 4/4, 240 for x/8.
    return itm_nextunit(t, s_itm_resolution * 4.0 / (double)d);
}

// A non-positive or non-finite tempo is refused with an error.
t_noxerr itm_settempo(t_itm *t, double bpm) {
    if (!valid(t))
        return NOX_ERR_INVALID_PTR;
    if (!(bpm > 0) || !std::isfinite(bpm)) {
        error("cannot set master clock tempo negative or zero");
        return NOX_ERR_GENERIC;
    }
    // Compared with the last requested tempo, not with the source's current one.
    if (bpm == t->t_lastsettempo)
        return NOX_ERR_NONE;
    if (t->t_source && t->t_source->cs_gettempo == internal_tempo) {
        // Taking the position at the old rate and rebasing to it makes the new tempo apply from
        // this tick on, with no jump.
        double pos = itm_getticks(t); // at the old rate
        t->t_tempo = bpm;
        t->t_reftime = now_of(t);
        t->t_refpos = pos;
    }
    recompute_rates(t);
    if (itm_getstate(t))
        repoke(t);
    t->t_lastsettempo = bpm;
    return NOX_ERR_NONE;
}

// Switching sources re-attaches to external ones, adopts the new source's tempo and seeks from the
// old position to the new source's position, so regular tasks shift by the difference.
t_noxerr itm_setclocksource(t_itm *t, t_symbol *name) {
    if (!valid(t))
        return NOX_ERR_INVALID_PTR;
    t_itm_clocksource *src;
    if (!name || name == gensym("") || name == gensym("default"))
        src = itm_clocksource_getdefault(nullptr);
    else
        src = itm_clocksource_getnamed(name, 1);
    if (!src || src == t->t_source)
        return NOX_ERR_NONE;
    double oldpos = itm_getticks(t);
    if (t->t_source && !is_internal_source(t->t_source))
        object_detach_byptr(t, t->t_source);
    if (!is_internal_source(src))
        object_attach_byptr(t, src);
    t->t_source = src;
    t->t_sourcename = src->cs_name;
    double tempo = 0;
    if (src->cs_gettempo)
        src->cs_gettempo(src, t, &tempo);
    if (tempo > 0)
        itm_settempo(t, tempo);
    itm_seek(t, 0, oldpos, itm_getticks(t));
    recompute_rates(t);
    return NOX_ERR_NONE;
}

// Acts only on the transport's own scheduler. Payloads are: updatestate with a non-zero run flag,
// tempo as a pointer to a double, seek as a pointer to old and new ticks, and timesigchanged as
// the change record.
t_noxerr itm_notify(t_itm *t, t_symbol *, t_symbol *msg, void *, void *data) {
    if (!valid(t) || scheduler_get() != t->t_scheduler)
        return NOX_ERR_NONE;
    if (msg == gensym("updatestate")) {
        itm_sync(t);
        if ((t_ptr_int)data) {
            recompute_rates(t);
            t->t_running = 1;
            double pos = itm_getticks(t);
            itm_seek(t, 0, pos, pos);
        } else {
            t->t_running = 0;
            clock_unset(t->t_tickclock);
        }
    } else if (msg == gensym("tempo") && data) {
        itm_settempo(t, *static_cast<double *>(data));
    } else if (msg == gensym("seek") && data) {
        const double *d = static_cast<const double *>(data);
        itm_seek(t, 0, d[0], d[1]);
    } else if (msg == gensym("timesigchanged") && data) {
        const t_itm_timesigchange *c = static_cast<const t_itm_timesigchange *>(data);
        settimesig(t, c->num, c->den, c->origintick, c->originbar);
    }
    return NOX_ERR_NONE;
}

// Posts each task's owner class and tick; a task with no owner or an invalid owner is reported as
// such.
void itm_dump(t_itm *t) {
    if (!valid(t))
        return;
    auto dumplist = [](t_itm_tasklist *l) {
        for (t_itmclock *c : l->v) {
            if (!c->c_arg)
                post("<no owner> %.2f", c->c_tick);
            else if (!valid(c->c_arg))
                post("BAD OWNER -- this is not good");
            else
                post("%s %.2f", object_classname(c->c_arg)->name, c->c_tick);
        }
    };
    post("%s regular list:", t->t_name->name);
    dumplist(t->t_tasks);
    post("%s permanent list:", t->t_name->name);
    dumplist(t->t_permanent);
    if (t->t_curevents) {
        post("%s current eventlist:", t->t_name->name);
        dumplist(t->t_curevents);
    }
}

// Does nothing.
void itm_dumpinternals(t_itm *) {}

// ---------------------------------------------------------------------------------------------
// clock sources

t_itm_clocksource *itm_clocksource_getnamed(t_symbol *name, t_atom_long create) {
    if (!name)
        return nullptr;
    t_itm_clocksource *cs = source_find(name);
    if (!cs && create)
        cs = source_make(name, false);
    return cs;
}

// The array has one more zeroed slot than there are sources, so it ends with a null; the caller
// frees it.
void itm_getclocksources(long *count, t_symbol ***names) {
    if (!count || !names)
        return;
    *count = (long)s_sources.size();
    *names = static_cast<t_symbol **>(sysmem_newptrclear(sizeof(t_symbol *) * (s_sources.size() + 1)));
    if (!*names) {
        *count = 0;
        return;
    }
    for (size_t i = 0; i < s_sources.size(); i++)
        (*names)[i] = s_sources[i].first;
}

// Recreates the default source by name if it is missing. The name is reported even when the source
// could not be made.
t_itm_clocksource *itm_clocksource_getdefault(t_symbol **name) {
    if (!s_defaultsource && s_defaultsourcename)
        s_defaultsource = itm_clocksource_getnamed(s_defaultsourcename, 1);
    if (name)
        *name = s_defaultsourcename;
    return s_defaultsource;
}

void itm_clocksource_setdefault(t_symbol *name) {
    if (!name || name == gensym(""))
        return;
    t_itm_clocksource *cs = itm_clocksource_getnamed(name, 1);
    if (cs) {
        s_defaultsource = cs;
        s_defaultsourcename = name;
    }
}

// Returns 1 only when the source uses the internal tick callback.
t_atom_long itm_clocksource_isinternal(t_itm_clocksource *source) { return is_internal_source(source) ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// tasks

t_itmclock *itmclock_new(void *arg, t_object *timeobj, t_itmclockfn fn, void *spare, t_atom_long permanent) {
    if (!s_itmclock_class)
        return nullptr;
    auto *c = static_cast<t_itmclock *>(object_alloc(s_itmclock_class));
    if (!c)
        return nullptr;
    c->c_tick = 0;
    c->c_fn = fn;
    c->c_spare = spare;
    c->c_arg = arg;
    c->c_permanent = permanent;
    c->c_period = 0;
    c->c_eventlist = nullptr;
    c->c_transport = nullptr;
    c->c_timeobj = timeobj;
    c->c_setwhilerunning = 0;
    object_register(nobox(), nullptr, c);
    return c;
}

void itmclock_free(t_itmclock *c) {
    if (valid(c))
        object_free(c);
}

// A task set again is unset first, so it sits in at most one list. Regular tasks record whether
// the transport was running, which itm_seek uses. The tick clock is aimed at the queue front,
// which need not be this task.
static void itmclock_install(t_itmclock *c, t_itm *t, t_symbol *eventlist) {
    if (!c->c_permanent) {
        if (c->c_transport)
            itmclock_unset(c);
        list_insert(t->t_tasks, c);
        c->c_setwhilerunning = itm_getstate(t);
        c->c_transport = t;
        itm_poke(t, t->t_tasks->v.front()->c_tick);
    } else {
        if (c->c_transport)
            itmclock_unset(c);
        // The task goes into the named event list, created if needed, or into the permanent list.
        // The clock is aimed at that list's first task from the current position.
        t_itm_tasklist *l = eventlist ? eventlist_make(t, eventlist) : t->t_permanent;
        list_insert(l, c);
        c->c_eventlist = eventlist; // so that unsetting finds the list that holds the task
        c->c_transport = t;
        if (t_itmclock *first = list_first_at_or_after(l, itm_getticks(t)))
            pokeperm(t, first);
    }
}

// Sets an absolute tick; a non-finite tick, or an invalid task or transport, is ignored.
void itmclock_set(t_itmclock *c, t_itm *t, t_symbol *eventlist, double tick) {
    if (!valid(c) || !valid(t) || !std::isfinite(tick))
        return;
    c->c_tick = tick;
    itmclock_install(c, t, eventlist);
}

// Sets a tick relative to the current position. The period is truncated to whole ticks, and 0 or
// less makes a one-shot: 480.7 becomes 480.
void itmclock_delay(t_itmclock *c, t_itm *t, t_symbol *eventlist, double period, double ticks) {
    if (!valid(c) || !valid(t) || !std::isfinite(ticks) || !std::isfinite(period))
        return;
    c->c_period = period > 0 ? (t_atom_long)period : 0;
    c->c_tick = itm_getticks(t) + ticks;
    itmclock_install(c, t, eventlist);
}

// A permanent task is looked for in its own event list first and then in the permanent list.
// t_lastperm is cleared so that refresh_permanent cannot compare against a task that was removed.
void itmclock_unset(t_itmclock *c) {
    if (!c || !c->c_transport)
        return;
    t_itm *t = c->c_transport;
    if (!c->c_permanent) {
        list_remove(t->t_tasks, c);
    } else {
        t_itm_tasklist *l = eventlist_find(t, c->c_eventlist);
        if (!list_remove(l ? l : t->t_permanent, c))
            list_remove(t->t_permanent, c);
        if (t->t_lastperm == c)
            t->t_lastperm = nullptr;
    }
    c->c_transport = nullptr;
}

// ---------------------------------------------------------------------------------------------
// event lists

void itm_switcheventlist(t_itm *t, t_symbol *name) {
    // A null name selects the permanent list without setting the seek flag; an unknown name leaves
    // the selection unchanged.
    if (!valid(t))
        return;
    if (!name) {
        t->t_curevents = t->t_permanent;
        return;
    }
    t_itm_tasklist *l = eventlist_find(t, name);
    if (l) {
        t->t_curevents = l;
        t->t_eventlistseek = 1;
    }
}

void itm_eventlistseek(t_itm *t) {
    if (valid(t))
        t->t_eventlistseek = 1;
}

// Tasks of the deleted list are detached but kept. If it was the current list, selection falls
// back to the permanent list and the seek flag is set.
void itm_deleteeventlist(t_itm *t, t_symbol *name) {
    if (!valid(t) || !name)
        return;
    auto &v = t->t_eventlists->v;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->first != name)
            continue;
        t_itm_tasklist *l = it->second;
        for (t_itmclock *c : l->v)
            c->c_transport = nullptr;
        if (t->t_curevents == l) {
            t->t_curevents = t->t_permanent;
            t->t_eventlistseek = 1;
        }
        delete l;
        v.erase(it);
        return;
    }
}

// Outputs are zeroed first, so failures leave count 0 and a null array. The array ends with a null
// slot and is the caller's to free.
void itm_geteventlistnames(t_itm *t, long *count, t_symbol ***names) {
    if (!count || !names)
        return;
    *count = 0;
    *names = nullptr;
    if (!valid(t))
        return;
    auto &v = t->t_eventlists->v;
    *names = static_cast<t_symbol **>(sysmem_newptrclear(sizeof(t_symbol *) * (v.size() + 1)));
    if (!*names)
        return;
    for (size_t i = 0; i < v.size(); i++)
        (*names)[i] = v[i].first;
    *count = (long)v.size();
}

// ---------------------------------------------------------------------------------------------
// plug-sync

void itm_syncproc(void *record) {
    if (!record)
        return;
    unsigned char *rec = static_cast<unsigned char *>(record);
    t_itm *t = nullptr;
    std::memcpy(&t, rec + 112, sizeof(t));
    if (!valid(t))
        return;
    // The field at offset 96 is zeroed before the other writes and gets its final value only after
    // them.
    t_atom_long zero = 0;
    std::memcpy(rec + 96, &zero, 8);
    std::memcpy(rec + 8, &zero, 8);
    std::memcpy(rec + 16, &zero, 8);
    t_atom_long state = itm_getstate(t), n, d;
    itm_gettimesignature(t, &n, &d);
    float beatlen = 4.0f / (float)d;
    std::memcpy(rec + 88, &state, 8);
    std::memcpy(rec + 32, &n, 8);
    std::memcpy(rec + 40, &d, 8);
    std::memcpy(rec + 48, &beatlen, 4);
    double pos = itm_getticks(t);
    t_atom_long bar, beat;
    double units;
    itm_tickstobarbeatunits(t, &bar, &beat, &units, 1, pos);
    // Positions are divided by the resolution: tick 960 at 480 gives 2.0.
    double qunits = units / s_itm_resolution, qpos = pos / s_itm_resolution;
    std::memcpy(rec + 56, &beat, 8);
    std::memcpy(rec + 64, &bar, 8);
    std::memcpy(rec + 72, &qunits, 8);
    std::memcpy(rec + 24, &qpos, 8);
    t_atom_long flags = 0x1e;
    std::memcpy(rec + 96, &flags, 8);
    double tempo = itm_gettempo(t), spb = 2646000.0 / tempo;
    std::memcpy(rec + 80, &spb, 8);
    std::memcpy(rec + 120, &tempo, 8);
}

// Publishes the transport's record through the shared symbol and takes a reference, so the record
// is not freed while it is published; itm_freemethod clears the symbol only if it still points
// here.
void itm_plugsync_assign(t_itm *t) {
    if (!valid(t) || !t->t_plugsync)
        return;
    gensym("##plugsync_host##")->thing = static_cast<t_object *>(t->t_plugsync);
    itm_reference(t);
}

// The same global resolution that itm_getresolution returns.
double itm_internal_resolution(void) { return s_itm_resolution; }
