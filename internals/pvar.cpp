// pvar: stands in for the box of its patcher that has its scripting name. Messages to the pvar go
// to that box's object; the object's first outlets are connected to the pvar's outlets.
//
// The pvar is told when the connected object is freed (it attaches to it as a client of the
// object registry), so it never reads a freed object to learn whether it is still there.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "internals/buses.h"
#include "internals/internals.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

using nox_kernel_internal::as_method;

struct t_pvar {
    t_object p_ob;
    t_symbol *p_name;            // the scripting name; the empty symbol when none
    t_outlet **p_connections;    // the named object's outlet i while connected, else null
    t_object *p_connected;       // the object connected, or null
    t_atom_long p_count;         // outlets forwarded
    t_atom_long p_made;          // outlets made (the size of both arrays)
    void **p_outlets;            // the pvar's own outlets, left to right
    char p_pending;              // named, but the object was not found when made
    t_object *p_patcher;         // the patcher the pvar was made in
};

// Outlets forwarded: more than any object of a real patcher has.
constexpr t_atom_long kMaxOutlets = 256;

t_noxclass *s_pvar_class = nullptr;

t_object *pvar_lookup(t_pvar *x)
{
    if (!x->p_name || !x->p_name->name[0] || !x->p_patcher)
        return nullptr;
    void *box = object_method(x->p_patcher, gensym("getnamedbox"), x->p_name);
    return box ? jbox_get_object(box) : nullptr;
}

// Forgets the connected object; `rewire` removes the cords too (not when the object's outlets
// are going away with it).
void forget(t_pvar *x, bool rewire, bool detach)
{
    t_object *was = x->p_connected;
    x->p_connected = nullptr;
    for (t_atom_long i = 0; i < x->p_made; ++i) {
        if (x->p_connections[i] && rewire)
            outlet_rm(x->p_connections[i], x->p_outlets[i]);
        x->p_connections[i] = nullptr;
    }
    if (was && detach)
        object_detach_byptr(x, was);
}

void pvar_disconnect(t_pvar *x)
{
    if (g_nox_debug)
        post("disconnect %s", x->p_name->name);
    forget(x, true, true);
}

void pvar_connect(t_pvar *x, t_object *o)
{
    if (g_nox_debug)
        post("pvar_connect %s", x->p_name->name);
    if (x->p_connected)
        pvar_disconnect(x);
    x->p_connected = o;
    object_attach_byptr_register(x, o, gensym("nobox"));
    for (t_atom_long i = 0; i < x->p_count && i < x->p_made; ++i) {
        t_outlet *out = outlet_nth(o, i);
        if (!out)
            break;
        x->p_connections[i] = out;
        outlet_add(out, x->p_outlets[i]);
    }
    x->p_pending = 0;
}

void forward(t_pvar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (t_object *o = pvar_lookup(x))
        typedmess(o, s, static_cast<short>(argc), argv);
}

void pvar_int(t_pvar *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    forward(x, gensym("int"), 1, &a);
}

void pvar_float(t_pvar *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    forward(x, gensym("float"), 1, &a);
}

void pvar_bang(t_pvar *x, t_symbol *, long, t_atom *)
{
    forward(x, gensym("bang"), 0, nullptr);
}

void pvar_list(t_pvar *x, t_symbol *, long argc, t_atom *argv)
{
    forward(x, gensym("list"), argc, argv);
}

void pvar_anything(t_pvar *x, t_symbol *s, long argc, t_atom *argv)
{
    forward(x, s, argc, argv);
}

void pvar_loadbang(t_pvar *x)
{
    if (g_nox_debug)
        post("pvar_loadbang %s", x->p_name->name);
    if (!x->p_pending)
        return;
    if (t_object *o = pvar_lookup(x))
        pvar_connect(x, o);
}

void pvar_setname(t_pvar *x, t_symbol *s)
{
    if (!s)
        s = gensym("");
    if (s == x->p_name)
        return;
    if (x->p_connected)
        pvar_disconnect(x);
    x->p_name = s;
    if (t_object *o = pvar_lookup(x))
        pvar_connect(x, o);
}

// The registry's notification: the connected object is being freed; its outlets go with it.
void pvar_notify(t_pvar *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg == gensym("free") && sender && sender == x->p_connected)
        forget(x, false, false);
}

void pvar_assist(t_pvar *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    const char *state = pvar_lookup(x) ? "Connected" : "Disconnected";
    if (kind == 1) {
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Messages for Object %s (%s)", x->p_name->name, state);
        return;
    }
    const bool inuse = index >= 0 && index < x->p_made && x->p_connections[index];
    snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Object %s (%s) output %ld (%s)", x->p_name->name, state, index + 1,
                  inuse ? "In Use" : "Not In Use");
}

void *pvar_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_pvar *>(object_alloc(s_pvar_class));
    if (!x)
        return nullptr;
    x->p_name = gensym("");
    x->p_count = 1;
    t_object *patcher = gensym("#P")->thing;
    x->p_patcher = nox_object_isvalid(patcher) ? patcher : nullptr;
    if (x->p_patcher)
        object_method(x->p_patcher, gensym("addpvar"), x);

    if (argc > 0 && argv) {
        if (argv[0].type == atomtype_long) {
            x->p_count = argv[0].value.w_long;
        } else if (argv[0].type == atomtype_sym) {
            x->p_name = argv[0].value.w_sym;
            if (argc > 1 && argv[1].type == atomtype_long)
                x->p_count = argv[1].value.w_long;
        }
    }
    if (x->p_count < 0) {
        error("pvar: bad outlet count argument");
        x->p_count = 0;
    }
    x->p_count = internals_capcount(&x->p_ob, "outlet count", x->p_count, kMaxOutlets);
    if (x->p_count > 0) {
        const auto n = static_cast<t_ptr_size>(x->p_count);
        x->p_connections = static_cast<t_outlet **>(sysmem_newptrclear(n * sizeof(t_outlet *)));
        x->p_outlets = static_cast<void **>(sysmem_newptrclear(n * sizeof(void *)));
        if (!x->p_connections || !x->p_outlets) {
            object_free(x);
            return nullptr;
        }
        x->p_made = x->p_count;
        // Each new outlet goes to the left of those made before.
        for (t_atom_long i = x->p_count - 1; i >= 0; --i)
            x->p_outlets[i] = outlet_new(x, nullptr);
    }
    if (x->p_name->name[0]) {
        if (t_object *o = pvar_lookup(x))
            pvar_connect(x, o);
        else
            x->p_pending = 1;
    }
    return x;
}

void pvar_free(t_pvar *x)
{
    if (x->p_connected)
        pvar_disconnect(x);
    sysmem_freeptr(x->p_connections);
    sysmem_freeptr(x->p_outlets);
    x->p_connections = nullptr;
    x->p_outlets = nullptr;
    x->p_made = 0;
    if (x->p_patcher)
        object_method(x->p_patcher, gensym("deletepvar"), x);
}

t_pvar *as_pvar(t_object *x)
{
    return x && s_pvar_class && object_class(x) == s_pvar_class ? reinterpret_cast<t_pvar *>(x) : nullptr;
}

} // namespace

void pvar_connectsym(t_object *o, t_symbol *name)
{
    t_pvar *x = as_pvar(o);
    if (!x || name != x->p_name)
        return;
    if (t_object *target = pvar_lookup(x))
        pvar_connect(x, target);
}

void pvar_disconnectsym(t_object *o, t_symbol *name)
{
    t_pvar *x = as_pvar(o);
    if (x && name == x->p_name)
        pvar_disconnect(x);
}

void pvar_clearconnectsym(t_object *o, t_symbol *name)
{
    t_pvar *x = as_pvar(o);
    if (!x || name != x->p_name)
        return;
    if (g_nox_debug)
        post("clearconnect %s", x->p_name->name);
    forget(x, false, true);
}

void pvar_settabsize(t_object *o, t_atom_long n)
{
    t_pvar *x = as_pvar(o);
    if (!x)
        return;
    if (n < 0) {
        error("pvar: bad outlet count argument");
        n = 0;
    }
    x->p_count = n < x->p_made ? n : x->p_made;
}

void pvar_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("pvar", as_method(pvar_new), as_method(pvar_free), sizeof(t_pvar), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(pvar_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(pvar_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(pvar_bang), "bang", atomtype_gimme, 0);
        class_addmethod(c, as_method(pvar_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(pvar_anything), "preset", atomtype_gimme, 0);
        class_addmethod(c, as_method(pvar_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(pvar_loadbang), "loadbang", 0);
        class_addmethod(c, as_method(pvar_setname), "setname", atomtype_defsym, 0);
        class_addmethod(c, as_method(pvar_notify), "notify", atomtype_private, 0);
        class_addmethod(c, as_method(pvar_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_pvar_class = c;
        // The patcher tells its pvars when boxes get or lose scripting names.
        t_jpatcher_pvarhooks hooks = {pvar_connectsym, pvar_disconnectsym};
        jpatcher_setpvarhooks(&hooks);
    });
}
