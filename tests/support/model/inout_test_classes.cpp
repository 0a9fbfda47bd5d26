// Test classes for connections and inlet/outlet boxes (see inout_test_classes.h).
#include "tests/support/model/inout_test_classes.h"

#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Every method pointer registered in this file goes through this wrapper.
#define M(f) nox_kernel_internal::as_method(f)

// The string is held by pointer, created in counter_new and deleted in counter_free. It keeps the
// text of the last message only.
struct Counter {
    t_object ob;
    std::string *last;
};

t_noxclass *s_counter = nullptr;
t_noxclass *s_holder = nullptr;

// Made with no box. Its inlets and outlets are created right to left, as the inline numbers show.
void *counter_new()
{
    auto *x = static_cast<Counter *>(object_alloc(s_counter));
    if (!x)
        return nullptr;
    x->last = new std::string();
    inlet_new(x, nullptr); // inlet 3, untyped
    intin(x, 1);           // inlet 2, int
    outlet_new(x, nullptr); // outlet 2, untyped
    intout(x);              // outlet 1, int
    return x;
}
void counter_free(Counter *x) { delete x->last; }
void counter_bang(Counter *x) { *x->last = "bang"; }
// Each handler overwrites last. For example, int 5 gives "int 5".
void counter_int(Counter *x, t_atom_long n) { *x->last = "int " + std::to_string(n); }
void counter_float(Counter *x, double) { *x->last = "float"; }
void counter_list(Counter *x, t_symbol *, long, t_atom *) { *x->last = "list"; }
void counter_set(Counter *x, t_atom_long n) { *x->last = "set " + std::to_string(n); }
// "in1" arrives through the int inlet made by intin(x, 1), the second inlet.
void counter_in1(Counter *x, t_atom_long n) { *x->last = "in1 " + std::to_string(n); }

// Only a box. The object it holds is placed in b_firstin by jbox_setinlet.
struct Holder {
    t_jbox box;
};

void *holder_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Holder *>(object_alloc(s_holder));
    if (!x)
        return nullptr;
    // Failure frees the allocated object and gives null.
    if (jbox_new(&x->box, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_ready(&x->box);
    return x;
}

void holder_free(Holder *x)
{
    t_object *held = x->box.b_firstin;
    if (held && held != &x->box.b_ob)
        object_free(held); // a subpatcher's inlet and outlet boxes leave while the box still exists
    // b_firstin and the chains are cleared before jbox_free, so jbox_free sees none of the freed
    // object's inlets or outlets.
    x->box.b_firstin = nullptr;
    // The chains were the held object's: the box owns none of them.
    x->box.b_ob.o_inlet = nullptr;
    x->box.b_ob.o_outlet = nullptr;
    jbox_free(&x->box);
}

} // namespace

void nox_test_inout_classes_init()
{
    static std::once_flag once;
    // std::call_once makes registration happen once, even when called from several threads. The
    // counter goes in "nobox" and the holder in "box".
    std::call_once(once, [] {
        t_noxclass *c = class_new("counter", M(counter_new), M(counter_free), sizeof(Counter), nullptr, 0);
        class_addmethod(c, M(counter_bang), "bang", 0);
        class_addmethod(c, M(counter_int), "int", atomtype_long, 0);
        class_addmethod(c, M(counter_float), "float", atomtype_float, 0);
        class_addmethod(c, M(counter_list), "list", atomtype_gimme, 0);
        class_addmethod(c, M(counter_set), "set", atomtype_long, 0);
        class_addmethod(c, M(counter_in1), "in1", atomtype_long, 0);
        class_register(_sym_nobox, c);
        s_counter = c;

        t_noxclass *h = class_new("nox_testholder", M(holder_new), M(holder_free), sizeof(Holder), nullptr,
                                  atomtype_gimme, 0);
        h->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(h, 0);
        class_register(_sym_box, h);
        s_holder = h;
    });
}

t_object *nox_test_counter_new() { return static_cast<t_object *>(counter_new()); }

std::string nox_test_counter_last(t_object *counter)
{
    // A null counter gives an empty string.
    return counter ? *reinterpret_cast<Counter *>(counter)->last : std::string();
}

t_jbox *nox_test_holder_new(t_jpatcher *p, double x, double y, const char *varname)
{
    // std::to_string writes six decimals. For example, (10, 20) gives "@patching_rect 10.000000
    // 20.000000 60. 20.".
    std::string text = "@patching_rect " + std::to_string(x) + " " + std::to_string(y) + " 60. 20.";
    if (varname)
        text += std::string(" @varname ") + varname;
    return nox_test_box_new(p, "nox_testholder", text.c_str());
}

void nox_test_holder_hold(t_jbox *holder, t_object *o) { jbox_setinlet(holder, o); }

t_jbox *nox_test_counterbox_new(t_jpatcher *p, double x, double y, const char *varname)
{
    t_jbox *b = nox_test_holder_new(p, x, y, varname);
    // A counter is made and held only when the box was made.
    if (b)
        nox_test_holder_hold(b, nox_test_counter_new());
    return b;
}

t_jbox *nox_test_subpatcherbox_new(t_jpatcher *p, double x, double y, t_jpatcher **sub)
{
    t_jbox *b = nox_test_holder_new(p, x, y);
    t_jpatcher *s = nox_test_patcher_new();
    // The patcher is held only when both exist. *sub receives it even when the box failed.
    if (b && s)
        nox_test_holder_hold(b, &s->p_ob);
    if (sub)
        *sub = s;
    return b;
}
