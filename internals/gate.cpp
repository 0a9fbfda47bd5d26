// gate: passes whatever arrives at its right inlet out of the open outlet, or nowhere when closed.
// The right inlet is tied straight to the open outlet, so messages of any kind pass unchanged
// without going through the gate's methods.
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

constexpr t_atom_long kMaxOutlets = 100;

struct t_gate {
    t_object g_ob;
    void **g_outlets; // outlet 1 first, owned
    t_inlet *g_right;
    t_atom_long g_count;
    t_atom_long g_open; // 0 closed, else 1 ... g_count
};

t_noxclass *s_gate_class = nullptr;

void gate_int(t_gate *x, t_atom_long v)
{
    t_atom_long k = v;
    if (k < 0)
        k = 1;
    else if (k > x->g_count)
        k = x->g_count;
    x->g_open = k;
    inlet_to(x->g_right, k ? x->g_outlets[k - 1] : nullptr);
}

void gate_bang(t_gate *x)
{
    outlet_int(x->g_outlets[0], x->g_open);
}

void gate_assist(t_gate *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1) {
        if (index == 0)
            strncpy_zero(text, " 0 Closes gate, Non-zero Opens Gate Outlet", ASSIST_STRING_MAXSIZE);
        else if (index == 1)
            strncpy_zero(text, " Incoming Gated Messages", ASSIST_STRING_MAXSIZE);
        return;
    }
    if (index < 0 || index >= x->g_count)
        return;
    snprintf_zero(text, ASSIST_STRING_MAXSIZE, "Gate Output %ld (Currently %s)", static_cast<long>(index + 1),
                  index + 1 == x->g_open ? "Open" : "Closed");
}

// The reverse of the usual marking: the control inlet only stores, the right inlet passes on.
void gate_inletinfo(t_gate *, void *, long index, char *flag)
{
    if (index == 0 && flag)
        *flag = 1;
}

void *gate_new(t_atom_long count, t_atom_long open)
{
    auto *x = static_cast<t_gate *>(object_alloc(s_gate_class));
    if (!x)
        return nullptr;
    if (count < 2)
        count = 1;
    else
        count = internals_capcount(&x->g_ob, "outlet count", count, kMaxOutlets);
    x->g_outlets = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(count * sizeof(void *))));
    if (!x->g_outlets) {
        object_free(x);
        return nullptr;
    }
    x->g_count = count;
    for (t_atom_long k = count - 1; k >= 0; --k)
        x->g_outlets[k] = outlet_new(x, nullptr);
    // No receiver and no selector filter: what arrives is dropped until an outlet is chosen.
    x->g_right = c_inlet_new(x, nullptr, nullptr, nullptr);
    gate_int(x, open < 0 ? 0 : open);
    return x;
}

void gate_free(t_gate *x)
{
    if (x->g_right)
        inlet_to(x->g_right, nullptr);
    if (x->g_outlets)
        sysmem_freeptr(x->g_outlets);
    x->g_outlets = nullptr;
}

} // namespace

void gate_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("gate", as_method(gate_new), as_method(gate_free), sizeof(t_gate), nullptr,
                                  atomtype_deflong, atomtype_deflong, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(gate_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(stdfloat), "float", atomtype_float, 0);
        class_addmethod(c, as_method(gate_bang), "bang", 0);
        class_addmethod(c, as_method(gate_assist), "assist", atomtype_private, 0);
        class_addmethod(c, as_method(gate_inletinfo), "inletinfo", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_gate_class = c;
    });
}
