// value: every value object of a name shares one stored message, kept in the name's bus. Storing
// sends nothing; bang sends the stored message.
#include <cstring>
#include <mutex>
#include <vector>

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

// Replaces the shared message with `count` atoms: `head` (when given) then `argv`.
void store(t_value *x, const t_atom *head, long argc, const t_atom *argv)
{
    t_through *b = x->v_bus;
    if (!b)
        return;
    if (argc < 0 || !argv)
        argc = 0;
    const t_atom_long count = argc + (head ? 1 : 0);
    if (count != b->t_valuecount || !b->t_values) {
        if (through_newdata(b, count) != NOX_ERR_NONE)
            return;
    }
    t_atom *to = b->t_values;
    if (head)
        *to++ = *head;
    if (argc)
        std::memcpy(to, argv, static_cast<size_t>(argc) * sizeof(t_atom));
    b->t_valuecount = count;
}

// Sends the stored message. The atoms are copied first: what is sent may come back to a value
// of this name and store a new message, freeing the stored array under the send.
void value_bang(t_value *x)
{
    t_through *b = x->v_bus;
    if (!b || b->t_valuecount <= 0 || !b->t_values)
        return;
    const long n = static_cast<long>(b->t_valuecount);
    t_atom small[16];
    std::vector<t_atom> large;
    t_atom *av = small;
    if (n > 16) {
        large.assign(b->t_values, b->t_values + n);
        av = large.data();
    } else {
        std::memcpy(small, b->t_values, static_cast<size_t>(n) * sizeof(t_atom));
    }
    if (n == 1) {
        switch (av[0].type) {
        case atomtype_long: outlet_int(x->v_outlet, av[0].value.w_long); return;
        case atomtype_float: outlet_float(x->v_outlet, av[0].value.w_float); return;
        case atomtype_sym: outlet_anything(x->v_outlet, av[0].value.w_sym, 0, nullptr); return;
        default: outlet_list(x->v_outlet, nullptr, 1, av); return;
        }
    }
    if (av[0].type == atomtype_sym)
        outlet_anything(x->v_outlet, av[0].value.w_sym, static_cast<short>(n - 1 > 32767 ? 32767 : n - 1), av + 1);
    else
        outlet_list(x->v_outlet, nullptr, static_cast<short>(n > 32767 ? 32767 : n), av);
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
