// swap and fswap: send their two inputs out crossed, the left input from the right outlet, then
// the stored right input from the left outlet. An old-style class "swap" set up on its first
// instance, made through the creator's entries "swap" and "fswap".
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "internals/gates.h"

namespace {

using nox_kernel_internal::as_method;

union t_cell {
    t_atom_long l;
    double f;
};

struct t_swap {
    t_object s_ob;
    t_cell s_left;
    t_cell s_right;
    void *s_rightout;
    short s_floatleft;  // fswap: the left value is kept and sent as a float
    short s_floatright; // the right value is a float
};

t_messlist *s_swap_messlist = nullptr;

void swap_bang(t_swap *x)
{
    if (x->s_floatleft)
        outlet_float(x->s_rightout, x->s_left.f);
    else
        outlet_int(x->s_rightout, x->s_left.l);
    if (x->s_floatright)
        outlet_float(x->s_ob.o_outlet, x->s_right.f);
    else
        outlet_int(x->s_ob.o_outlet, x->s_right.l);
}

void swap_int(t_swap *x, t_atom_long v)
{
    if (x->s_floatleft)
        x->s_left.f = static_cast<double>(v);
    else
        x->s_left.l = v;
    swap_bang(x);
}

void swap_float(t_swap *x, double f)
{
    if (x->s_floatleft)
        x->s_left.f = f;
    else
        x->s_left.l = nox_double_to_long(f);
    swap_bang(x);
}

// The right value keeps the kind it was made with, whichever of the two messages sets it: the left
// outlet is declared for that kind.
void swap_in1(t_swap *x, t_atom_long v)
{
    if (x->s_floatright)
        x->s_right.f = static_cast<double>(v);
    else
        x->s_right.l = v;
}

void swap_ft1(t_swap *x, double f)
{
    if (x->s_floatright)
        x->s_right.f = f;
    else
        x->s_right.l = nox_double_to_long(f);
}

void swap_assist(t_swap *, void *, long kind, long index, char *text)
{
    static const char *const inlets[] = {" Sets Value for Right Outlet, Causes Output", " Sets Value for Left Outlet"};
    static const char *const outlets[] = {" Value From Right Inlet", " Value From Left Inlet"};
    if (!text || index < 0 || index > 1)
        return;
    strncpy_zero(text, kind == 1 ? inlets[index] : outlets[index], ASSIST_STRING_MAXSIZE);
}

void c_swap(void *)
{
    c_new("swap", nullptr, sizeof(t_swap), 0, 0);
    c_addmess(as_method(swap_bang), gensym("bang"), 0);
    c_addmess(as_method(swap_int), gensym("int"), atomtype_long, 0);
    c_addmess(as_method(swap_float), gensym("float"), atomtype_float, 0);
    c_addmess(as_method(swap_in1), gensym("in1"), atomtype_long, 0);
    c_addmess(as_method(swap_ft1), gensym("ft1"), atomtype_float, 0);
    c_addmess(as_method(swap_assist), gensym("assist"), atomtype_private, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), atomtype_private, 0);
}

void *xswap_new(long argc, t_atom *argv, short floatleft)
{
    if (argc > 1)
        warn("swap: too many arguments");
    auto *x = static_cast<t_swap *>(obj_new(&s_swap_messlist, as_method(c_swap)));
    if (!x)
        return nullptr;
    x->s_floatleft = floatleft;
    if (floatleft)
        x->s_left.f = 0.0;
    else
        x->s_left.l = 0;
    x->s_floatright = 0;
    x->s_right.l = 0;
    if (argc > 0 && argv) {
        if (argv[0].type == atomtype_float) {
            x->s_floatright = 1;
            x->s_right.f = argv[0].value.w_float;
        } else if (argv[0].type == atomtype_long) {
            x->s_right.l = argv[0].value.w_long;
        }
    }
    // Each outlet is declared for what it sends, so a receiver's method taken at connect time
    // gets the argument type it expects: the right outlet sends the left value, the left outlet
    // the right value.
    x->s_rightout = outlet_new(x, floatleft ? "float" : "int");
    if (x->s_floatright)
        floatin(x, 1);
    else
        intin(x, 1);
    outlet_new(x, x->s_floatright ? "float" : "int");
    return x;
}

} // namespace

void *swap_new(t_symbol *, long argc, t_atom *argv)
{
    return xswap_new(argc, argv, 0);
}

void *fswap_new(t_symbol *, long argc, t_atom *argv)
{
    return xswap_new(argc, argv, 1);
}
