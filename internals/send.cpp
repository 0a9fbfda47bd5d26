// send: passes every message to the named bus of its name, where each receive of the name gets
// it. When the patcher belongs to a hosted device (an object under "##plugdevice##" in the
// patcher's obex), the device is told of each message sent ("handlesend").
#include <mutex>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/scheduler.h"
#include "core/shell/post.h"
#include "internals/buses.h"

namespace {

using nox_kernel_internal::as_method;

struct t_send {
    t_object s_ob;
    t_through *s_bus;
    t_scheduler *s_sched;  // the scheduler of the sender's patcher
    t_object *s_device;    // the hosting device, or null
};

t_noxclass *s_send_class = nullptr;

// The patcher of an object being made: its own obex "#P" once the box has stored it, else the
// patcher bound to "#P" while it builds its boxes.
t_object *creation_patcher(t_object *x)
{
    t_object *p = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &p) == NOX_ERR_NONE && nox_object_isvalid(p))
        return p;
    p = gensym("#P")->thing;
    return nox_object_isvalid(p) ? p : nullptr;
}

void send_message(t_send *x, t_symbol *sel, long argc, t_atom *argv)
{
    through_scheduler_sendit(x->s_bus, x->s_sched, x->s_device, 0, sel, argc, argv);
}

void send_bang(t_send *x)
{
    send_message(x, gensym("bang"), 0, nullptr);
}

void send_int(t_send *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    send_message(x, gensym("int"), 1, &a);
}

void send_float(t_send *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    send_message(x, gensym("float"), 1, &a);
}

void send_list(t_send *x, t_symbol *, long argc, t_atom *argv)
{
    send_message(x, gensym("list"), argc, argv);
}

void send_anything(t_send *x, t_symbol *s, long argc, t_atom *argv)
{
    send_message(x, s, argc, argv);
}

// Rewrites each record collected in `from` (object, class name, message, separator) into a
// message to this send and inserts it into `into`: restoring the preset then sends each message
// to the send, which passes it to its receivers. A record keeps all its atoms, however long.
void send_substitute(t_send *x, t_binbuf *from, t_binbuf *into)
{
    std::vector<t_atom> record;
    auto flush = [&] {
        if (record.size() >= 2) {
            atom_setobj(&record[0], x);
            atom_setsym(&record[1], gensym("send"));
            binbuf_insert(into, nullptr, static_cast<long>(record.size()), record.data());
        }
        record.clear();
    };
    long ti = 0, vi = 0;
    t_atom a;
    while (binbuf_getatom(from, &ti, &vi, &a) == 0) {
        if (a.type == atomtype_semicolon)
            flush();
        else
            record.push_back(a);
    }
    flush();
}

// Collects the presets of the objects behind the receivers on this scheduler into a buffer of
// their own, then stores them in the preset being collected as messages to this send.
void send_preset(t_send *x)
{
    t_symbol *ps = gensym("_preset");
    t_object *previous = ps->thing;
    t_binbuf *collected = binbuf_new();
    if (!collected)
        return;
    ps->thing = reinterpret_cast<t_object *>(collected);
    through_scheduler_sendit(x->s_bus, x->s_sched, nullptr, THROUGH_FLAG_NOQUEUE, gensym("preset"), 0, nullptr);
    ps->thing = previous;
    if (previous)
        send_substitute(x, collected, reinterpret_cast<t_binbuf *>(previous));
    object_free(collected);
}

void send_dblclick(t_send *) {}

void send_assist(t_send *x, void *, long kind, long, char *text)
{
    if (text && kind == 1)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Message to Send to receive %s",
                      x->s_bus && x->s_bus->t_name ? x->s_bus->t_name->name : "");
}

// Every connection to a send is accepted.
long send_checkin(t_send *)
{
    return 0;
}

void *send_new(t_symbol *name)
{
    auto *x = static_cast<t_send *>(object_alloc(s_send_class));
    if (!x)
        return nullptr;
    if (t_object *patcher = creation_patcher(&x->s_ob)) {
        t_object *device = nullptr;
        if (object_obex_lookup(patcher, gensym("##plugdevice##"), &device) == NOX_ERR_NONE &&
            nox_object_isvalid(device))
            x->s_device = device;
    }
    x->s_sched = buses_creationscheduler(&x->s_ob);
    x->s_bus = through_new(name);
    if (!x->s_bus) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void send_free(t_send *x)
{
    through_detach(x->s_bus);
    x->s_bus = nullptr;
}

} // namespace

void buses_label_dblclick(t_noxclass *c)
{
    if (t_object *mo = class_getmethod_object(c, gensym("dblclick"))) {
        t_atom a;
        atom_setsym(&a, gensym("Show Others"));
        object_addattr_atoms(mo, "label", gensym("symbol"), 0, 1, &a);
    }
}

t_scheduler *buses_creationscheduler(t_object *x)
{
    t_object *p = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &p) == NOX_ERR_NONE && nox_object_isvalid(p))
        return scheduler_fromobject(x);
    if (t_object *building = creation_patcher(x))
        return scheduler_fromobject(building);
    return scheduler_fromobject(x);
}

void send_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        through_initclass();
        t_noxclass *c = class_new("send", as_method(send_new), as_method(send_free), sizeof(t_send), nullptr,
                                  atomtype_sym, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(send_bang), "bang", 0);
        class_addmethod(c, as_method(send_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(send_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(send_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(send_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(send_preset), "preset", 0);
        class_addmethod(c, as_method(send_dblclick), "dblclick", atomtype_private, 0);
        class_addmethod(c, as_method(send_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(send_checkin), "checkin", atomtype_private, 0);
        buses_label_dblclick(c);
        class_register(gensym("box"), c);
        class_alias(c, gensym("s"));
        s_send_class = c;
    });
}
