// The record's value path: clipping and stepping, the exponent mapping between linear and real
// values, the setting states that break the owner -> record -> owner loop, the linear value
// setter, the ramps' tick with its speed limit and deferral, and the stored value.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/registry_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/eventcontext.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

namespace {

#define S(text) PARAM_SYM(text)

bool no_numeric_value(const t_param_object *x) { return !x || x->parameter_type >= PARAM_TYPE_BLOB; }

double bottom(const t_param_object *x) { return x->parameter_type == PARAM_TYPE_ENUM ? 0. : x->parameter_mmin; }

double top(const t_param_object *x)
{
    return x->parameter_type == PARAM_TYPE_ENUM ? static_cast<double>(x->enum_count - 1) : x->parameter_mmax;
}

// A value that is not above the bottom (NaN included) gives the bottom.
double clip(double v, double lo, double hi)
{
    if (!(v > lo))
        return lo;
    return v > hi ? hi : v;
}

double round_half_away(double v) { return std::round(v); }

// A range whose top is not above its bottom is empty: every map answers the bottom.
bool empty_range(double lo, double hi) { return !(hi > lo); }

// An exponent of 0 or below (or not a number) is taken as 1.
double exponent_of(const t_param_object *x)
{
    double e = x->parameter_exponent;
    return e > 0. ? e : 1.0;
}

// The exponent map between linear and real values of the working range.
double map_power(t_param_object *x, double v, bool to_real)
{
    double lo = bottom(x), hi = top(x);
    if (empty_range(lo, hi))
        return lo;
    v = clip(v, lo, hi);
    double e = exponent_of(x);
    if (e == 1.0)
        return v;
    return std::pow((v - lo) / (hi - lo), to_real ? e : 1.0 / e) * (hi - lo) + lo;
}

int32_t atomic_add(int32_t &field, int32_t d)
{
    return std::atomic_ref<int32_t>(field).fetch_add(d) + d;
}

} // namespace

// ---- mapping functions ---------------------------------------------------------------------------

double param_object_parameter_do_mmin_get(t_param_object *x) { return bottom(x); }
double param_object_parameter_do_mmax_get(t_param_object *x) { return top(x); }

double param_object_clip_and_step(t_param_object *x, double v)
{
    if (no_numeric_value(x))
        return v;
    double lo = bottom(x), hi = top(x);
    if (empty_range(lo, hi))
        return lo;
    v = clip(v, lo, hi);
    if (x->parameter_type == PARAM_TYPE_ENUM)
        return v;
    if (x->parameter_steps >= 2) {
        double size = (hi - lo) / static_cast<double>(x->parameter_steps - 1);
        if (size != 0.) {
            double k = round_half_away((v - lo) / size);
            v = k * size + lo;
        }
    }
    return v;
}

double param_object_parameter_do_lval_set(t_param_object *x, double v)
{
    if (no_numeric_value(x))
        return v;
    v = param_object_clip_and_step(x, v);
    if (x->parameter_type == PARAM_TYPE_INT || x->parameter_type == PARAM_TYPE_ENUM)
        v = round_half_away(v);
    x->parameter_lval = v;
    return v;
}

double param_object_linear2real(t_param_object *x, double v) { return x ? map_power(x, v, true) : v; }

double param_object_real2linear(t_param_object *x, double v) { return x ? map_power(x, v, false) : v; }

double param_object_distance2real(t_param_object *x, double n)
{
    if (!x)
        return n;
    n = clip(n, 0., 1.);
    double lo = bottom(x), hi = top(x);
    if (empty_range(lo, hi))
        return lo;
    double r = param_object_linear2real(x, lo + n * (hi - lo));
    if (x->parameter_type != PARAM_TYPE_FLOAT)
        r = round_half_away(r);
    return r;
}

double param_object_real2distance(t_param_object *x, double v)
{
    if (!x)
        return v;
    double lo = bottom(x), hi = top(x);
    if (empty_range(lo, hi))
        return 0.;
    return (param_object_real2linear(x, clip(v, lo, hi)) - lo) / (hi - lo);
}

// ---- setting states --------------------------------------------------------------------------------

long param_get_setting_state(t_param_object *x)
{
    t_eventcontext *c = eventcontext_get();
    if (!c || c->ec_object != x || c->ec_class != EVENTCONTEXT_CLASS_OTHER)
        return 0;
    if (c->ec_variant >= PARAM_SETTING_BASE + 1 && c->ec_variant <= PARAM_SETTING_BASE + 3)
        return static_cast<long>(c->ec_variant - PARAM_SETTING_BASE);
    return 0;
}

void param_begin_setting_state(t_param_object *x, long state)
{
    t_atom_long code = state >= 1 && state <= 3 ? PARAM_SETTING_BASE + state : state;
    eventcontext_begin(EVENTCONTEXT_CLASS_OTHER, code, 0, x);
}

namespace {

// The value path opens two setting states for every value it writes. It opens them as records on
// the caller's stack, linked into the thread's chain of contexts like any other, instead of
// claiming records of the shared pool (each claim and release is an atomic operation on memory
// every thread's contexts share). A stack record is marked in `ec_inuse` so that closing it only
// unlinks it.
constexpr int32_t kStackContext = -1;

void open_setting_state(t_eventcontext &c, t_param_object *x, long state)
{
    c.ec_class = EVENTCONTEXT_CLASS_OTHER;
    c.ec_variant = PARAM_SETTING_BASE + state;
    c.ec_data = 0;
    c.ec_object = x;
    c.ec_inuse = kStackContext;
    c.ec_previous = eventcontext_set(&c);
}

// Takes a stack record out of the thread's chain wherever it is (a setter that left contexts of
// its own open above it leaves them behind, as it would have without the record).
void close_stack_state(t_eventcontext &c)
{
    for (t_eventcontext *k = eventcontext_get(); k; k = k->ec_previous)
        if (k == &c) {
            eventcontext_set(c.ec_previous);
            return;
        }
}

} // namespace

void param_end_setting_state(t_param_object *)
{
    t_eventcontext *c = eventcontext_get();
    if (c && c->ec_inuse == kStackContext)
        eventcontext_set(c->ec_previous);
    else
        eventcontext_end();
}

// ---- the linear value setter -------------------------------------------------------------------------

void param_object_parameter_lval_setter(t_param_object *x, double linear)
{
    if (!x || no_numeric_value(x) || !x->owner || !x->value_attribute)
        return;
    long state = param_get_setting_state(x);
    if (state != 0 && state != 1)
        return;
    linear = param_object_parameter_do_lval_set(x, linear);
    critical_enter(x->value_lock);
    t_eventcontext writing;
    open_setting_state(writing, x, 2);
    t_atom a;
    atom_setfloat(&a, param_object_linear2real(x, linear));
    // The value attribute's own setter, and the notification setting the attribute sends (the
    // record made the attribute and knows it: no look-up by name for every value).
    object_valueof_set(x->owner, x->value_attribute, 1, &a);
    object_notify(x->owner, _sym_attr_modified, x->value_attribute);
    // The owner's value setter ends state 2 itself; when nothing did (no setter answered), it is
    // ended here so that the thread's contexts stay nested (and no record of this frame stays
    // linked).
    close_stack_state(writing);
    critical_exit(x->value_lock);
}

namespace {

// The record class's attribute of a name (the same object for every record, found once).
t_object *record_attribute(t_param_object *x, t_symbol *name)
{
    return class_attr_get(object_class(x), name);
}

} // namespace

void param_object_parameter_setlval(t_param_object *x, double linear)
{
    if (!x->owner || !x->loaded)
        return;
    param_object_parameter_lval_setter(x, linear);
    static t_object *const lval = record_attribute(x, S("parameter_lval"));
    static t_object *const mval = record_attribute(x, S("parameter_mval"));
    object_notify(x, _sym_attr_modified, lval);
    object_notify(x, _sym_attr_modified, mval);
}

// ---- the tick -----------------------------------------------------------------------------------------

namespace {

bool step_ramp(double &value, double *ramp, double now)
{
    if (ramp[0] == 0.)
        return false;
    double dt = now - ramp[1];
    double h = dt > 0. ? std::min(dt, ramp[2]) : 0.;
    double step = h != 0. ? ramp[0] * h : ramp[0];
    value += step;
    ramp[2] -= h;
    ramp[1] = now;
    if (ramp[2] <= 0.)
        ramp[0] = 0.;
    return true;
}

void record_time(t_param_object *x, double *now) { object_getftime(&x->ob, now); }

// The record's speed-limit clock, made on first need with the scheduler the load step chose
// (none before the record is loaded). Ticks may come from more than one thread: the first clock
// published is the one kept.
t_clock *speedlim_clock_of(t_param_object *x)
{
    std::atomic_ref<t_clock *> held(x->speedlim_clock);
    if (t_clock *c = held.load())
        return c;
    if (!x->speedlim_scheduler)
        return nullptr;
    t_clock *made = clock_new_withscheduler(x, param_object_speedlim_tick, x->speedlim_scheduler);
    if (!made)
        return nullptr;
    t_clock *expected = nullptr;
    if (held.compare_exchange_strong(expected, made))
        return made;
    clock_free(made);
    return expected;
}

} // namespace

namespace {

// After an output: the lines it notified through seldom move (a registration, a client attached
// or detached), so they are listed again every sixteenth output, and at the first.
void remember_lines_now_and_then(t_param_object *x)
{
    std::atomic_ref<uint8_t> age(x->ahead_age);
    uint8_t outputs = age.load(std::memory_order_relaxed);
    age.store(static_cast<uint8_t>(outputs + 1), std::memory_order_relaxed);
    if (outputs % 16 == 0)
        param_object_remember_lines(x);
}

// The output of a tick from the automation and modulation values read together.
void finish_with(t_param_object *x, double now, double v, double m);

} // namespace

bool param_object_tick(t_param_object *x, long force, double now)
{
    if (!x->loaded || std::atomic_ref<int32_t>(x->setting_count).load() != 0)
        return param_object_ramps_running(x);
    // Ticks may come from several host threads at once: the time of the last output is read and
    // reset atomically (relaxed: it orders nothing else).
    std::atomic_ref<double> last(x->last_output_time);
    double elapsed = now - last.load(std::memory_order_relaxed);
    if (elapsed == 0. && !force)
        return param_object_ramps_running(x);
    if (static_cast<long long>(elapsed) < 0)
        last.store(0., std::memory_order_relaxed);
    if (x->speedlim_clock)
        clock_unset(x->speedlim_clock);
    // One hold of the value lock steps the ramps and reads the values an output made at once
    // hands the owner, and whether the ramps go on.
    critical_enter(x->value_lock);
    bool stepped = step_ramp(x->parameter_automation_value, x->automation_ramp, now);
    stepped = step_ramp(x->parameter_modulation_value, x->modulation_ramp, now) || stepped;
    double v = x->parameter_automation_value, m = x->parameter_modulation_value;
    bool running = x->automation_ramp[0] != 0. || x->modulation_ramp[0] != 0.;
    critical_exit(x->value_lock);
    std::atomic_ref<char> moved(x->moved);
    if (stepped)
        moved.store(1);
    if (!force && !stepped && !moved.load())
        return running;
    if (x->quiet_set) {
        finish_with(x, now, v, m);
        return running;
    }
    if (elapsed < x->parameter_speedlim) {
        if (t_clock *c = speedlim_clock_of(x))
            clock_fdelay(c, x->parameter_speedlim - elapsed);
        return running;
    }
    if (systhread_ismainthread() || !x->parameter_defer) {
        finish_with(x, now, v, m);
        remember_lines_now_and_then(x);
        return running;
    }
    int32_t expected = std::atomic_ref<int32_t>(x->pending_defers).load();
    while (expected <= 1) {
        if (expected > 0)
            return running; // the output already queued reads the latest values
        if (std::atomic_ref<int32_t>(x->pending_defers).compare_exchange_weak(expected, expected + 1)) {
            if (x->defer_task)
                qelem_set(x->defer_task);
            return running;
        }
    }
    return running;
}

void param_object_remember_lines(t_param_object *x)
{
    constexpr int room = static_cast<int>(sizeof x->ahead / sizeof x->ahead[0]);
    const void *lines[room];
    int n = 0;
    if (x->value_lock)
        lines[n++] = x->value_lock;
    if (x->owner)
        n += nox_registry_internal::notify_lines(x->owner, lines + n, room - n);
    n += nox_registry_internal::notify_lines(&x->ob, lines + n, room - n);
    for (int i = 0; i < room; i++)
        std::atomic_ref<const void *>(x->ahead[i]).store(i < n ? lines[i] : nullptr, std::memory_order_relaxed);
}

void param_object_tick_finish(t_param_object *x, double now)
{
    critical_enter(x->value_lock);
    double v = x->parameter_automation_value, m = x->parameter_modulation_value;
    critical_exit(x->value_lock);
    finish_with(x, now, v, m);
}

namespace {

void finish_with(t_param_object *x, double now, double v, double m)
{
    std::atomic_ref<double>(x->last_output_time).store(now, std::memory_order_relaxed);
    double a = x->parameter_lmin, b = x->parameter_lmax;
    double out = v;
    switch (x->parameter_modmode) {
    case PARAM_MOD_UNIPOLAR:
        out = v * (0.5 * m + 0.5) + a * (0.5 - 0.5 * m);
        break;
    case PARAM_MOD_BIPOLAR: {
        double d = v <= (a + b) / 2. ? v - a : b - v;
        out = clip(v + d * m, a, b);
        break;
    }
    case PARAM_MOD_ADDITIVE:
        out = clip(v + (b - a) / 2. * m, a, b);
        break;
    case PARAM_MOD_ABSOLUTE:
        out = clip(v + m, a, b);
        break;
    default:
        break;
    }
    atomic_add(x->setting_count, 1);
    param_object_parameter_setlval(x, out);
    atomic_add(x->setting_count, -1);
    std::atomic_ref<char>(x->moved).store(0);
}

} // namespace

double param_object_ramp_start(t_param_object *x, bool automation, double v, double time, double ramp)
{
    critical_enter(x->value_lock);
    double current = automation ? x->parameter_automation_value : x->parameter_modulation_value;
    double *fields = automation ? x->automation_ramp : x->modulation_ramp;
    double d = v - current;
    if (d != 0. && ramp != 0.)
        d /= ramp;
    fields[0] = d;
    fields[1] = time;
    fields[2] = ramp;
    critical_exit(x->value_lock);
    return d;
}

bool param_object_ramps_running(t_param_object *x)
{
    critical_enter(x->value_lock);
    bool running = x->automation_ramp[0] != 0. || x->modulation_ramp[0] != 0.;
    critical_exit(x->value_lock);
    return running;
}

double param_object_automation_value(t_param_object *x)
{
    critical_enter(x->value_lock);
    double v = x->parameter_automation_value;
    critical_exit(x->value_lock);
    return v;
}

double param_object_linear_value(t_param_object *x)
{
    critical_enter(x->value_lock);
    double v = x->parameter_lval;
    critical_exit(x->value_lock);
    return v;
}

void param_object_apply_automation_value(t_param_object *x, double linear)
{
    critical_enter(x->value_lock);
    x->parameter_automation_value = linear;
    x->automation_ramp[0] = 0.;
    critical_exit(x->value_lock);
    atomic_add(x->setting_count, 1);
    param_object_parameter_setlval(x, linear);
    atomic_add(x->setting_count, -1);
    remember_lines_now_and_then(x);
}

void param_object_defer_task(void *p)
{
    auto *x = static_cast<t_param_object *>(p);
    double now = 0.;
    record_time(x, &now);
    param_object_tick_finish(x, now);
    int32_t expected = std::atomic_ref<int32_t>(x->pending_defers).load();
    while (expected > 0 && !std::atomic_ref<int32_t>(x->pending_defers).compare_exchange_weak(expected, expected - 1)) {
    }
}

void param_object_speedlim_tick(void *p)
{
    auto *x = static_cast<t_param_object *>(p);
    if (x->parameter_defer) {
        if (x->defer_task)
            qelem_set(x->defer_task);
    } else {
        param_object_defer_task(x);
    }
}

// ---- stored value ------------------------------------------------------------------------------------

void param_object_parameter_setblobval(t_param_object *x, long count, t_atom *atoms)
{
    if (!param_object_is_stored(x))
        return;
    if (!x->stored_value)
        x->stored_value = atomarray_new(0, nullptr);
    if (!x->stored_value || count <= 0 || !atoms)
        return;
    atomarray_clear(x->stored_value);
    for (long i = 0; i < count; i++) {
        t_atom fixed;
        parameter_atom_fix_objects(atoms + i, &fixed, 0);
        atomarray_appendatom(x->stored_value, &fixed);
    }
}

void param_object_owner_modified(t_param_object *x)
{
    if (!x->owner)
        return;
    if (param_object_is_stored(x)) {
        long n = 0;
        t_atom *atoms = nullptr;
        if (object_getvalueof(x->owner, &n, &atoms) == NOX_ERR_NONE && atoms) {
            param_object_parameter_setblobval(x, n, atoms);
            sysmem_freeptr(atoms);
        }
        x->stored_value_changed = 1;
    }
    object_attr_touch(x, S("parameter_lval"));
    object_attr_touch(x, S("parameter_mval"));
    x->stored_value_changed = 0;
}

// ---- automation value ----------------------------------------------------------------------------

namespace {

bool hub_restoring(t_param_hub *hub) { return param_hub_restoring(hub); }

// A loaded record is attached to its top-level patcher: the hub and the host's device are
// found there directly (the value path runs for every value, the walk up from the owner is
// saved); before the load step they are found from the owner.
t_param_hub *hub_of(t_param_object *x)
{
    if (x->loaded && x->attached_patcher) {
        t_object *hub = nullptr;
        object_obex_lookup(x->attached_patcher, S("_parameter_hub"), &hub);
        return reinterpret_cast<t_param_hub *>(hub);
    }
    return static_cast<t_param_hub *>(object_parameter_get_hub(x->owner));
}

t_object *device_of(t_param_object *x)
{
    t_object *device = nullptr;
    if (x->loaded && x->attached_patcher)
        object_obex_lookup(x->attached_patcher, S("##plugdevice##"), &device);
    else
        object_parameter_getplugdevice(x->owner, &device);
    return device;
}

} // namespace

namespace {

void set_automation_value(t_param_object *x, t_param_hub *hub, double linear)
{
    if (!x->owner || !hub)
        return;
    if (hub_restoring(hub) && !x->restored && x->parameter_invisible != PARAM_VISIBLE_HIDDEN)
        return;
    linear = param_object_clip_and_step(x, linear);
    double now = 0.;
    record_time(x, &now);
    long force = 0;
    if (x->parameter_index < 0) {
        critical_enter(x->value_lock);
        x->parameter_automation_value = linear;
        x->automation_ramp[0] = 0.;
        x->automation_ramp[2] = 0.;
        critical_exit(x->value_lock);
        force = 1;
    } else {
        param_hub_set_automation_value(hub, x->parameter_index, linear, now, 0., 0.);
    }
    param_object_tick(x, force, now);
    param_hub_create_param_automation(hub, x);
}

} // namespace

void param_object_set_automation_value(t_param_object *x, double linear)
{
    if (x->owner)
        set_automation_value(x, hub_of(x), linear);
}

// ---- the owner's value attribute -------------------------------------------------------------------

namespace {

bool numeric(const t_param_object *x) { return x->parameter_type <= PARAM_TYPE_ENUM; }

// The owner's own value, as its getvalueof (or getvalueof_ext) answers it; the caller frees it.
struct OwnerValue {
    long ac = 0;
    t_atom *av = nullptr;
    OwnerValue(t_object *owner, t_param_object *x) { object_getvalueof_ext(owner, &ac, &av, x); }
    ~OwnerValue()
    {
        if (av)
            sysmem_freeptr(av);
    }
    OwnerValue(const OwnerValue &) = delete;
    OwnerValue &operator=(const OwnerValue &) = delete;
};

} // namespace

namespace {

// The owner's record. While the record writes the owner's value it is the subject of the
// thread's innermost setting state, which answers without a look-up.
t_param_object *record_for(t_object *owner)
{
    t_eventcontext *c = eventcontext_get();
    if (c && c->ec_class == EVENTCONTEXT_CLASS_OTHER && c->ec_variant > PARAM_SETTING_BASE &&
        c->ec_variant <= PARAM_SETTING_BASE + 3 && c->ec_object && static_cast<t_param_object *>(c->ec_object)->owner == owner)
        return static_cast<t_param_object *>(c->ec_object);
    return param_record_of(owner);
}

} // namespace

t_noxerr object_valueof_set(t_object *owner, void *, long ac, t_atom *av)
{
    if (ac <= 0 || !av)
        return NOX_ERR_NONE;
    t_param_object *x = record_for(owner);
    if (!x)
        return NOX_ERR_NONE;
    long state = param_get_setting_state(x);
    if (state == 3)
        return NOX_ERR_NONE;
    if (numeric(x)) {
        double v = atom_getfloat(av);
        if (state == 2) {
            x->last_real_value = v;
            if (!x->quiet_set) {
                t_atom a;
                atom_setfloat(&a, v);
                t_eventcontext echo;
                open_setting_state(echo, x, 3);
                object_setvalueof_ext(owner, 1, &a, x);
                close_stack_state(echo);
            }
            param_end_setting_state(x); // the state 2 the linear value setter began
            param_object_parameter_setblobval(x, ac, av);
        } else if (state == 0) {
            t_eventcontext from_owner;
            open_setting_state(from_owner, x, 1);
            param_object_set_automation_value(x, param_object_real2linear(x, v));
            close_stack_state(from_owner);
            param_object_parameter_setblobval(x, ac, av);
        }
        return NOX_ERR_NONE;
    }
    if (!x->loaded)
        return NOX_ERR_NONE;
    if (x->parameter_type == PARAM_TYPE_FILE) {
        // A file reference is one symbol; any other value is refused.
        if (atom_gettype(av) != atomtype_sym)
            return NOX_ERR_GENERIC;
        ac = 1;
    }
    param_object_parameter_setblobval(x, ac, av);
    t_noxerr result = NOX_ERR_NONE;
    if (!x->quiet_set)
        result = object_setvalueof_ext(owner, ac, av, x);
    object_notify(x, _sym_attr_modified, x->value_attribute);
    return result;
}

namespace {

t_noxerr valueof_get(t_param_object *x, t_object *owner, long *ac, t_atom **av)
{
    if (!x || !numeric(x)) {
        OwnerValue value(owner, x);
        return param_give_atoms(ac, av, value.ac, value.av);
    }
    double v = 0.;
    if (x->quiet_set) {
        v = x->last_real_value;
    } else {
        OwnerValue value(owner, x);
        if (value.ac > 0 && value.av)
            v = atom_getfloat(value.av);
    }
    if (x->parameter_type != PARAM_TYPE_FLOAT)
        v = std::floor(v);
    t_atom a;
    atom_setfloat(&a, v);
    return param_give_atoms(ac, av, 1, &a);
}

} // namespace

t_noxerr object_valueof_get(t_object *owner, void *, long *ac, t_atom **av) { return valueof_get(record_for(owner), owner, ac, av); }

// ---- value functions for user-interface objects -----------------------------------------------------

namespace {

// Clears the per-call flags on every way out of a value function.
struct CallFlags {
    t_param_object *x;
    CallFlags(t_param_object *r, long flag, bool quiet) : x(r)
    {
        x->stored_value_changed = flag != 0;
        if (quiet)
            x->quiet_set = 1;
    }
    ~CallFlags()
    {
        x->quiet_set = 0;
        x->stored_value_changed = 0;
    }
    CallFlags(const CallFlags &) = delete;
    CallFlags &operator=(const CallFlags &) = delete;
};

double normalised_of(t_param_object *x)
{
    double lo = bottom(x), hi = top(x);
    return empty_range(lo, hi) ? 0. : (x->parameter_lval - lo) / (hi - lo);
}

// The owner's value as its value attribute reads it (the getter fills the one atom given).
double owner_value_as_float(t_param_object *x)
{
    t_atom one;
    atom_setfloat(&one, 0.);
    long ac = 1;
    t_atom *av = &one;
    double v = 0.;
    if (valueof_get(x, x->owner, &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
        v = atom_getfloat(av);
    if (av && av != &one)
        sysmem_freeptr(av);
    return v;
}

} // namespace

namespace {

t_noxerr value_set(t_param_object *x, long kind, double *normalised, double *real, long flag)
{
    if (!x || !x->value_attribute || !x->owner || !normalised || !real)
        return NOX_ERR_NONE;
    long state = param_get_setting_state(x);
    t_param_hub *hub = hub_of(x);
    if (state == 0) {
        // The host's device is the one its hub took, once the record is loaded.
        object_parameter_stage_gesture_begin(x->loaded && hub ? hub->plug_device : device_of(x));
    }
    CallFlags flags(x, flag, kind == 3 || kind == 4);
    if (numeric(x)) {
        double r = 0.;
        switch (kind) {
        case 0:
        case 3:
            r = param_object_distance2real(x, *normalised);
            if (state == 3) {
                *real = r;
                return NOX_ERR_GENERIC;
            }
            break;
        case 1:
        case 4:
            if (state == 3) {
                *normalised = param_object_real2distance(x, *real);
                return NOX_ERR_GENERIC;
            }
            r = *real;
            break;
        case 2:
            *real = owner_value_as_float(x);
            *normalised = normalised_of(x);
            return NOX_ERR_NONE;
        default:
            return NOX_ERR_NONE;
        }
        set_automation_value(x, hub, param_object_real2linear(x, r));
        *real = owner_value_as_float(x);
        *normalised = normalised_of(x);
        return NOX_ERR_NONE;
    }
    switch (kind) {
    case 1:
    case 4:
        if (state == 3) {
            *normalised = 0.;
        } else {
            t_atom a;
            atom_setfloat(&a, *real);
            object_attr_setvalueof(x->owner, S("valueof"), 1, &a);
        }
        return NOX_ERR_NONE;
    case 2:
        *real = owner_value_as_float(x);
        *normalised = 0.;
        return NOX_ERR_NONE;
    case 0:
    case 3:
        return NOX_ERR_GENERIC;
    default:
        return NOX_ERR_NONE;
    }
}

} // namespace

t_noxerr object_parameter_value_set(t_object *owner, long kind, double *normalised, double *real, long flag)
{
    return value_set(param_record_through_valueof(owner), kind, normalised, real, flag);
}

t_noxerr object_parameter_value_get(t_object *owner, long kind, long mode, double *out)
{
    if (!out)
        return NOX_ERR_NONE;
    t_param_object *x = param_record_through_valueof(owner);
    if (!x) {
        *out = 0.;
        return NOX_ERR_NONE;
    }
    if (kind == 2)
        return NOX_ERR_NONE; // what this kind reports is not settled: the output is left alone
    double v = kind == 1 ? x->parameter_automation_value : x->parameter_lval;
    if (mode == 0) {
        double lo = bottom(x), hi = top(x);
        v = empty_range(lo, hi) ? 0. : (v - lo) / (hi - lo);
    } else if (mode == 2) {
        v = param_object_linear2real(x, v);
    }
    *out = v;
    return NOX_ERR_NONE;
}

t_noxerr object_parameter_value_getvalueof(t_object *owner, long *count, t_atom **atoms)
{
    if (!count || !atoms)
        return NOX_ERR_GENERIC;
    if (!object_attr_get(owner, S("valueof"))) {
        *count = 0;
        *atoms = nullptr;
        return NOX_ERR_NONE;
    }
    return object_attr_getvalueof(owner, S("valueof"), count, atoms);
}

namespace {

t_noxerr set_step(t_param_object *x, long count, t_atom *atoms, long flag, bool quiet)
{
    CallFlags flags(x, flag, false);
    if (count > 0 && atoms && numeric(x)) {
        double real = atom_getfloat(atoms), normalised = 0.;
        return value_set(x, quiet ? 4 : 1, &normalised, &real, flag);
    }
    return object_attr_setvalueof(x->owner, S("valueof"), count, atoms);
}

t_noxerr setvalueof(t_object *owner, long count, t_atom *atoms, long flag, bool quiet)
{
    t_param_object *x = param_record_through_valueof(owner);
    if (!x || !x->value_attribute || !x->owner)
        return NOX_ERR_NONE;
    if (!quiet)
        return set_step(x, count, atoms, flag, false);
    x->quiet_set = 1;
    t_noxerr e = set_step(x, count, atoms, flag, true);
    x->quiet_set = 0;
    return e;
}

t_noxerr value_changed(t_object *owner, long flag, bool quiet)
{
    t_param_object *x = param_record_through_valueof(owner);
    if (!x || !x->value_attribute || !x->owner)
        return NOX_ERR_NONE;
    if (x->parameter_type > PARAM_TYPE_BLOB) {
        x->stored_value_changed = flag != 0;
        object_notify(x, _sym_attr_modified, x->value_attribute);
        x->stored_value_changed = 0;
        return NOX_ERR_NONE;
    }
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x->owner, S("valueof"), &ac, &av);
    if (ac <= 0 || !av) {
        if (av)
            sysmem_freeptr(av);
        return NOX_ERR_NONE;
    }
    if (x->loaded) {
        t_object *device = device_of(x);
        if (device && !object_parameter_is_in_endrestorepreset(device))
            object_parameter_stage_gesture_begin(device);
    }
    if (quiet)
        setvalueof(x->owner, ac, av, flag, true);
    else
        set_step(x, ac, av, flag, false);
    sysmem_freeptr(av);
    return NOX_ERR_NONE;
}

} // namespace

t_noxerr object_parameter_value_setvalueof(t_object *owner, long count, t_atom *atoms, long flag)
{
    return setvalueof(owner, count, atoms, flag, false);
}

t_noxerr object_parameter_value_setvalueof_nonotify(t_object *owner, long count, t_atom *atoms, long flag)
{
    return setvalueof(owner, count, atoms, flag, true);
}

t_noxerr object_parameter_value_changed(t_object *owner, long flag) { return value_changed(owner, flag, false); }

t_noxerr object_parameter_value_changed_nonotify(t_object *owner, long flag) { return value_changed(owner, flag, true); }

t_atom_long object_parameter_is_in_endrestorepreset(t_object *device)
{
    for (t_eventcontext *c = eventcontext_get(); c; c = c->ec_previous)
        if (c->ec_class == EVENTCONTEXT_CLASS_OTHER && c->ec_variant == PARAM_CONTEXT_ENDRESTOREPRESET &&
            c->ec_object == device)
            return 1;
    return 0;
}
