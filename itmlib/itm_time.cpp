// Time objects and the owner's time interface.
#include "itmlib/itm_time.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/scheduler.h"
#include "internals/setclock.h"
#include "itmlib/itm_internal.h"

// Maps names to an owner's time objects in insertion order. time_new keeps one entry per name by
// replacing the object of an existing name rather than appending another.
struct _itm_timetable {
    std::vector<std::pair<t_symbol *, t_timeobject *>> v;
};

namespace {

// Casts any function pointer through a plain void(void) pointer so typed handlers can be
// registered as methods and attribute accessors; each one must later be called with its real
// signature.
template <class F> method as_method(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_noxclass *s_time_class = nullptr;
t_noxclass *s_interface_class = nullptr;

// The guard at every entry point: a non-null pointer whose object carries the object magic and a
// message list.
bool valid(const void *x) {
    const t_object *o = static_cast<const t_object *>(x);
    return o && o->o_magic == OB_MAGIC && o->o_messlist;
}

// The empty symbol means "none" for the event-list and clock-binding fields.
t_symbol *empty() { return gensym(""); }

// Calls the owner's function as fn(owner, defer), with tm_defer widened to long; does nothing when
// no function was given.
void call_owner(t_timeobject *x) {
    if (x->tm_fn)
        reinterpret_cast<void (*)(t_object *, long)>(reinterpret_cast<void (*)(void)>(x->tm_fn))(x->tm_owner, (long)x->tm_defer);
}

// Maps an empty event-list name to null, which the itmclock calls take as the transport's
// permanent list.
t_symbol *evlist(t_timeobject *x) {
    return (x->tm_eventlist && x->tm_eventlist != empty()) ? x->tm_eventlist : nullptr;
}

// Gives the object bound to the symbol only when it is a valid "setclock" object. Otherwise it
// gives null, and the callers fall back to the plain scheduler clock.
t_object *setclock_of(t_symbol *binding) {
    if (!binding || binding == empty() || !binding->thing || !valid(binding->thing))
        return nullptr;
    return object_classname(binding->thing) == gensym("setclock") ? binding->thing : nullptr;
}

// Arms the fixed-time clock ms from now, through the bound setclock when there is one. Nothing
// happens for objects made without TIME_FLAGS_USECLOCK.
void binding_fdelay(t_timeobject *x, double ms) {
    if (!x->tm_clock)
        return;
    t_object *sc = setclock_of(x->tm_binding);
    if (sc)
        setclock_fdelay(sc, x->tm_clock, ms);
    else
        clock_fdelay(x->tm_clock, ms);
}

// The binding is a parameter so a caller can unset the clock on a binding other than the current
// one.
void binding_unset(t_timeobject *x, t_symbol *binding) {
    if (!x->tm_clock)
        return;
    t_object *sc = setclock_of(binding);
    if (sc)
        setclock_unset(sc, x->tm_clock);
    else
        clock_unset(x->tm_clock);
}

double fixed_ms(t_timeobject *x) { return time_getms(x); }

// Gives the tick delay from now to the quantize grid point nearest to (now + interval). A fraction
// above 0.49 rounds up, and so does any fraction when the grid is coarser than the interval.
// Example: now 300, interval 480, q 480 gives d = 1.625, so k = 2, adj = 180 and the result is
// 660, firing at tick 960. Now 100 gives d = 1.208, so k = 1, adj = -100 and the result is 380,
// firing at 480.
double calcq(t_itm *t, double interval, t_timeobject *quantize) {
    double q = quantize ? quantize->tm_ticks : 0;
    // With no quantize object, or a zero grid, the interval is used unchanged.
    if (q == 0)
        return interval;
    double c = itm_getticks(t);
    double d = (c + interval) / q;
    double k = std::trunc(d);
    double frac = d - k;
    if (frac > 0.49 || (frac > 0 && q > interval))
        k += 1;
    double adj = k * q - (c + interval);
    double r = interval + adj;
    // When the chosen grid point lies behind the current position, the adjustment is mirrored
    // instead of giving a negative delay.
    return r < 0 ? interval - adj : r;
}

// 1 when the position is before the stored bars.beats.units, -1 after, 0 equal.
int compare_position(t_timeobject *x, t_itm *t) {
    t_atom_long bar, beat;
    double units;
    // The current position is taken as a location (position flag 1) so it counts from the
    // transport's origin, like the stored bar, beat and units.
    itm_tickstobarbeatunits(t, &bar, &beat, &units, 1, itm_getticks(t));
    if (bar != x->tm_bar)
        return bar < x->tm_bar ? 1 : -1;
    if (beat != x->tm_beat)
        return beat < x->tm_beat ? 1 : -1;
    // Only the whole part of the current units is compared, because the stored units are an
    // integer.
    if ((t_atom_long)units != x->tm_units)
        return (t_atom_long)units < x->tm_units ? 1 : -1;
    return 0;
}

// Each way to an owner's table and transport goes through here. It gives the object stored under
// the owner's "time" key, and only when that object is an itm_interface.
t_itm_interface *interface_of(t_object *owner) {
    if (!valid(owner))
        return nullptr;
    t_object *o = nullptr;
    if (object_obex_lookup(owner, gensym("time"), &o) != 0 || !o || !valid(o))
        return nullptr;
    return object_classname(o) == gensym("itm_interface") ? reinterpret_cast<t_itm_interface *>(o) : nullptr;
}

// Frees a time object's own clocks after unlinking it. It leaves its owner's table and stops
// listening to the transport. When the owner no longer has an interface, only the clocks are
// freed.
void time_freemethod(t_timeobject *x) {
    if (t_itm_interface *i = interface_of(x->tm_owner)) {
        auto &v = i->ii_table->v;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it->second == x) {
                // The erase invalidates the iterator, so the loop stops at the first matching
                // entry.
                v.erase(it);
                break;
            }
        if (x->tm_listening && i->ii_transport)
            object_detach_byptr(x, i->ii_transport);
    }
    x->tm_listening = 0;
    if (x->tm_clock)
        clock_free(x->tm_clock);
    if (x->tm_tclock)
        object_free(x->tm_tclock);
    x->tm_clock = nullptr;
    x->tm_tclock = nullptr;
}

// Deletes the name table but not the time objects in it. It then releases the transport reference
// taken in itm_interface_new or transport_set.
void interface_freemethod(t_itm_interface *x) {
    delete x->ii_table;
    x->ii_table = nullptr;
    if (x->ii_transport)
        itm_dereference(x->ii_transport);
    x->ii_transport = nullptr;
}

// ---- attribute accessors ----
t_timeobject *time_of_attr(void *owner, void *attr) {
    // A time attribute shares its name with its time object, so the attribute's name is the lookup
    // key.
    t_symbol *name = attr ? static_cast<t_attr *>(attr)->name : nullptr;
    return time_getnamed(static_cast<t_object *>(owner), name);
}

// Companion attributes find their time object through their "timeobj" attribute, set by
// add_companion. Failing that, they use the owner's first registered time object, or null when
// there is none.
t_timeobject *time_of_companion(void *owner, void *attr) {
    t_symbol *tn = attr ? object_attr_getsym(attr, gensym("timeobj")) : nullptr;
    if (tn && tn != empty())
        if (t_timeobject *x = time_getnamed(static_cast<t_object *>(owner), tn))
            return x;
    t_itm_interface *i = interface_of(static_cast<t_object *>(owner));
    return (i && !i->ii_table->v.empty()) ? i->ii_table->v.front().second : nullptr;
}

t_noxerr one_atom(long *ac, t_atom **av) {
    char alloc = 0;
    // Makes sure there is room for one atom; a non-zero result from atom_alloc is reported as out
    // of memory.
    return atom_alloc(ac, av, &alloc) ? NOX_ERR_OUT_OF_MEM : NOX_ERR_NONE;
}

t_noxerr time_attr_get(void *owner, void *attr, long *ac, t_atom **av) {
    t_timeobject *x = time_of_attr(owner, attr);
    if (!x)
        return NOX_ERR_GENERIC;
    // Fixed units re-read ms through time_getms, so a samples value follows the transport's
    // current sample rate. itm_format then prints the value in the stored unit, and empty output
    // counts as failure.
    double ms = x->tm_ms;
    if (x->tm_flags & TIME_FLAGS_FIXED)
        ms = time_getms(x);
    itm_format(time_getitm(x), x->tm_flags, x->tm_unit, ac, av, ms, x->tm_ticks);
    return *ac > 0 ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}
t_noxerr time_attr_set(void *owner, void *attr, long ac, t_atom *av) {
    t_timeobject *x = time_of_attr(owner, attr);
    if (!x)
        return NOX_ERR_GENERIC;
    // A null selector makes time_setvalue parse the atoms as given.
    return time_setvalue(x, nullptr, ac, av);
}
t_noxerr lookahead_get(void *owner, void *attr, long *ac, t_atom **av) {
    t_timeobject *x = time_of_companion(owner, attr);
    if (one_atom(ac, av))
        return NOX_ERR_OUT_OF_MEM;
    // The lookahead is stored negated. A stored -10 reads as 10, and setting 10 stores -10.
    atom_setfloat(*av, x ? -x->tm_lookahead : 0);
    return NOX_ERR_NONE;
}
t_noxerr lookahead_set(void *owner, void *attr, long ac, t_atom *av) {
    t_timeobject *x = time_of_companion(owner, attr);
    if (!x || ac < 1 || !av)
        return NOX_ERR_GENERIC;
    x->tm_lookahead = -atom_getfloat(av);
    return NOX_ERR_NONE;
}
t_noxerr defer_get(void *owner, void *attr, long *ac, t_atom **av) {
    t_timeobject *x = time_of_companion(owner, attr);
    if (one_atom(ac, av))
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(*av, x ? (double)x->tm_defer : 0);
    return NOX_ERR_NONE;
}
t_noxerr defer_set(void *owner, void *attr, long ac, t_atom *av) {
    t_timeobject *x = time_of_companion(owner, attr);
    if (!x || ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Any non-zero value is stored as 1.
    x->tm_defer = atom_getfloat(av) != 0 ? 1 : 0;
    return NOX_ERR_NONE;
}
t_noxerr transport_get(void *owner, void *, long *ac, t_atom **av) {
    if (one_atom(ac, av))
        return NOX_ERR_OUT_OF_MEM;
    t_itm_interface *i = interface_of(static_cast<t_object *>(owner));
    t_symbol *s = empty();
    if (i && i->ii_transport) {
        s = itm_getname(i->ii_transport);
        // The shared default transport is shown as "<default>". With no transport the attribute
        // reads as the empty symbol.
        if (s == gensym("__masterclock__"))
            s = gensym("<default>");
    }
    atom_setsym(*av, s);
    return NOX_ERR_NONE;
}
t_noxerr transport_set(void *owner, void *, long ac, t_atom *av) {
    t_object *o = static_cast<t_object *>(owner);
    t_itm_interface *i = interface_of(o);
    // Without an interface the call reports success and changes nothing.
    if (!i)
        return NOX_ERR_NONE;
    t_symbol *name = (ac > 0 && av && av->type == atomtype_sym) ? av->value.w_sym : empty();
    t_itm *t = itm_getfromarg(o, name);
    if (!t)
        return NOX_ERR_GENERIC;
    // The reference is taken before the comparison so both branches stay balanced. A new transport
    // keeps it, and an unchanged one drops it again at once.
    itm_reference(t);
    if (i->ii_transport != t) {
        // Each time object that has a tick task has the task unset, and the owner is sent
        // "reschedule" with that object.
        for (auto &p : i->ii_table->v) {
            t_timeobject *x = p.second;
            if (!x->tm_tclock)
                continue;
            itmclock_unset(x->tm_tclock);
            object_method(o, gensym("reschedule"), x);
        }
        t_itm *old = i->ii_transport;
        i->ii_transport = t;
        // The old transport is released only after the pointer is swapped, so the interface never
        // holds a transport it has no reference on.
        if (old)
            itm_dereference(old);
    } else {
        itm_dereference(t);
    }
    return NOX_ERR_NONE;
}
t_noxerr eventlist_get(void *owner, void *attr, long *ac, t_atom **av) {
    t_timeobject *x = time_of_companion(owner, attr);
    if (one_atom(ac, av))
        return NOX_ERR_OUT_OF_MEM;
    atom_setsym(*av, x && x->tm_eventlist ? x->tm_eventlist : empty());
    return NOX_ERR_NONE;
}
t_noxerr eventlist_set(void *owner, void *attr, long ac, t_atom *av) {
    t_timeobject *x = time_of_companion(owner, attr);
    if (!x)
        return NOX_ERR_GENERIC;
    // A missing or non-symbol value stores the empty symbol, which evlist turns into the permanent
    // list.
    x->tm_eventlist = (ac > 0 && av && av->type == atomtype_sym) ? av->value.w_sym : empty();
    return NOX_ERR_NONE;
}

// Creates one companion attribute and gives it a translated label. Its "timeobj" names the time
// attribute it serves, for time_of_companion, and it can optionally join the "Timing" category.
void add_companion(t_noxclass *c, const char *cname, t_symbol *type, method get, method set, const char *label,
                   const char *timeobj, bool category) {
    t_object *a = attribute_new(cname, type, 0, get, set);
    if (!a)
        return;
    class_addattr(c, a);
    t_symbol *n = gensym(cname);
    t_atom at;
    atom_setsym(&at, gensym_tr(label));
    class_attr_addattr_atoms(c, n, "label", _sym_symbol, 0, 1, &at);
    atom_setsym(&at, gensym(timeobj));
    class_attr_addattr_atoms(c, n, "timeobj", _sym_symbol, 0, 1, &at);
    if (category) {
        atom_setsym(&at, gensym_tr("Timing"));
        class_attr_addattr_atoms(c, n, "category", _sym_symbol, 0, 1, &at);
    }
}

} // namespace

// Returns early only once the time class exists, so a failed creation is tried again on the next
// call. Both classes are registered in the "nobox" namespace.
void itm_timeclasses_init(void) {
    if (s_time_class)
        return;
    s_time_class = class_new("time", nullptr, as_method(time_freemethod), sizeof(t_timeobject), nullptr, 0);
    if (s_time_class) {
        // The private "notify" method is how attached transports deliver tempo and time-signature
        // changes to time_notify.
        class_addmethod(s_time_class, as_method(time_notify), "notify", atomtype_private, 0);
        class_register(gensym("nobox"), s_time_class);
    }
    s_interface_class =
        class_new("itm_interface", nullptr, as_method(interface_freemethod), sizeof(t_itm_interface), nullptr, 0);
    if (s_interface_class)
        class_register(gensym("nobox"), s_interface_class);
}

// ---- interface ----
t_itm_interface *itm_interface_new(t_object *owner, t_symbol *transportname) {
    if (!s_interface_class)
        return nullptr;
    auto *x = static_cast<t_itm_interface *>(object_alloc(s_interface_class));
    if (!x)
        return nullptr;
    x->ii_table = new t_itm_timetable;
    x->ii_transport = itm_getfromarg(owner, transportname ? transportname : empty());
    if (x->ii_transport)
        itm_reference(x->ii_transport);
    return x;
}

t_itm_interface *itm_interface_getnamed(t_object *owner) { return interface_of(owner); }

void itm_interface_forall(t_itm_interface *x, void (*fn)(t_timeobject *, void *), void *arg) {
    if (!valid(x) || !fn)
        return;
    // The loop runs over a copy, so fn may add or remove time objects without breaking the
    // iteration.
    std::vector<std::pair<t_symbol *, t_timeobject *>> copy = x->ii_table->v;
    for (auto &p : copy)
        fn(p.second, arg);
}

// ---- time objects ----
t_timeobject *time_new(t_object *owner, t_symbol *name, method fn, t_atom_long flags) {
    // Needs the time class, a valid owner and a name. The owner's interface is created on first
    // use.
    if (!s_time_class || !valid(owner) || !name)
        return nullptr;
    t_itm_interface *i = interface_of(owner);
    if (!i) {
        i = itm_interface_new(owner, nullptr);
        if (!i)
            return nullptr;
        object_obex_store(owner, gensym("time"), &i->ii_ob);
    }
    auto *x = static_cast<t_timeobject *>(object_alloc(s_time_class));
    if (!x)
        return nullptr;
    bool replaced = false;
    for (auto &p : i->ii_table->v)
        if (p.first == name) {
            p.second = x; // the newer object serves the name
            replaced = true;
        }
    if (!replaced)
        i->ii_table->v.emplace_back(name, x);
    t_scheduler *s = scheduler_fromobject(owner);
    // Each time object records its owner's scheduler, the same one its clocks are created with
    // below.
    object_obex_storeflags(&x->tm_ob, gensym("#S"), reinterpret_cast<t_object *>(s), 2);
    x->tm_ticks = x->tm_ms = x->tm_samples = x->tm_lookahead = 0;
    // The starting unit is ticks for tick-only objects, otherwise ms.
    x->tm_unit = gensym((flags & TIME_FLAGS_TICKSONLY) ? "ticks" : "ms");
    x->tm_name = name;
    x->tm_flags = flags;
    x->tm_owner = owner;
    x->tm_fn = fn;
    x->tm_eventlist = empty();
    x->tm_mirror = nullptr;
    x->tm_next = 0;
    x->tm_quantize = nullptr;
    x->tm_defer = x->tm_listening = x->tm_pending = 0;
    x->tm_bar = x->tm_beat = x->tm_units = 0;
    x->tm_binding = empty();
    x->tm_clock = nullptr;
    x->tm_tclock = nullptr;
    // TIME_FLAGS_USECLOCK creates two clocks, one on the scheduler for fixed units and one tick
    // task for musical units. With TIME_FLAGS_USEQELEM both call time_tick with the time object,
    // which then calls the owner's function. Without it they call fn with the owner directly.
    if (flags & TIME_FLAGS_USECLOCK) {
        bool self = (flags & TIME_FLAGS_USEQELEM) != 0;
        void *arg = self ? static_cast<void *>(x) : static_cast<void *>(owner);
        t_clockfn cfn = self ? reinterpret_cast<t_clockfn>(time_tick) : reinterpret_cast<t_clockfn>(reinterpret_cast<void (*)(void)>(fn));
        x->tm_clock = clock_new_withscheduler(arg, cfn, s);
        x->tm_tclock = itmclock_new(arg, &x->tm_ob, cfn, nullptr, (flags & TIME_FLAGS_PERMANENT) ? 1 : 0);
    }
    return x;
}

t_noxerr itm_object_setparse(t_timeobject *x, long ac, t_atom *av) {
    if (!valid(x))
        return NOX_ERR_INVALID_PTR;
    t_itm *t = time_getitm(x);
    double ticks = 0, ms = 0;
    t_symbol *unit = nullptr;
    t_atom_long bbu[3] = {0, 0, 0};
    char isbbu = 0;
    // The positive-only flag is left out of parsing so negative values come back and can be
    // handled below.
    if (itm_parse(t, ac, av, x->tm_flags & ~(t_atom_long)TIME_FLAGS_POSITIVE, &ticks, &ms, &unit, bbu, &isbbu) != 0)
        return NOX_ERR_GENERIC;
    if (x->tm_flags & TIME_FLAGS_POSITIVE) {
        // When ticks and ms are both negative, the input is dropped without error and without
        // change. When only one is negative it is clamped, so ticks 120 with ms -5 is stored as
        // 120 and 0.
        if (ticks < 0 && ms < 0)
            return NOX_ERR_NONE; // ignored
        if (ticks < 0)
            ticks = 0;
        if (ms < 0)
            ms = 0;
    }
    x->tm_ticks = ticks;
    x->tm_ms = ms;
    if (unit)
        x->tm_unit = unit;
    // A fixed unit marks the value as ms-based. For samples the count itself is also kept, so
    // time_getms can convert it again at the current sample rate.
    if (itm_isunitfixed(x->tm_unit)) {
        x->tm_flags |= TIME_FLAGS_FIXED;
        if (x->tm_unit == gensym("samples"))
            x->tm_samples = itm_mstosamps(t, ms);
    } else {
        x->tm_flags &= ~(t_atom_long)TIME_FLAGS_FIXED;
    }
    // When the value was typed as bars.beats.units, the three numbers are kept so
    // time_updatetimesignature can recompute the ticks under a new time signature.
    if (isbbu) {
        x->tm_flags |= TIME_FLAGS_BBUSOURCE;
        x->tm_bar = bbu[0];
        x->tm_beat = bbu[1];
        x->tm_units = bbu[2];
    } else {
        x->tm_flags &= ~(t_atom_long)TIME_FLAGS_BBUSOURCE;
    }
    return NOX_ERR_NONE;
}

// Parses a message into the time object. A selector other than "list" or empty is parsed as the
// first atom, so the selector s with atoms a b is read as s a b. Permanent objects are then
// rescheduled (subject to canschedule), and a mirrored ms attribute is refreshed.
t_noxerr time_setvalue(t_timeobject *x, t_symbol *s, long ac, t_atom *av) {
    if (!valid(x) || ac < 0 || (ac > 0 && !av))
        return NOX_ERR_INVALID_PTR;
    // An owner without an interface leaves the value unchanged and reports success.
    if (!interface_of(x->tm_owner))
        return NOX_ERR_NONE;
    t_noxerr err;
    if (s && s != gensym("list") && s != empty()) {
        std::vector<t_atom> v((size_t)ac + 1);
        atom_setsym(&v[0], s);
        for (long k = 0; k < ac; k++)
            v[(size_t)k + 1] = av[k];
        err = itm_object_setparse(x, (long)v.size(), v.data());
    } else {
        err = itm_object_setparse(x, ac, av);
    }
    if (err)
        return err;
    if (x->tm_flags & TIME_FLAGS_PERMANENT)
        time_mayschedule(x, nullptr);
    if (x->tm_mirror)
        time_updatemsattr(x);
    return NOX_ERR_NONE;
}

// A fixed value gives its stored ms. Any other value converts its ticks at the transport's current
// tempo, so the result changes with tempo.
double time_getms(t_timeobject *x) {
    if (!valid(x))
        return 0;
    if (x->tm_flags & TIME_FLAGS_FIXED) {
        if (x->tm_unit == gensym("samples"))
            x->tm_ms = itm_sampstoms(time_getitm(x), x->tm_samples);
        return x->tm_ms;
    }
    return itm_tickstoms(time_getitm(x), x->tm_ticks);
}

double time_getticks(t_timeobject *x) { return valid(x) ? x->tm_ticks : 0; }
t_atom_long time_isfixedunit(t_timeobject *x) { return valid(x) && (x->tm_flags & TIME_FLAGS_FIXED) ? 1 : 0; }

double time_calcquantize(t_timeobject *x, t_itm *t, t_timeobject *quantize) {
    if (!valid(x))
        return 0;
    // The given transport is used when there is one, otherwise the object's own.
    return calcq(t ? t : time_getitm(x), x->tm_ticks, quantize);
}

// There are three paths. Fixed units arm the scheduler or setclock clock after their ms. A
// permanent location is set at its absolute tick in the object's event list. Anything else is
// delayed by the quantized interval, repeating every whole quantize step when a grid is given.
void time_schedule(t_timeobject *x, t_timeobject *quantize) {
    if (!valid(x))
        return;
    if (x->tm_flags & TIME_FLAGS_FIXED) {
        binding_fdelay(x, fixed_ms(x));
        return;
    }
    t_itm *t = time_getitm(x);
    if (!t || !x->tm_tclock)
        return;
    if ((x->tm_flags & TIME_FLAGS_PERMANENT) && (x->tm_flags & TIME_FLAGS_LOCATION)) {
        itmclock_set(x->tm_tclock, t, evlist(x), x->tm_ticks);
        return;
    }
    double interval = calcq(t, x->tm_ticks, quantize);
    double period = quantize ? std::trunc(quantize->tm_ticks) : 0;
    itmclock_delay(x->tm_tclock, t, evlist(x), period, interval);
}

// Works like time_schedule but for zero time. Fixed units fire at once, and a permanent location
// goes to tick 0. Otherwise the object fires at the next grid point. For example, at tick 100 with
// q 480 the delay is 380, while exactly on tick 480 it is 0.
void time_now(t_timeobject *x, t_timeobject *quantize) {
    if (!valid(x))
        return;
    if (x->tm_flags & TIME_FLAGS_FIXED) {
        binding_fdelay(x, 0);
        return;
    }
    t_itm *t = time_getitm(x);
    if (!t || !x->tm_tclock)
        return;
    if ((x->tm_flags & TIME_FLAGS_PERMANENT) && (x->tm_flags & TIME_FLAGS_LOCATION)) {
        itmclock_set(x->tm_tclock, t, evlist(x), 0);
        return;
    }
    double delay = quantize ? calcq(t, 0, quantize) : 0;
    double period = quantize ? std::trunc(quantize->tm_ticks) : 0;
    itmclock_delay(x->tm_tclock, t, evlist(x), period, delay);
}

// Limits how often the owner is called, to once per interval. tm_next holds the earliest allowed
// time, in ms for fixed units and in ticks otherwise. A call that comes too early arms one
// deferred call and sets tm_pending, and further calls are dropped until it fires. Example at 100
// ms: a call at 0 fires and sets next to 100. A call at 30 defers by 70. A call at 50 is ignored.
void time_schedule_limit(t_timeobject *x, t_timeobject *quantize) {
    if (!valid(x) || x->tm_pending)
        return;
    if (x->tm_flags & TIME_FLAGS_FIXED) {
        double now = itm_gettime();
        if (x->tm_next <= now) {
            x->tm_next = now + fixed_ms(x);
            call_owner(x);
        } else {
            binding_fdelay(x, x->tm_next - now);
            x->tm_pending = 1;
        }
        return;
    }
    t_itm *t = time_getitm(x);
    if (!t)
        return;
    // Kept so that time_tick can compute the next interval with the same grid.
    x->tm_quantize = quantize;
    double q = quantize ? calcq(t, x->tm_ticks, quantize) : x->tm_ticks;
    double pos = itm_getticks(t);
    // When the next allowed tick is more than one interval ahead, for example after a seek
    // backwards, it is pulled back to now so the call fires at once.
    if (x->tm_next > pos + q)
        x->tm_next = pos;
    if (x->tm_next <= pos) {
        call_owner(x);
        x->tm_next = pos + q;
    } else if (x->tm_tclock) {
        itmclock_delay(x->tm_tclock, t, evlist(x), quantize ? std::trunc(quantize->tm_ticks) : 0, x->tm_next - pos);
        x->tm_pending = 1;
    }
}

// Runs the owner's function for a clock firing. Only a firing that was deferred by
// time_schedule_limit moves tm_next one interval on from the firing time. For example, firing at
// 100 ms with an interval of 100 allows the next call at 200.
void time_tick(t_timeobject *x) {
    if (!valid(x))
        return;
    bool was = x->tm_pending != 0;
    call_owner(x);
    x->tm_pending = 0;
    if (!was)
        return;
    if (x->tm_flags & TIME_FLAGS_FIXED) {
        x->tm_next = itm_gettime() + fixed_ms(x);
    } else if (t_itm *t = time_getitm(x)) {
        x->tm_next = itm_getticks(t) + (x->tm_quantize ? calcq(t, x->tm_ticks, x->tm_quantize) : x->tm_ticks);
    }
}

void time_stop(t_timeobject *x) {
    if (!valid(x))
        return;
    if (x->tm_flags & TIME_FLAGS_FIXED)
        binding_unset(x, x->tm_binding);
    else if (x->tm_tclock)
        itmclock_unset(x->tm_tclock);
    x->tm_pending = 0; // nothing is pending any more, so a limited schedule may start again
}

void time_mayschedule(t_timeobject *x, t_timeobject *quantize) {
    if (!valid(x))
        return;
    // With TIME_FLAGS_CHECKSCHEDULE the owner can refuse by answering zero to "canschedule" with
    // the object's name.
    if (x->tm_flags & TIME_FLAGS_CHECKSCHEDULE) {
        if (!object_method(x->tm_owner, gensym("canschedule"), x->tm_name))
            return;
    }
    time_schedule(x, quantize);
}

// Phase is the fraction of the current interval already passed, so tick 720 with an interval of
// 480 gives 240/480 = 0.5. Step is the phase gained per sample, and it is zero when the transport
// is stopped or the interval is zero. Fixed units set only the phase, to 0.
void time_getphase(t_timeobject *x, double *phase, double *step, double *ticks) {
    if (!valid(x))
        return;
    if (x->tm_flags & TIME_FLAGS_FIXED) {
        if (phase)
            *phase = 0;
        return;
    }
    t_itm *t = time_getitm(x);
    double pos = itm_getticks(t);
    double interval = x->tm_ticks;
    if (ticks)
        *ticks = pos;
    if (phase)
        *phase = interval != 0 ? std::fmod(pos, interval) / interval : 0;
    if (step) {
        double samps = interval != 0 ? itm_tickstosamps(t, interval) : 0;
        *step = (itm_getstate(t) && interval != 0 && samps != 0) ? 1.0 / samps : 0;
    }
}

// Mirrors the object's ms value into the named owner attribute. The object attaches to the
// transport once to hear tempo changes. It skips attaching when TIME_FLAGS_LISTENTICKS is given
// for a fixed unit, whose ms do not follow tempo. It does nothing without a transport.
void time_listen(t_timeobject *x, t_symbol *attribute, t_atom_long flags) {
    if (!valid(x) || !attribute)
        return;
    t_itm_interface *i = interface_of(x->tm_owner);
    if (!i || !i->ii_transport)
        return;
    x->tm_mirror = attribute;
    if (!x->tm_listening && !((flags & TIME_FLAGS_LISTENTICKS) && (x->tm_flags & TIME_FLAGS_FIXED))) {
        object_attach_byptr(x, i->ii_transport);
        x->tm_listening = 1;
    }
    time_updatemsattr(x);
}

void time_updatemsattr(t_timeobject *x) {
    if (valid(x) && x->tm_mirror)
        object_attr_setfloat(x->tm_owner, x->tm_mirror, time_getms(x));
}

t_noxerr time_notify(t_timeobject *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (!valid(x))
        return NOX_ERR_INVALID_PTR;
    // Only a tempo change on the object's own transport refreshes the mirror; other attributes and
    // senders are ignored.
    if (msg == gensym("attr_modified")) {
        t_symbol *an = data && valid(data) ? static_cast<t_attr *>(data)->name : nullptr;
        if (an == gensym("tempo") && sender == time_getitm(x))
            time_updatemsattr(x);
    } else if (msg == gensym("timesigchanged")) {
        time_updatetimesignature(x);
    }
    return NOX_ERR_NONE;
}

// Recomputes a bars.beats.units value after a time-signature change. A location the transport has
// already passed keeps its ticks. Otherwise the stored bar, beat and units are converted again
// under the new signature, the ms are refreshed, and a permanent object is rescheduled at the new
// tick.
void time_updatetimesignature(t_timeobject *x) {
    if (!valid(x) || !(x->tm_flags & TIME_FLAGS_BBUSOURCE))
        return;
    t_itm *t = time_getitm(x);
    if ((x->tm_flags & TIME_FLAGS_LOCATION) && t && compare_position(x, t) < 0)
        return;
    double ticks = 0;
    itm_barbeatunitstoticks(t, x->tm_bar, x->tm_beat, &ticks, (x->tm_flags & TIME_FLAGS_LOCATION) ? 1 : 0,
                            (double)x->tm_units);
    x->tm_ticks = ticks;
    x->tm_ms = itm_tickstoms(t, ticks);
    if (x->tm_flags & TIME_FLAGS_FIXED)
        time_updatemsattr(x);
    if (x->tm_flags & TIME_FLAGS_PERMANENT)
        time_schedule(x, nullptr);
}

void time_enable_attributes(t_timeobject *x) {
    if (!valid(x))
        return;
    // Fixed units disable the quantize and transport attributes, and musical units enable them
    // again.
    long off = (x->tm_flags & TIME_FLAGS_FIXED) ? 1 : 0;
    object_attr_setdisabled(x->tm_owner, gensym("quantize"), off);
    object_attr_setdisabled(x->tm_owner, gensym("transport"), off);
}

// Moves the fixed-time clock to a new binding and keeps the time left. The remaining time is
// measured against the old setclock's time, or against the scheduler's time when unbound. For
// example, a clock due at 1500 with now at 1200 is re-armed 300 ms later. An unset clock only
// changes its binding.
void time_setclock(t_timeobject *x, t_symbol *binding) {
    if (!valid(x))
        return;
    double remaining = -1;
    if (x->tm_clock) {
        t_object *old = setclock_of(x->tm_binding);
        if (old) {
            if (clock_isset(x->tm_clock))
                remaining = x->tm_clock->c_wake - (double)setclock_gettime(old);
            setclock_unset(old, x->tm_clock);
        } else if (clock_isset(x->tm_clock)) {
            double now = 0;
            scheduler_gettime(x->tm_clock->c_scheduler, &now);
            remaining = x->tm_clock->c_wake - now;
            clock_unset(x->tm_clock);
        }
    }
    x->tm_binding = binding ? binding : empty();
    if (remaining >= 0)
        binding_fdelay(x, remaining);
}

t_itm *time_getitm(t_timeobject *x) {
    if (!valid(x))
        return nullptr;
    // All time objects of one owner share its interface's transport.
    t_itm_interface *i = interface_of(x->tm_owner);
    return i ? i->ii_transport : nullptr;
}

t_timeobject *time_getnamed(t_object *owner, t_symbol *name) {
    t_itm_interface *i = interface_of(owner);
    if (!i || !name)
        return nullptr;
    for (auto &p : i->ii_table->v)
        if (p.first == name)
            return p.second;
    return nullptr;
}

void time_update(t_timeobject *x) {
    // Asks the owner to refresh itself through its "timeupdate" method.
    if (valid(x))
        object_method(x->tm_owner, gensym("timeupdate"));
}

// Registers a time attribute with the "time" style, an optional label, a unit menu chosen by the
// flags and the "Timing" category. It then adds companions as the flags ask: lookahead
// (invisible), defer (on/off style, with TIME_FLAGS_USEQELEM), transport and eventlist. Each
// companion's "timeobj" names this attribute.
t_noxerr class_time_addattr(t_noxclass *c, const char *name, const char *label, t_atom_long flags) {
    if (!c || !name)
        return NOX_ERR_INVALID_PTR;
    t_object *a = attribute_new(name, _sym_atom, 0, as_method(time_attr_get), as_method(time_attr_set));
    if (!a)
        return NOX_ERR_GENERIC;
    t_noxerr err = class_addattr(c, a);
    if (err)
        return err;
    t_symbol *n = gensym(name);
    t_atom at;
    atom_setsym(&at, gensym("time"));
    class_attr_addattr_atoms(c, n, "style", _sym_symbol, 0, 1, &at);
    if (label) {
        atom_setsym(&at, gensym_tr(label));
        class_attr_addattr_atoms(c, n, "label", _sym_symbol, 0, 1, &at);
    }
    const char *menu = (flags & TIME_FLAGS_TICKSONLY) ? "ticks bars.beats.units notevalues"
                       : (flags & TIME_FLAGS_FIXEDONLY) ? "ms hh:mm:ss hz samples"
                                                        : "ms hh:mm:ss ticks bars.beats.units notevalues hz samples";
    atom_setsym(&at, gensym(menu));
    class_attr_addattr_atoms(c, n, "units", _sym_symbol, 0, 1, &at);
    atom_setsym(&at, gensym_tr("Timing"));
    class_attr_addattr_atoms(c, n, "category", _sym_symbol, 0, 1, &at);

    if (flags & TIME_FLAGS_LOOKAHEAD) {
        add_companion(c, "lookahead", _sym_float64, as_method(lookahead_get), as_method(lookahead_set), "Lookahead",
                      name, false);
        atom_setlong(&at, 1);
        class_attr_addattr_atoms(c, gensym("lookahead"), "invisible", _sym_long, 0, 1, &at);
    }
    if (flags & TIME_FLAGS_USEQELEM) {
        add_companion(c, "defer", _sym_float64, as_method(defer_get), as_method(defer_set), "Defer", name, true);
        atom_setsym(&at, gensym("onoff"));
        class_attr_addattr_atoms(c, gensym("defer"), "style", _sym_symbol, 0, 1, &at);
    }
    if (flags & TIME_FLAGS_TRANSPORT)
        add_companion(c, "transport", _sym_symbol, as_method(transport_get), as_method(transport_set), "Transport",
                      name, true);
    if (flags & TIME_FLAGS_EVENTLIST)
        add_companion(c, "eventlist", _sym_symbol, as_method(eventlist_get), as_method(eventlist_set), "Event List",
                      name, true);
    return NOX_ERR_NONE;
}
