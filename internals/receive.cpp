// receive: its outlet is connected to the named bus of its name and sends what any send of the
// name sends. Made without a name it waits for "set"; with a name it has no inlet.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/defer.h"
#include "core/sched/scheduler.h"
#include "internals/buses.h"

namespace {

using nox_kernel_internal::as_method;

struct t_receive {
    t_object r_ob;
    t_through *r_bus;       // null while unassigned
    t_scheduler *r_sched;   // recorded when made with a name; null otherwise (the bus's main outlet)
    char r_unassigned;
    void *r_outlet;
};

t_noxclass *s_receive_class = nullptr;

t_symbol *current_name(const t_receive *x)
{
    return x->r_bus ? x->r_bus->t_name : nullptr;
}

void disconnect(t_receive *x)
{
    if (!x->r_bus)
        return;
    through_rm(x->r_bus, x->r_sched, x->r_outlet);
    through_detach(x->r_bus);
    x->r_bus = nullptr;
}

// Runs on the main thread: moves the receive to the bus of `name`, or leaves it unassigned for
// the empty name. A name that cannot be a bus keeps the receive where it is.
void receive_doset(t_receive *x, t_symbol *name, short, t_atom *)
{
    if (!name)
        name = gensym("");
    if (name == current_name(x))
        return;
    if (!name->name[0]) {
        disconnect(x);
        x->r_unassigned = 1;
        return;
    }
    t_through *bus = through_new(name);
    if (!bus)
        return;
    disconnect(x);
    x->r_bus = bus;
    x->r_unassigned = 0;
    through_add(bus, x->r_sched, x->r_outlet);
}

void receive_set(t_receive *x, t_symbol *name)
{
    defer(x, as_method(receive_doset), name ? name : gensym(""), 0, nullptr);
}

void receive_dblclick(t_receive *) {}

void receive_assist(t_receive *x, void *, long kind, long, char *text)
{
    if (!text)
        return;
    t_symbol *name = current_name(x);
    if (kind == 1)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "set Changes Receive Source (currently %s)",
                      name ? name->name : "not assigned");
    else
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Message Received from send %s", name ? name->name : "");
}

void *receive_new(t_symbol *name)
{
    const bool named = name && name->name[0];
    // The box reads the inlet count from the class as it is made: set it for this object.
    s_receive_class->noinlet = named ? 1 : 0;
    auto *x = static_cast<t_receive *>(object_alloc(s_receive_class));
    if (!x)
        return nullptr;
    x->r_unassigned = 1;
    if (named) {
        x->r_bus = through_new(name);
        if (!x->r_bus) {
            object_free(x);
            return nullptr;
        }
        x->r_unassigned = 0;
    }
    x->r_outlet = outlet_new(x, nullptr);
    if (named) {
        x->r_sched = buses_creationscheduler(&x->r_ob);
        through_add(x->r_bus, x->r_sched, x->r_outlet);
    }
    return x;
}

void receive_free(t_receive *x)
{
    if (x->r_outlet)
        disconnect(x);
    else if (x->r_bus) {
        through_detach(x->r_bus);
        x->r_bus = nullptr;
    }
}

} // namespace

void receive_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        through_initclass();
        t_noxclass *c = class_new("receive", as_method(receive_new), as_method(receive_free), sizeof(t_receive),
                                  nullptr, atomtype_defsym, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(receive_set), "set", atomtype_defsym, 0);
        class_addmethod(c, as_method(receive_dblclick), "dblclick", atomtype_private, 0);
        class_addmethod(c, as_method(receive_assist), "assist", atomtype_private, 0);
        buses_label_dblclick(c);
        class_register(gensym("box"), c);
        class_alias(c, gensym("r"));
        s_receive_class = c;
    });
}
