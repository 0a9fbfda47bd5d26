// int: stores an integer; the left inlet stores and sends, the right inlet stores.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/numbers.h"

namespace {

using nox_kernel_internal::as_method;

struct t_int {
    t_object i_ob;
    t_atom_long i_value;
};

t_noxclass *s_int_class = nullptr;

void int_bang(t_int *x)
{
    // Bang resends the stored value without changing it.
    outlet_int(x->i_ob.o_outlet, x->i_value);
}

void int_int(t_int *x, t_atom_long v)
{
    x->i_value = v;
    outlet_int(x->i_ob.o_outlet, v);
}

void int_float(t_int *x, double f)
{
    // A float is converted by nox_double_to_long, then stored and sent as an int.
    int_int(x, nox_double_to_long(f));
}

// Both the right inlet ("in1", from intin in int_new) and the "set" message land here: they store
// without output.
void int_in1(t_int *x, t_atom_long v)
{
    x->i_value = v;
}

// A second argument that is an integer replaces the value first; the value goes to the `int`
// method of the object bound to the first.
void int_send(t_int *x, t_symbol *, long argc, t_atom *argv)
{
    // With no valid target, the stored value is left unchanged and nothing is sent.
    t_object *to = internals_sendtarget(&x->i_ob, argc, argv);
    if (!to)
        return;
    // Only an integer second argument replaces the value; with "send foo 2.5" the old value is
    // sent. "send foo 5" stores 5 and sends int 5 to foo.
    if (argc > 1 && argv[1].type == atomtype_long)
        x->i_value = argv[1].value.w_long;
    t_atom a;
    atom_setlong(&a, x->i_value);
    // Delivered as a plain "int" message to the bound object, not through an outlet, so no
    // connections are involved.
    typedmess(to, gensym("int"), 1, &a);
}

} // namespace

// The assistance of int and float.
void number_assist(t_object *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1 && index == 0)
        strncpy_zero(text, " bang Outputs Value, int Sets and Outputs Value", ASSIST_STRING_MAXSIZE);
    else if (kind == 1 && index == 1)
        strncpy_zero(text, " Set Value Without Output", ASSIST_STRING_MAXSIZE);
    else if (kind != 1 && index == 0)
        strncpy_zero(text, " Value", ASSIST_STRING_MAXSIZE);
}

namespace {

void *int_new(t_atom_long v)
{
    auto *x = static_cast<t_int *>(object_alloc(s_int_class));
    if (!x)
        return nullptr;
    x->i_value = v;
    // The outlet must exist before any message arrives, because int_int and int_bang send through
    // o_outlet unchecked.
    outlet_new(x, "int");
    intin(x, 1);
    return x;
}

} // namespace

void integer_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("int", as_method(int_new), nullptr, sizeof(t_int), nullptr, atomtype_deflong, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(int_bang), "bang", 0);
        class_addmethod(c, as_method(int_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(int_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(int_in1), "in1", atomtype_long, 0);
        class_addmethod(c, as_method(int_in1), "set", atomtype_long, 0);
        class_addmethod(c, as_method(int_send), "send", atomtype_gimme, 0);
        class_addmethod(c, as_method(number_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        // The alias makes "i" create the same class; it is added after the class is registered in
        // "box".
        class_alias(c, gensym("i"));
        s_int_class = c;
    });
}
