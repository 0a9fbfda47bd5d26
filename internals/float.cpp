// float: stores a float; an old-style class set up on its first instance, made through the
// creator entries "f" and "float".
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "internals/internals.h"
#include "internals/numbers.h"

namespace {

using nox_kernel_internal::as_method;

struct t_float {
    t_object f_ob;
    double f_value;
};

// The class handle: null until the first instance installs the class.
t_messlist *s_float_messlist = nullptr;

void float_bang(t_float *x)
{
    outlet_float(x->f_ob.o_outlet, x->f_value);
}

void float_float(t_float *x, double f)
{
    x->f_value = f;
    outlet_float(x->f_ob.o_outlet, f);
}

void float_int(t_float *x, t_atom_long v)
{
    float_float(x, static_cast<double>(v));
}

void float_in1(t_float *x, double f)
{
    x->f_value = f;
}

// A float second argument replaces the value unchanged, an integer one through single precision;
// the value goes as the message "float" to the object bound to the first argument.
void float_send(t_float *x, t_symbol *, long argc, t_atom *argv)
{
    t_object *to = internals_sendtarget(&x->f_ob, argc, argv);
    if (!to)
        return;
    if (argc > 1 && argv[1].type == atomtype_float)
        x->f_value = argv[1].value.w_float;
    else if (argc > 1 && argv[1].type == atomtype_long)
        x->f_value = static_cast<double>(static_cast<float>(argv[1].value.w_long));
    t_atom a;
    atom_setfloat(&a, x->f_value);
    typedmess(to, gensym("float"), 1, &a);
}

void float_setup(void *)
{
    c_new("float", nullptr, sizeof(t_float), 0, 0);
    c_addmess(as_method(float_bang), gensym("bang"), 0);
    c_addmess(as_method(float_int), gensym("int"), atomtype_long, 0);
    c_addmess(as_method(float_float), gensym("float"), atomtype_float, 0);
    c_addmess(as_method(float_in1), gensym("in1"), atomtype_float, 0);
    c_addmess(as_method(float_send), gensym("send"), atomtype_gimme, 0);
    c_addmess(as_method(float_in1), gensym("set"), atomtype_float, 0);
    c_addmess(as_method(number_assist), gensym("assist"), atomtype_private, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), atomtype_private, 0);
}

} // namespace

void *float_new(double value)
{
    auto *x = static_cast<t_float *>(obj_new(&s_float_messlist, as_method(float_setup)));
    if (!x)
        return nullptr;
    x->f_value = value;
    outlet_new(x, "float");
    inlet4(x, x, "float", "in1");
    return x;
}
