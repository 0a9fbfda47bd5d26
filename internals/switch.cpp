// switch: passes whatever arrives at the selected data inlet to the outlet and ignores the
// others. The selected inlet is tied straight to the outlet, so messages of any kind pass
// unchanged without going through the switch's methods.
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
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "internals/gates.h"
#include "internals/internals.h"

namespace {

using nox_kernel_internal::as_method;

constexpr t_atom_long kMinInputs = 2;
constexpr t_atom_long kMaxInputs = 100;

struct t_switch {
    t_object s_ob;
    t_inlet **s_inlets;  // data inlet 1 first, owned array (the records belong to the kernel)
    t_atom_long s_open;  // 0 none, else 1 ... s_count
    t_atom_long s_count;
    void *s_outlet;
};

t_noxclass *s_switch_class = nullptr;

void switch_int(t_switch *x, t_atom_long v)
{
    // The magnitude selects; the most negative integer has none that fits and counts as beyond
    // the last input.
    t_atom_long k;
    if (v == INT64_MIN)
        k = x->s_count;
    else
        k = v < 0 ? -v : v;
    if (k > x->s_count)
        k = x->s_count;
    if (k == x->s_open)
        return;
    if (x->s_open > 0)
        inlet_to(x->s_inlets[x->s_open - 1], nullptr);
    if (k > 0)
        inlet_to(x->s_inlets[k - 1], x->s_outlet);
    x->s_open = k;
}

void switch_bang(t_switch *x)
{
    outlet_int(x->s_outlet, x->s_open);
}

void switch_assist(t_switch *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind != 1) {
        if (index == 0)
            strncpy_zero(text, "Output if Open Input Receives Anything", ASSIST_STRING_MAXSIZE);
        return;
    }
    if (index == 0)
        strncpy_zero(text, "0 Turns switch Off, Non-zero Selects Input", ASSIST_STRING_MAXSIZE);
    else if (index > 0 && index <= x->s_count)
        snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Switch Input %ld (Currently %s)", index,
                      index == x->s_open ? "Open" : "Closed");
}

// The control inlet only selects; the data inlets pass on.
void switch_inletinfo(t_switch *, void *, long index, char *flag)
{
    if (index == 0 && flag)
        *flag = 1;
}

void *switch_new(t_atom_long inputs, t_atom_long initial)
{
    auto *x = static_cast<t_switch *>(object_alloc(s_switch_class));
    if (!x)
        return nullptr;
    t_atom_long n = inputs < kMinInputs ? kMinInputs : internals_capcount(&x->s_ob, "inlet count", inputs, kMaxInputs);
    x->s_inlets = static_cast<t_inlet **>(sysmem_newptrclear(static_cast<t_ptr_size>(n * sizeof(t_inlet *))));
    if (!x->s_inlets) {
        object_free(x);
        return nullptr;
    }
    x->s_count = n;
    // No receiver and no selector filter: what reaches a closed input goes nowhere.
    for (t_atom_long k = n - 1; k >= 0; --k)
        x->s_inlets[k] = c_inlet_new(x, nullptr, nullptr, nullptr);
    t_atom_long first = initial < 0 ? 0 : initial > n ? n : initial;
    x->s_outlet = outlet_new(x, nullptr);
    x->s_open = 0;
    switch_int(x, first);
    return x;
}

void switch_free(t_switch *x)
{
    if (x->s_inlets)
        sysmem_freeptr(x->s_inlets);
    x->s_inlets = nullptr;
}

} // namespace

void switch_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("switch", as_method(switch_new), as_method(switch_free), sizeof(t_switch), nullptr,
                                  atomtype_deflong, atomtype_deflong, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(switch_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(stdfloat), "float", atomtype_float, 0);
        class_addmethod(c, as_method(switch_bang), "bang", 0);
        class_addmethod(c, as_method(switch_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(switch_inletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_switch_class = c;
    });
}
