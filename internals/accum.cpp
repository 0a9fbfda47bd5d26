// accum: an accumulator held as a double; the integer form rounds (halves away from zero) only
// when it sends.
#include <cmath>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "internals/numbers.h"

namespace {

using nox_kernel_internal::as_method;

// Per-object state. a_float is fixed at creation by the type of the first argument. It decides the
// outlet type, whether the middle inlet takes ints or floats, and how set and bang treat the
// value.
struct t_accum {
    t_object a_ob;
    void *a_outlet;
    t_inlet *a_middle;
    t_inlet *a_right;
    // Kept as a double in both modes, so an integer accum keeps fractions between outputs. For
    // example, value 3 times 0.5 (right inlet) stores 1.5 and bang sends 2; another times 0.5
    // stores 0.75 and bang sends 1.
    double a_value;
    char a_float;
};

t_noxclass *s_accum_class = nullptr;

// Outputs the current value without changing it; every method that outputs goes through here.
void accum_bang(t_accum *x)
{
    if (x->a_float)
        outlet_float(x->a_outlet, x->a_value);
    else
        outlet_int(x->a_outlet, nox_double_to_long(std::round(x->a_value)));
}

// A left-inlet int replaces the value and outputs it, in float mode too, where it is sent as a
// float.
void accum_int(t_accum *x, t_atom_long v)
{
    x->a_value = static_cast<double>(v);
    accum_bang(x);
}

void accum_float(t_accum *x, double f)
{
    x->a_value = f;
    accum_bang(x);
}

// Stores without output. In integer mode the argument is read with atom_getlong, so the stored
// value is whole until a multiply makes it fractional.
void accum_set(t_accum *x, t_symbol *, long argc, t_atom *argv)
{
    // A set with no arguments is ignored and the value is kept.
    if (argc < 1 || !argv)
        return;
    if (x->a_float)
        x->a_value = atom_getfloat(argv);
    else
        x->a_value = static_cast<double>(atom_getlong(argv));
}

// Middle inlet of an integer accum: adds without output, so a sum is read with a later bang.
void accum_in1(t_accum *x, t_atom_long v)
{
    x->a_value += static_cast<double>(v);
}

void accum_ft1(t_accum *x, double f)
{
    x->a_value += f;
}

// Right inlet in both modes: multiplies without output. Multiplying by 0 resets the accumulator to
// 0.
void accum_in2(t_accum *x, double f)
{
    x->a_value *= f;
}

void accum_assist(t_accum *, void *, long kind, long index, char *text)
{
    static const char *const inlets[] = {" int Sets and Outputs Value, bang Outputs Value",
                                         " Add Input to Current Value", " Multiplies Current Value by Input"};
    if (!text)
        return;
    // Kind 1 picks one of the three inlet texts; any other kind gives text only for index 0, the
    // single outlet.
    if (kind == 1 && index >= 0 && index < 3)
        strncpy_zero(text, inlets[index], ASSIST_STRING_MAXSIZE);
    else if (kind != 1 && index == 0)
        strncpy_zero(text, " Accumulator Output", ASSIST_STRING_MAXSIZE);
}

// With no argument the accum starts at 0 in integer mode. An int argument sets the start value; a
// float argument also switches to float mode.
void *accum_new(t_symbol *, long argc, t_atom *argv)
{
    double value = 0;
    char isfloat = 0;
    if (argc > 0 && argv) {
        if (argv[0].type == atomtype_float) {
            isfloat = 1;
            value = argv[0].value.w_float;
        } else if (argv[0].type == atomtype_long) {
            value = static_cast<double>(argv[0].value.w_long);
        } else {
            // A symbol or any other non-number first argument refuses to make the object.
            error("accum: bad input arg");
            return nullptr;
        }
    }
    auto *x = static_cast<t_accum *>(object_alloc(s_accum_class));
    if (!x)
        return nullptr;
    x->a_value = value;
    x->a_float = isfloat;
    x->a_outlet = outlet_new(x, isfloat ? "float" : "int");
    // Both mode's right inlets take floats and route to in2; only the middle inlet's type and
    // method depend on the mode.
    x->a_right = inlet4(x, x, "float", "in2");
    x->a_middle = isfloat ? inlet4(x, x, "float", "ft1") : inlet4(x, x, "int", "in1");
    return x;
}

} // namespace

void accum_initclass(void)
{
    // The class is built once even if several threads call this. s_accum_class is set only after
    // all methods are added, so it stays null when class_new fails.
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("accum", as_method(accum_new), nullptr, sizeof(t_accum), nullptr, atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(accum_bang), "bang", 0);
        class_addmethod(c, as_method(accum_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(accum_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(accum_set), "set", atomtype_gimme, 0);
        class_addmethod(c, as_method(accum_in1), "in1", atomtype_long, 0);
        class_addmethod(c, as_method(accum_ft1), "ft1", atomtype_float, 0);
        class_addmethod(c, as_method(accum_in2), "in2", atomtype_float, 0);
        class_addmethod(c, as_method(accum_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_accum_class = c;
    });
}
