// value: every value object of a name shares one stored message, kept in the name's bus. Storing
// sends nothing; bang sends the stored message.
#include <cstring>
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
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "internals/buses.h"

namespace {

using nox_kernel_internal::as_method;

struct t_value {
    t_object v_ob;
    t_through *v_bus;
    void *v_outlet;
};

t_noxclass *s_value_class = nullptr;

// Replaces the shared message with `head` (when given) then `argv`. The bus may be stored and
// sent on other threads at once (a value fed from a clock, another banged on the main thread): it
// is read and replaced under the bus's lock.
void store(t_value *x, const t_atom *head, long argc, const t_atom *argv)
{
    if (x->v_bus)
        through_setvalue(x->v_bus, head, argc, argv);
}

// Sends the stored message. The atoms are copied first, under the bus's lock: what is sent may
// come back to a value of this name and store a new message, and another thread may store one.
void value_bang(t_value *x)
{
    t_through *b = x->v_bus;
    if (!b)
        return;
    t_atom small[16];
    t_atom *heap = nullptr;
    const long n = through_getvalue(b, small, 16, &heap);
    if (n <= 0)
        return;
    t_atom *av = heap ? heap : small;
    if (n == 1) {
        switch (av[0].type) {
        case atomtype_long: outlet_int(x->v_outlet, av[0].value.w_long); break;
        case atomtype_float: outlet_float(x->v_outlet, av[0].value.w_float); break;
        case atomtype_sym: outlet_anything(x->v_outlet, av[0].value.w_sym, 0, nullptr); break;
        default: outlet_list(x->v_outlet, nullptr, 1, av); break;
        }
    } else if (av[0].type == atomtype_sym) {
        outlet_anything(x->v_outlet, av[0].value.w_sym, static_cast<short>(n - 1 > 32767 ? 32767 : n - 1), av + 1);
    } else {
        outlet_list(x->v_outlet, nullptr, static_cast<short>(n > 32767 ? 32767 : n), av);
    }
    if (heap)
        sysmem_freeptr(heap);
}

void value_int(t_value *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    store(x, nullptr, 1, &a);
}

void value_float(t_value *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    store(x, nullptr, 1, &a);
}

void value_symbol(t_value *x, t_symbol *s)
{
    t_atom av[2];
    atom_setsym(av, gensym("symbol"));
    atom_setsym(av + 1, s ? s : gensym(""));
    store(x, nullptr, 2, av);
}

void value_list(t_value *x, t_symbol *, long argc, t_atom *argv)
{
    store(x, nullptr, argc, argv);
}

void value_anything(t_value *x, t_symbol *s, long argc, t_atom *argv)
{
    t_atom head;
    atom_setsym(&head, s);
    store(x, &head, argc, argv);
}

void value_dblclick(t_value *) {}

void value_assist(t_value *x, void *, long kind, long, char *text)
{
    if (!text)
        return;
    if (kind == 1)
        strncpy_zero(text, "int or float Sets Value, bang Causes Output", ASSIST_STRING_MAXSIZE);
    else
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Value Shared by All value %s Objects",
                      x->v_bus && x->v_bus->t_name ? x->v_bus->t_name->name : "");
}

void *value_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || argv[0].type != atomtype_sym || !argv[0].value.w_sym) {
        object_error(gensym("#B")->thing, "value: new: missing or bad arguments");
        return nullptr;
    }
    auto *x = static_cast<t_value *>(object_alloc(s_value_class));
    if (!x)
        return nullptr;
    x->v_bus = through_new(argv[0].value.w_sym);
    if (!x->v_bus) {
        object_free(x);
        return nullptr;
    }
    x->v_outlet = outlet_new(x, nullptr);
    if (argc > 1)
        store(x, nullptr, argc - 1, argv + 1);
    return x;
}

void value_free(t_value *x)
{
    through_detach(x->v_bus);
    x->v_bus = nullptr;
}

} // namespace

t_noxclass *value_getclass(void)
{
    return s_value_class;
}

void value_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        through_initclass();
        t_noxclass *c = class_new("value", as_method(value_new), as_method(value_free), sizeof(t_value), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(value_bang), "bang", 0);
        class_addmethod(c, as_method(value_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(value_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(value_symbol), "symbol", atomtype_sym, 0);
        class_addmethod(c, as_method(value_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(value_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(value_dblclick), "dblclick", atomtype_private, 0);
        class_addmethod(c, as_method(value_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        class_alias(c, gensym("v"));
        s_value_class = c;
    });
}
