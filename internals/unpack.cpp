// unpack: splits a list into its elements, each sent through its own typed outlet, the last
// element first.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "internals/routing.h"

namespace {

using nox_kernel_internal::as_method;

struct t_unpackitem {
    t_atom u_stored; // the last atom stored for the element
    short u_kind;    // atomtype_long, atomtype_float, atomtype_sym, or another argument's type
    // The outlet is typed int or float for numeric elements and untyped otherwise.
    void *u_outlet;
};

struct t_unpack {
    t_object u_ob;
    t_atom_long u_count;
    // Holds u_count items; at least one, since unpack_new never creates an empty array.
    t_unpackitem *u_items; // owned, u_count
};

t_noxclass *s_unpack_class = nullptr;

void unpack_element(t_unpack *x, t_atom_long i, const t_atom &a)
{
    // An index outside the elements is ignored.
    if (i < 0 || i >= x->u_count)
        return;
    t_unpackitem &it = x->u_items[i];
    // The atom is stored before it is sent, so a later bang resends it.
    it.u_stored = a;
    switch (it.u_kind) {
    case atomtype_long:
        // A float is converted for an int element, and a symbol sends 0.
        outlet_int(it.u_outlet, a.type == atomtype_long    ? a.value.w_long
                                : a.type == atomtype_float ? nox_double_to_long(a.value.w_float)
                                                           : 0);
        break;
    case atomtype_float:
        outlet_float(it.u_outlet, a.type == atomtype_float  ? a.value.w_float
                                  : a.type == atomtype_long ? static_cast<double>(a.value.w_long)
                                                            : 0.0);
        break;
    // A symbol element sends only symbol atoms; a number is stored for it but not sent.
    default:
        if (a.type == atomtype_sym)
            outlet_anything(it.u_outlet, a.value.w_sym, 0, nullptr);
        break;
    }
}

void unpack_list(t_unpack *x, t_symbol *, long argc, t_atom *argv)
{
    // Extra atoms are dropped, and missing ones leave the right-hand elements unchanged. For
    // example, "unpack 0 0 0" given "1 2" sends 2 from outlet 1, then 1 from outlet 0.
    t_atom_long m = argc < x->u_count ? argc : x->u_count;
    for (t_atom_long j = m - 1; j >= 0; --j)
        unpack_element(x, j, argv[j]);
}

void unpack_anything(t_unpack *x, t_symbol *s, long argc, t_atom *argv)
{
    // A message's selector fills element 0 and its atoms shift right by one. With 3 elements, "foo
    // 1 2" sends 2, then 1, then foo.
    t_atom_long m = argc < x->u_count - 1 ? argc : x->u_count - 1;
    for (t_atom_long j = m; j >= 1; --j)
        unpack_element(x, j, argv[j - 1]);
    t_atom a;
    // Element 0 gets the selector last, keeping the right-to-left order.
    atom_setsym(&a, s);
    unpack_element(x, 0, a);
}

void unpack_int(t_unpack *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    // A single number updates only element 0.
    unpack_element(x, 0, a);
}

void unpack_float(t_unpack *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    unpack_element(x, 0, a);
}

void unpack_bang(t_unpack *x)
{
    for (t_atom_long j = x->u_count - 1; j >= 0; --j) {
        // The atom is copied out first, because unpack_element writes u_stored from its argument.
        const t_atom a = x->u_items[j].u_stored;
        unpack_element(x, j, a);
    }
}

void unpack_assist(t_unpack *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1)
        strncpy_zero(text, "List to be Unpacked", ASSIST_STRING_MAXSIZE);
    else
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Element %ld of List", index + 1);
}

void unpack_free(t_unpack *x)
{
    if (x->u_items)
        sysmem_freeptr(x->u_items);
    x->u_items = nullptr;
}

} // namespace

// "i" becomes int 0 and "f" becomes float 0.0; any other atom stays as it is.
void unpack_hackargs(t_atom *a)
{
    if (!a || a->type != atomtype_sym)
        return;
    if (a->value.w_sym == gensym("i"))
        atom_setlong(a, 0);
    else if (a->value.w_sym == gensym("f"))
        atom_setfloat(a, 0.0);
}

void *unpack_new(t_symbol *, long argc, t_atom *argv)
{
    // Without arguments, unpack behaves as if given two int zeros.
    t_atom two[2];
    atom_setlong(two, 0);
    atom_setlong(two + 1, 0);
    if (argc <= 0 || !argv) {
        argc = 2;
        argv = two;
    }
    // The class is made sure to exist even when unpack_new runs before initialization; call_once
    // makes repeated calls do nothing.
    unpack_initclass();
    auto *x = static_cast<t_unpack *>(object_alloc(s_unpack_class));
    if (!x)
        return nullptr;
    // The zeroed array holds one item for each argument.
    x->u_items = static_cast<t_unpackitem *>(sysmem_newptrclear(static_cast<t_ptr_size>(argc * sizeof(t_unpackitem))));
    if (!x->u_items) {
        object_free(x);
        return nullptr;
    }
    x->u_count = argc;
    // Each element's kind is its argument's type after unpack_hackargs. So "unpack i f foo" gives
    // an int outlet, a float outlet and an untyped outlet, with foo stored for the last one.
    for (long k = argc - 1; k >= 0; --k) {
        t_unpackitem &it = x->u_items[k];
        const t_atom &a = argv[k];
        it.u_stored = a;
        unpack_hackargs(&it.u_stored);
        it.u_kind = it.u_stored.type;
        const char *type = it.u_kind == atomtype_long ? "int" : (it.u_kind == atomtype_float ? "float" : nullptr);
        it.u_outlet = outlet_new(x, type);
    }
    return x;
}

void unpack_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Creation arguments arrive as a gimme list; the bang, list and number methods all read
        // the items built from them.
        t_noxclass *c = class_new("unpack", as_method(unpack_new), as_method(unpack_free), sizeof(t_unpack), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(unpack_bang), "bang", 0);
        class_addmethod(c, as_method(unpack_list), "list", atomtype_gimme, 0);
        class_addmethod(c, as_method(unpack_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(unpack_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(unpack_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(unpack_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_unpack_class = c;
    });
}
