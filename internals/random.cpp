// random: an integer from 0 up to, not including, the range at each bang, from the object's own
// generator (the kernel's ran1s), seeded from its argument or from the clock.
#include <cstdint>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/sysstring.h"
#include "internals/numbers.h"
#include "system/event_state.h"

namespace {

using nox_kernel_internal::as_method;

constexpr int kTableSize = 32;

struct t_random {
    t_object r_ob;
    int32_t r_range;
    int32_t r_seed;
    int32_t r_table[kTableSize];
    int32_t r_last; // 0: refill the table at the next draw
};

t_noxclass *s_random_class = nullptr;

// A seed from the strictly increasing tick count: one scratch draw with the negated count, whose
// negated value becomes the seed (refilled at the next draw).
void seed_from_clock(t_random *x)
{
    int32_t scratch = -static_cast<int32_t>(UniqueTickCount() & 0x7fffffff);
    x->r_last = 0;
    int32_t v = ran1s(&scratch, x->r_table, &x->r_last);
    x->r_seed = -v;
    x->r_last = 0;
}

void random_bang(t_random *x)
{
    const int64_t v = ran1s(&x->r_seed, x->r_table, &x->r_last);
    const int64_t n = x->r_range;
    if (n <= 32766)
        outlet_int(x->r_ob.o_outlet, (n * (v % 32767)) >> 15);
    else
        outlet_int(x->r_ob.o_outlet, v % n);
}

int32_t clamp_range(t_atom_long v)
{
    if (v < 2)
        return 1;
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

void random_in1(t_random *x, t_atom_long v)
{
    x->r_range = clamp_range(v);
}

void random_seed(t_random *x, t_atom_long n)
{
    if (n == 0) {
        seed_from_clock(x);
        return;
    }
    x->r_seed = -static_cast<int32_t>(n); // a refill makes it positive again
    x->r_last = 0;
}

void random_assist(t_random *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1 && index == 0)
        strncpy_zero(text, " Causes Random Number Output", ASSIST_STRING_MAXSIZE);
    else if (kind == 1 && index == 1)
        strncpy_zero(text, " Set the Random Number Range", ASSIST_STRING_MAXSIZE);
    else if (kind != 1 && index == 0)
        strncpy_zero(text, " Random Number Output", ASSIST_STRING_MAXSIZE);
}

void *random_new(t_atom_long range, t_atom_long seed)
{
    auto *x = static_cast<t_random *>(object_alloc(s_random_class));
    if (!x)
        return nullptr;
    x->r_range = clamp_range(range);
    if (seed == 0)
        seed_from_clock(x);
    else
        random_seed(x, seed);
    outlet_new(x, "int");
    intin(x, 1);
    return x;
}

} // namespace

void random_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("random", as_method(random_new), nullptr, sizeof(t_random), nullptr, atomtype_deflong,
                                  atomtype_deflong, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(random_bang), "bang", 0);
        class_addmethod(c, as_method(random_in1), "in1", atomtype_long, 0);
        class_addmethod(c, as_method(random_seed), "seed", atomtype_long, 0);
        class_addmethod(c, as_method(random_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_random_class = c;
    });
}
