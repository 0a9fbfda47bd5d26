// grab: sends a message to another object and catches what that object sends back while the
// message is delivered: the receiver's outlets borrow the connections of grab's result outlets
// for the duration of the call.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/scheduler.h"
#include "internals/gates.h"
#include "internals/internals.h"

namespace {

using nox_kernel_internal::as_method;

struct t_grab {
    t_object g_ob;
    t_symbol *g_name;      // the target's name, or null
    // Made before the result outlets and, being made first, ends up rightmost; whatever is wired
    // to it receives grab's messages.
    t_outlet *g_connect;   // the rightmost outlet, present only without a name
    t_atom_long g_count;   // result outlets
};

// Result outlets, as many as gate may have.
constexpr t_atom_long kMaxOutlets = 100;

t_noxclass *s_grab_class = nullptr;

// o_outlet is the leftmost outlet, which is the first result outlet; the receiver's outlets borrow
// connections starting from here.
t_outlet *first_result(t_grab *x)
{
    return reinterpret_cast<t_outlet *>(x->g_ob.o_outlet);
}

// Bundles one message so that deliver_behind, which outlet_call hands a single void pointer, can
// reach the grab and the atoms.
struct Delivery {
    t_grab *x;
    t_symbol *s;
    short argc;
    t_atom *argv;
};

// One receiver on a bus: the objects its outlet feeds get the message.
void deliver_behind(void *arg, void *receiver)
{
    auto *d = static_cast<Delivery *>(arg);
    // A receive connects its outlet to the bus; other receivers are objects with an outlet.
    t_outlet *out = outlet_isoutlet(receiver) ? static_cast<t_outlet *>(receiver) : outlet_nth(receiver, 0);
    if (out)
        outlet_substmess_leftmost(out, first_result(d->x), d->s, d->argc, d->argv);
}

void grab_deliver(t_grab *x, t_symbol *s, long argc, t_atom *argv)
{
    // The count must fit a short: a negative argc becomes 0, and 40000 becomes 32767, so only the
    // first 32767 atoms are passed on.
    Delivery d{x, s, static_cast<short>(argc < 0 ? 0 : argc > 32767 ? 32767 : argc), argv};
    // The connect outlet wins even after "set" has given a name, since "set" never removes the
    // outlet made in grab_new.
    if (x->g_connect) {
        outlet_substmess_leftmost(x->g_connect, first_result(x), d.s, d.argc, d.argv);
        return;
    }
    if (!x->g_name)
        return;
    // A name bound to nothing, or to a stale object, fails the validity test, and the message is
    // dropped.
    t_object *target = x->g_name->thing;
    if (!nox_object_isvalid(target))
        return;
    if (object_patcher_outletsdisabled(&x->g_ob))
        return;
    // A "through" bus is not a receiver itself: each object behind it is reached through
    // outlet_call, using the bus's peer for grab's scheduler, or the bus itself when there is no
    // peer.
    if (object_classname(target) == gensym("through")) {
        auto *bus = reinterpret_cast<t_through *>(target);
        t_through *peer = through_findpeer(bus, scheduler_fromobject(&x->g_ob));
        if (!peer)
            peer = bus;
        outlet_call(static_cast<t_outlet *>(peer->t_outlet), deliver_behind, &d);
        return;
    }
    // Any other target gets the message directly, with its outlets redirected to grab's result
    // outlets while the message runs.
    substmess(target, nullptr, first_result(x), d.s, d.argc, d.argv);
}

void grab_bang(t_grab *x)
{
    grab_deliver(x, gensym("bang"), 0, nullptr);
}

void grab_int(t_grab *x, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    // Each typed method rebuilds its selector and atoms so that grab_deliver forwards a single
    // message form.
    grab_deliver(x, gensym("int"), 1, &a);
}

void grab_float(t_grab *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    grab_deliver(x, gensym("float"), 1, &a);
}

void grab_list(t_grab *x, t_symbol *, long argc, t_atom *argv)
{
    grab_deliver(x, gensym("list"), argc, argv);
}

void grab_anything(t_grab *x, t_symbol *s, long argc, t_atom *argv)
{
    grab_deliver(x, s, argc, argv);
}

void grab_set(t_grab *x, t_symbol *name)
{
    // An empty name clears the target, with the same rule as in grab_new; a box without a connect
    // outlet then sends nothing.
    x->g_name = name && name->name[0] ? name : nullptr;
}

void grab_assist(t_grab *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1)
        strncpy_zero(text, "Message to Send to Object", ASSIST_STRING_MAXSIZE);
    else if (index >= 0 && index < x->g_count)
        strncpy_zero(text, "Result of Remote Message", ASSIST_STRING_MAXSIZE);
    else if (x->g_connect && index == x->g_count)
        strncpy_zero(text, "Connect to Object That Will Receive Message", ASSIST_STRING_MAXSIZE);
}

void *grab_new(t_atom_long count, t_symbol *name)
{
    auto *x = static_cast<t_grab *>(object_alloc(s_grab_class));
    if (!x)
        return nullptr;
    // A count of zero or less gives one result outlet, and a count above 100 is capped with an
    // error: 150 gives 100.
    x->g_count = count <= 0 ? 1 : internals_capcount(&x->g_ob, "outlet count", count, kMaxOutlets);
    x->g_name = name && name->name[0] ? name : nullptr;
    if (!x->g_name)
        x->g_connect = static_cast<t_outlet *>(outlet_new(x, nullptr));
    for (t_atom_long k = 0; k < x->g_count; ++k)
        outlet_new(x, nullptr);
    return x;
}

} // namespace

void grab_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("grab", as_method(grab_new), nullptr, sizeof(t_grab), nullptr, atomtype_deflong,
                                  atomtype_defsym, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(grab_bang), "bang", 0);
        class_addmethod(c, as_method(grab_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(grab_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(grab_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(grab_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(grab_set), "set", atomtype_sym, 0);
        class_addmethod(c, as_method(grab_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_grab_class = c;
    });
}
