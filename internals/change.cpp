// change: passes a number only when it differs from the last one, and reports transitions
// between zero and non-zero.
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

// Normal mode passes changed numbers. "+" (kModeUp) sends 1 only when the value rose; "-"
// (kModeDown) sends -1 only when it fell.
enum { kModeNormal = 0, kModeDown = 1, kModeUp = 2 };

struct t_change {
    t_object c_ob;
    char c_mode;
    // Tracked apart from c_last so a zero-crossing is found with one comparison, and so set can
    // move it without output.
    char c_nonzero;
    // Set only from the creation argument: a float argument keeps floats, otherwise incoming
    // floats are converted to longs.
    char c_float;
    t_atom c_last;
    void *c_right;
    void *c_middle;
    void *c_left;
};

t_noxclass *s_change_class = nullptr;

// Atoms here are only longs or floats; any non-float atom is read as a long.
double as_double(const t_atom &a)
{
    return a.type == atomtype_float ? a.value.w_float : static_cast<double>(a.value.w_long);
}

// Any other symbol, including the empty default of the mode message, selects normal mode.
char mode_of(t_symbol *s)
{
    if (s == gensym("+"))
        return kModeUp;
    if (s == gensym("-"))
        return kModeDown;
    return kModeNormal;
}

// Offers a value: nothing when it equals the last one; otherwise stores it and, with output,
// sends the transitions (right, then middle) and then the left outlet's message.
void change_offer(t_change *x, const t_atom &v, bool output)
{
    // The previous value is copied before it is overwritten, because the rise test below needs it.
    const t_atom last = x->c_last;
    bool equal;
    // Two longs are compared as integers, so large values that one double cannot tell apart still
    // count as a change. Mixed types compare as doubles, so 3 after 3.0 is no change.
    if (v.type == atomtype_long && last.type == atomtype_long)
        equal = v.value.w_long == last.value.w_long;
    else
        equal = as_double(v) == as_double(last);
    if (equal)
        return;
    const bool nonzero = as_double(v) != 0.0;
    const bool was = x->c_nonzero != 0;
    x->c_last = v;
    x->c_nonzero = nonzero ? 1 : 0;
    if (!output)
        return;
    // Right (to zero), then middle (from zero), then left, so downstream sees the transition
    // before the number.
    if (!nonzero && was)
        outlet_int(x->c_right, 1);
    if (nonzero && !was)
        outlet_int(x->c_middle, 1);
    // Equal values already returned, so not rising means falling. For example, in "-" mode last 5
    // then 2 sends -1 on the left; 2 then 5 sends nothing there.
    const bool rose = as_double(v) > as_double(last);
    switch (x->c_mode) {
    case kModeUp:
        if (rose)
            outlet_int(x->c_left, 1);
        break;
    case kModeDown:
        if (!rose)
            outlet_int(x->c_left, -1);
        break;
    default:
        // Normal mode sends the number in the type it was stored with.
        if (v.type == atomtype_float)
            outlet_float(x->c_left, v.value.w_float);
        else
            outlet_int(x->c_left, v.value.w_long);
    }
}

void change_int(t_change *x, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    change_offer(x, a, true);
}

// In integer mode the float becomes a long before the comparison, so it is compared and sent as an
// integer.
void change_float(t_change *x, double f)
{
    t_atom a;
    if (x->c_float)
        atom_setfloat(&a, f);
    else
        atom_setlong(&a, nox_double_to_long(f));
    change_offer(x, a, true);
}

// Primes the comparison: the next number equal to the set value is suppressed, and transitions are
// measured from it. The atom is stored as given, float or long, whatever the mode.
void change_set(t_change *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || (argv[0].type != atomtype_long && argv[0].type != atomtype_float))
        return;
    change_offer(x, argv[0], false);
}

// A mode message with no argument gets the empty default symbol, which returns to normal mode.
void change_mode(t_change *x, t_symbol *s)
{
    x->c_mode = mode_of(s);
}

void change_assist(t_change *, void *, long kind, long index, char *text)
{
    static const char *const outlets[] = {" Number if it Changes", " 1 for Logical Transition from 0 to Non-Zero",
                                          " 1 for Logical Transition from Non-Zero to 0"};
    if (!text)
        return;
    if (kind == 1 && index == 0)
        strncpy_zero(text, " Repeated to Output if Number Changes", ASSIST_STRING_MAXSIZE);
    else if (kind != 1 && index >= 0 && index < 3)
        strncpy_zero(text, outlets[index], ASSIST_STRING_MAXSIZE);
}

void *change_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_change *>(object_alloc(s_change_class));
    if (!x)
        return nullptr;
    // The default last value is 0, so a first input of 0 gives no output.
    atom_setlong(&x->c_last, 0);
    long next = 0;
    if (argc > 0 && argv && (argv[0].type == atomtype_long || argv[0].type == atomtype_float)) {
        x->c_last = argv[0];
        x->c_float = argv[0].type == atomtype_float;
        x->c_nonzero = as_double(argv[0]) != 0.0;
        next = 1;
    }
    if (argc > next && argv && argv[next].type == atomtype_sym)
        x->c_mode = mode_of(argv[next].value.w_sym);
    // The outlets are made right to left, so c_right is the rightmost one.
    x->c_right = outlet_new(x, "int");
    x->c_middle = outlet_new(x, "int");
    // Untyped because normal mode sends ints or floats through it.
    x->c_left = outlet_new(x, nullptr);
    return x;
}

} // namespace

void change_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("change", as_method(change_new), nullptr, sizeof(t_change), nullptr, atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(change_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(change_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(change_set), "set", atomtype_gimme, 0);
        class_addmethod(c, as_method(change_mode), "mode", atomtype_defsym, 0);
        class_addmethod(c, as_method(change_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_change_class = c;
    });
}
