// setclock: a named time base. Clients schedule their clocks on it (setclock_fdelay) and they fire
// as its time passes: a time driven by the input (pass, add), by the scheduler at a rate (mul), by
// interpolation between inputs (interp) or by an external time (ext, smpte). An old-style class
// set up on its first instance, made through the creator entry "setclock".
//
// Several setclocks may carry one name: the first (the primary) is the thing of the name's
// symbol, later ones (shadows) forward their messages to it; when the primary goes, the newest
// shadow takes its place.
#include "internals/setclock.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;

enum : t_atom_long {
    MODE_NONE = 0, // bad mode name, or a setclock made under a name in use: does nothing
    MODE_PASS = 1,
    MODE_ADD = 2,
    MODE_EXTERNAL = 3, // external time, jumps shifted onto the clients; no name selects it
    MODE_EXT = 4,
    MODE_INTERP = 5,
    MODE_MUL = 6,
    MODE_SMPTE = 7,
};

constexpr double kDefaultInterval = 5;
constexpr double kMinInterval = 0.001;
constexpr double kMaxInterval = 50000;
constexpr double kResync = 500;  // a jump of the external time beyond this (ms) moves the clients
constexpr double kInterpUnit = 1024; // interp keeps its accumulator in 1/1024 units

// A firing of clients in progress: the setclock's destructor marks it, so a client that frees the
// setclock ends the firing without the setclock being touched again.
struct Firing {
    bool dead;
    Firing *outer;
};

struct t_setclock {
    t_object s_ob;
    t_clock *s_ticker;        // runs setclock_tick; null for a setclock never set up
    t_clock *s_clients;       // head of the clients, sorted by due time
    t_symbol *s_name;
    t_atom_long s_mode;
    double s_time;
    double s_lasttime;        // mul: the time at the last tick; interp: scheduler time of the last input
    double s_multiplier;      // mul
    double s_interval;        // ms between ticks
    double s_increment;       // mul: per tick; interp: per tick in 1/1024 units
    double s_accumulator;     // interp, in 1/1024 units
    double s_lastinput;       // interp
    double s_base;            // interp: the time at the latest input
    t_setclock *s_master;     // whose time the ticker runs on; null: the scheduler's
    t_setclock *s_next;       // the process-wide list, newest first
    t_setclock *s_shadow;     // the primary this one forwards to
    t_symbol *s_modename;
    Firing *s_firing;         // innermost firing in progress
};

t_messlist *s_setclock_messlist = nullptr;
t_setclock *s_setclocks = nullptr; // every listed setclock, newest first
double s_smpte_time = 0;           // the external SMPTE time: nothing sets it

t_symbol *empty() { return gensym(""); }

bool is_setclock(const void *o)
{
    return o && nox_object_isvalid(o) &&
           object_classname(const_cast<void *>(o)) == gensym("setclock");
}

// The primary a message to x acts on.
t_setclock *primary(t_setclock *x)
{
    for (int guard = 0; x->s_shadow && guard < 1024; ++guard)
        x = x->s_shadow;
    return x;
}

double scheduler_now()
{
    double t = 0;
    clock_getftime(&t);
    return t;
}

// ---- the process-wide list --------------------------------------------------------------------

void setclock_link(t_setclock *x)
{
    x->s_next = s_setclocks;
    s_setclocks = x;
}

void setclock_unlink(t_setclock *x)
{
    for (t_setclock **pp = &s_setclocks; *pp; pp = &(*pp)->s_next) {
        if (*pp == x) {
            *pp = x->s_next;
            break;
        }
    }
    x->s_next = nullptr;
}

// ---- time ---------------------------------------------------------------------------------------

t_atom_long setclock_symtomode(t_symbol *s)
{
    if (!s || s == empty() || s == gensym("pass"))
        return MODE_PASS;
    if (s == gensym("add"))
        return MODE_ADD;
    if (s == gensym("ext"))
        return MODE_EXT;
    if (s == gensym("interp"))
        return MODE_INTERP;
    if (s == gensym("mul"))
        return MODE_MUL;
    if (s == gensym("smpte"))
        return MODE_SMPTE;
    error("setclock: no mode %s", s->name);
    return MODE_NONE;
}

// The interval from v, and in mul mode the increment it gives.
void setclock_calculate(t_setclock *x, double v)
{
    x->s_interval = std::clamp(v, kMinInterval, kMaxInterval);
    if (std::isnan(v))
        x->s_interval = kDefaultInterval;
    if (x->s_mode == MODE_MUL) {
        if (x->s_multiplier == 0)
            x->s_multiplier = 1;
        x->s_increment = x->s_interval / x->s_multiplier;
        x->s_accumulator = 0;
    }
}

// The interp rate from an input: the time moves by the input over the measured period.
void setclock_interpolate(t_setclock *x, double input, double now)
{
    double d = now - x->s_lasttime;
    if (!(d > 0))
        d = 1;
    x->s_lastinput = input;
    x->s_increment = input * x->s_interval * kInterpUnit / d;
    x->s_accumulator = kInterpUnit * x->s_time;
    x->s_lasttime = now;
}

void shift_clients(t_setclock *x, double delta)
{
    clock_timebase_lock();
    for (t_clock *c = x->s_clients; c; c = c->c_next) {
        c->c_wake += delta;
        c->c_logical = c->c_wake;
    }
    clock_timebase_unlock();
}

void set_clients(t_setclock *x, double t)
{
    clock_timebase_lock();
    for (t_clock *c = x->s_clients; c; c = c->c_next) {
        c->c_wake = t;
        c->c_logical = t;
    }
    clock_timebase_unlock();
}

void setclock_update(t_setclock *x, double now)
{
    switch (x->s_mode) {
    case MODE_PASS:
        x->s_time = now;
        break;
    case MODE_EXT:
    case MODE_SMPTE:
    case MODE_EXTERNAL: {
        // A jump moves every pending client by the same amount, so they keep their order and
        // spacing relative to the new time.
        double d = now - x->s_time;
        if (d < -kResync || d > kResync)
            shift_clients(x, d);
        x->s_time = now;
        break;
    }
    case MODE_INTERP:
        x->s_accumulator += x->s_increment;
        x->s_time = std::min(x->s_accumulator / kInterpUnit, x->s_base + x->s_lastinput - 1);
        break;
    case MODE_MUL:
        x->s_time += x->s_increment;
        x->s_lasttime = now;
        break;
    default: // add, inactive: unchanged
        break;
    }
}

double fgettime(t_setclock *x)
{
    if (!x)
        return scheduler_now();
    switch (x->s_mode) {
    case MODE_PASS:
    case MODE_ADD:
    case MODE_MUL:
        return x->s_time;
    case MODE_EXT:
    case MODE_EXTERNAL:
        return exttime_get();
    case MODE_SMPTE:
        return s_smpte_time;
    default: // interp, inactive
        return scheduler_now();
    }
}

// ---- clients ------------------------------------------------------------------------------------

void fdelay(t_setclock *x, t_clock *c, double ms)
{
    if (!c)
        return;
    if (!x) {
        clock_fdelay(c, ms);
        return;
    }
    if (std::isnan(ms))
        ms = 0;
    clock_timebase_insert(&x->s_clients, c, x->s_time + ms);
}

// Fires the clients due at or before t, each while the setclock's time is its due time, then puts
// the time back. Answers false when a client freed the setclock (it must not be touched then).
bool setclock_dequeue(t_setclock *x, double t)
{
    Firing f{false, x->s_firing};
    x->s_firing = &f;
    const double saved = x->s_time;
    t_clockfn fn = nullptr;
    void *arg = nullptr;
    double due = 0;
    while (clock_timebase_take(&x->s_clients, t, &fn, &arg, &due)) {
        x->s_time = due;
        clock_timebase_call(fn, arg);
        if (f.dead)
            return false;
    }
    x->s_time = saved;
    x->s_firing = f.outer;
    return true;
}

// Sets the ticker ms ahead on the master's time, or on the scheduler's.
void ticker_delay(t_setclock *x, double ms)
{
    if (!x->s_ticker)
        return;
    if (x->s_master)
        fdelay(x->s_master, x->s_ticker, ms);
    else
        clock_fdelay(x->s_ticker, ms);
}

void setclock_tick(t_setclock *x)
{
    setclock_update(x, fgettime(x));
    if (!setclock_dequeue(x, x->s_time))
        return;
    if (x->s_mode > MODE_ADD)
        ticker_delay(x, x->s_interval);
}

// Makes x the primary of its name: the ticker, the binding, the mode and its starting state.
void setclock_setup(t_setclock *x)
{
    if (!x->s_ticker)
        x->s_ticker = clock_new(x, reinterpret_cast<t_clockfn>(reinterpret_cast<void (*)(void)>(setclock_tick)));
    x->s_name->thing = &x->s_ob;
    x->s_mode = setclock_symtomode(x->s_modename);
    switch (x->s_mode) {
    case MODE_EXT:
    case MODE_SMPTE:
        x->s_time = 0;
        x->s_lasttime = 0;
        ticker_delay(x, 0);
        break;
    case MODE_MUL:
        x->s_time = scheduler_now();
        x->s_lasttime = x->s_time;
        x->s_increment = x->s_interval / x->s_multiplier;
        x->s_accumulator = 0;
        ticker_delay(x, 0);
        break;
    default:
        break;
    }
}

// ---- methods --------------------------------------------------------------------------------------

void setclock_float(t_setclock *x, double v)
{
    x = primary(x);
    switch (x->s_mode) {
    case MODE_PASS:
        x->s_time = v;
        setclock_tick(x);
        break;
    case MODE_ADD:
        x->s_time += v;
        setclock_tick(x);
        break;
    case MODE_MUL:
        if (v != 0) {
            x->s_multiplier = v;
            x->s_increment = x->s_interval / v;
            x->s_accumulator = 0;
        }
        ticker_delay(x, 0);
        break;
    case MODE_INTERP: {
        // Catch up with the time expected by now, then move on from there.
        x->s_time = x->s_base + x->s_lastinput - 1;
        if (!setclock_dequeue(x, x->s_time))
            return;
        x->s_time += 1;
        x->s_base = x->s_time;
        setclock_interpolate(x, v, scheduler_now());
        ticker_delay(x, 0);
        break;
    }
    default: // ext, smpte, inactive
        break;
    }
}

void setclock_int(t_setclock *x, t_atom_long v)
{
    setclock_float(x, static_cast<double>(v));
}

void setclock_ft1(t_setclock *x, double v)
{
    setclock_calculate(primary(x), v);
}

void setclock_set(t_setclock *x, double v)
{
    x = primary(x);
    if (x->s_mode == MODE_PASS || x->s_mode == MODE_ADD)
        x->s_time = v;
    else
        x->s_time += v;
    setclock_tick(x);
}

void setclock_bang(t_setclock *x)
{
    t_setclock *p = primary(x);
    if (p->s_mode != MODE_NONE)
        outlet_float(x->s_ob.o_outlet, p->s_time);
}

void setclock_clock(t_setclock *x, t_symbol *name)
{
    if (x->s_mode == MODE_NONE)
        return;
    t_setclock *master = nullptr;
    if (name && name != empty()) {
        t_object *thing = name->thing;
        if (!is_setclock(thing)) {
            object_error(&x->s_ob, "%s not a setclock", name->name);
            return;
        }
        master = reinterpret_cast<t_setclock *>(thing);
    }
    x->s_master = master;
    if (x->s_mode > MODE_ADD && x->s_ticker) {
        clock_unset(x->s_ticker);
        ticker_delay(x, 0);
    }
}

void setclock_reset(t_setclock *x, double v)
{
    x = primary(x);
    if (x->s_mode != MODE_INTERP)
        return;
    // The accumulator counts in 1/1024 units, so the next tick goes on from v.
    x->s_accumulator = kInterpUnit * v;
    x->s_base = v;
    x->s_time = v;
    x->s_lasttime = v;
}

void setclock_print(t_setclock *x)
{
    if (!x) {
        post("system clock");
        return;
    }
    std::vector<std::string> lines;
    clock_timebase_lock();
    long i = 0;
    for (t_clock *c = x->s_clients; c; c = c->c_next, ++i) {
        const void *who = c->c_owner ? static_cast<const void *>(c->c_owner) : c->c_arg;
        t_symbol *cls = nox_object_isvalid(who) ? object_classname(const_cast<void *>(who)) : nullptr;
        char line[256];
        snprintf_zero(line, sizeof line, " %ld time %.4f fun %lx owner %s", i, c->c_wake,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c->c_fn)),
                      cls ? cls->name : "none");
        lines.emplace_back(line);
    }
    clock_timebase_unlock();
    post("setclock %s at %.4f:", x->s_name ? x->s_name->name : "", x->s_time);
    for (const std::string &l : lines)
        post("%s", l.c_str());
}

void setclock_dblclick(t_setclock *x)
{
    setclock_print(x);
}

void setclock_assist(t_setclock *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    const char *s = nullptr;
    if (kind == 1)
        s = index == 0 ? " Time Values or Adjustments" : (index == 1 ? " Time Update Interval" : nullptr);
    else if (index == 0)
        s = " Current Time of Clock (bang Message)";
    if (s)
        strncpy_zero(text, s, ASSIST_STRING_MAXSIZE);
}

// The private methods: the time-base functions called by message.
void setclock_mdelay(t_setclock *x, t_clock *c, t_atom_long ms)
{
    setclock_delay(&x->s_ob, c, ms);
}

void setclock_mfdelay(t_setclock *x, t_clock *c, double ms)
{
    setclock_fdelay(&x->s_ob, c, ms);
}

void setclock_munset(t_setclock *x, t_clock *c)
{
    setclock_unset(&x->s_ob, c);
}

// Hands the name on: the newest shadow of x becomes the primary and the others forward to it;
// with no shadow, the name is unbound (when it is bound to x).
void setclock_unshadow(t_setclock *x)
{
    t_setclock *heir = nullptr;
    for (t_setclock *s = s_setclocks; s; s = s->s_next) {
        if (s == x || s->s_shadow != x)
            continue;
        if (!heir) {
            heir = s;
            heir->s_shadow = nullptr;
        } else {
            s->s_shadow = heir;
        }
    }
    if (heir)
        setclock_setup(heir);
    else if (x->s_name && x->s_name->thing == &x->s_ob)
        x->s_name->thing = nullptr;
}

void setclock_free(t_setclock *x)
{
    for (Firing *f = x->s_firing; f; f = f->outer)
        f->dead = true;
    // Setclocks ticking on x's time go back to the scheduler's: x is gone.
    for (t_setclock *s = s_setclocks; s; s = s->s_next) {
        if (s == x || s->s_master != x)
            continue;
        s->s_master = nullptr;
        if (s->s_ticker && clock_isset(s->s_ticker)) {
            clock_unset(s->s_ticker);
            ticker_delay(s, 0);
        }
    }
    clock_timebase_clear(&x->s_clients);
    if (x->s_ticker) {
        clock_free(x->s_ticker);
        x->s_ticker = nullptr;
    }
    setclock_unshadow(x);
    setclock_unlink(x);
}

void c_setclock(void *)
{
    c_new("setclock", as_method(setclock_free), sizeof(t_setclock), 0, 0);
    c_addmess(as_method(setclock_int), gensym("int"), atomtype_long, 0);
    c_addmess(as_method(setclock_float), gensym("float"), atomtype_float, 0);
    c_addmess(as_method(setclock_ft1), gensym("ft1"), atomtype_float, 0);
    c_addmess(as_method(setclock_set), gensym("set"), atomtype_float, 0);
    c_addmess(as_method(setclock_bang), gensym("bang"), 0);
    c_addmess(as_method(setclock_clock), gensym("clock"), atomtype_defsym, 0);
    c_addmess(as_method(setclock_reset), gensym("reset"), atomtype_deffloat, 0);
    c_addmess(as_method(setclock_mdelay), gensym("delay"), atomtype_private, 0);
    c_addmess(as_method(setclock_mfdelay), gensym("fdelay"), atomtype_private, 0);
    c_addmess(as_method(setclock_munset), gensym("unset"), atomtype_private, 0);
    c_addmess(as_method(setclock_dblclick), gensym("dblclick"), atomtype_private, 0);
    c_addmess(as_method(setclock_assist), gensym("assist"), atomtype_private, 0);
}

t_setclock *as_setclock(t_object *o)
{
    return reinterpret_cast<t_setclock *>(o);
}

} // namespace

void *setclock_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || argv[0].type != atomtype_sym || !argv[0].value.w_sym ||
        argv[0].value.w_sym == empty()) {
        object_error(gensym("#B")->thing, "setclock: bad arguments");
        return nullptr;
    }
    t_symbol *name = argv[0].value.w_sym;
    t_symbol *modename = (argc >= 2 && argv[1].type == atomtype_sym && argv[1].value.w_sym) ? argv[1].value.w_sym
                                                                                              : empty();
    double multiplier = argc >= 3 ? atom_getfloat(argv + 2) : 1;
    if (multiplier == 0 || std::isnan(multiplier))
        multiplier = 1;

    auto *x = static_cast<t_setclock *>(obj_new(&s_setclock_messlist, as_method(c_setclock)));
    if (!x)
        return nullptr;
    floatin(x, 1);
    outlet_new(x, "float");
    x->s_ticker = nullptr;
    x->s_clients = nullptr;
    x->s_name = name;
    x->s_mode = MODE_NONE;
    x->s_time = 0;
    x->s_lasttime = 0;
    x->s_multiplier = multiplier;
    x->s_interval = kDefaultInterval;
    x->s_increment = 0;
    x->s_accumulator = 0;
    x->s_lastinput = 0;
    x->s_base = 0;
    x->s_master = nullptr;
    x->s_next = nullptr;
    x->s_shadow = nullptr;
    x->s_modename = modename;
    x->s_firing = nullptr;

    t_object *thing = name->thing;
    if (thing) {
        if (!is_setclock(thing)) {
            object_error(&x->s_ob, "%s in use", name->name);
            return x;
        }
        x->s_shadow = primary(as_setclock(thing));
    } else {
        setclock_setup(x);
    }
    setclock_link(x);
    return x;
}

// ---- the time-base functions ----------------------------------------------------------------------

void setclock_fdelay(t_object *setclock, t_clock *c, double ms)
{
    fdelay(setclock ? as_setclock(setclock) : nullptr, c, ms);
}

void setclock_delay(t_object *setclock, t_clock *c, t_atom_long ms)
{
    setclock_fdelay(setclock, c, static_cast<double>(ms));
}

void setclock_unset(t_object *, t_clock *c)
{
    clock_unset(c);
}

double setclock_fgettime(t_object *setclock)
{
    return fgettime(setclock ? as_setclock(setclock) : nullptr);
}

t_atom_long setclock_gettime(t_object *setclock)
{
    return nox_double_to_long(setclock_fgettime(setclock));
}

double setclock_getftime(t_object *setclock, double *out)
{
    double t = setclock_fgettime(setclock);
    if (out)
        *out = t;
    return t;
}

t_atom_long setclock_getmode(t_object *setclock)
{
    if (!setclock)
        return 0;
    t_atom_long m = as_setclock(setclock)->s_mode;
    return (m == MODE_PASS || m == MODE_EXT || m == MODE_SMPTE) ? 1 : 0;
}

void setclock_reschedule(t_object *setclock, double delta)
{
    if (setclock)
        shift_clients(as_setclock(setclock), delta);
}

void setclock_empty(t_object *setclock, double t)
{
    if (setclock)
        set_clients(as_setclock(setclock), t);
}

long setclock_listclocks(long room, t_atom *out)
{
    if (!out || room < 2)
        return 0;
    long n = 0;
    for (t_setclock *s = s_setclocks; s && n + 2 <= room; s = s->s_next) {
        atom_setsym(out + n, s->s_name);
        atom_setsym(out + n + 1, s->s_modename);
        n += 2;
    }
    return n;
}
