// abs: the absolute value, sent as an integer or, when the argument is a float, as a float.
#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "internals/numbers.h"

namespace {

using nox_kernel_internal::as_method;

enum { kIntOutput = 1, kFloatOutput = 2 };

struct t_absval {
    t_object a_ob;
    long a_kind;
    void *a_outlet;
};

t_noxclass *s_abs_class = nullptr;

// |v| in 64-bit arithmetic: the most negative integer gives itself.
t_atom_long int_abs(t_atom_long v)
{
    // Negation is done in unsigned arithmetic, so no signed overflow occurs; -5 becomes 5.
    return v < 0 ? static_cast<t_atom_long>(0 - static_cast<uint64_t>(v)) : v;
}

// An int input follows the creation kind: with float output it is sent as a float magnitude,
// otherwise as its 64-bit magnitude.
void abs_int(t_absval *x, t_atom_long v)
{
    if (x->a_kind == kFloatOutput)
        outlet_float(x->a_outlet, std::fabs(static_cast<double>(static_cast<float>(v))));
    else
        outlet_int(x->a_outlet, int_abs(v));
}

// A float input follows the creation kind too: with int output it is first turned into a long,
// then made non-negative.
void abs_float(t_absval *x, double f)
{
    if (x->a_kind == kFloatOutput)
        outlet_float(x->a_outlet, std::fabs(f));
    else
        outlet_int(x->a_outlet, int_abs(nox_double_to_long(f)));
}

void abs_assist(t_absval *, void *, long kind, long index, char *text)
{
    // Only index 0 gets a text; kind 1 picks the first text, any other kind the second.
    if (!text || index != 0)
        return;
    strncpy_zero(text, kind == 1 ? " Input for Absolute Value" : " Absolute Value of Input", ASSIST_STRING_MAXSIZE);
}

void *abs_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_absval *>(object_alloc(s_abs_class));
    if (!x)
        return nullptr;
    // A float first argument, as in "abs 0.", chooses float output; no argument or any other type
    // chooses int output.
    x->a_kind = (argc > 0 && argv && argv[0].type == atomtype_float) ? kFloatOutput : kIntOutput;
    x->a_outlet = outlet_new(x, x->a_kind == kFloatOutput ? "float" : "int");
    return x;
}

} // namespace

void absval_initclass(void)
{
    static std::once_flag once;
    // The class is built at most once, even across threads; if class_new fails, s_abs_class stays
    // null and later calls do not retry.
    std::call_once(once, [] {
        t_noxclass *c = class_new("abs", as_method(abs_new), nullptr, sizeof(t_absval), nullptr, atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(abs_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(abs_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(abs_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_abs_class = c;
    });
}
