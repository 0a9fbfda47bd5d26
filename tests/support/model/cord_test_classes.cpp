// The patch-cord test box: inlets and outlets from its box dictionary, a record of what reaches
// it and of "patchlineupdate", and a "connectionaccept" that can refuse.
#include "tests/support/model/cord_test_classes.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox.h"

// Every method pointer handed to class_new and class_addmethod in this file goes through this
// wrapper.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// The t_jbox comes first, so a CordBox pointer, its box and its object header share one address,
// and the class is sized as sizeof(CordBox).
struct CordBox {
    t_jbox box;
    long location; // the proxies' inlet number while a message passes
    // Set from the "refuse" key, clamped to 0 or 1, and read only by cordbox_connectionaccept.
    char refuse;
};

// A function-local static shared by every box, so entries from all boxes pile up in arrival order
// until nox_test_cord_take swaps them out.
std::vector<std::string> &log()
{
    static std::vector<std::string> l;
    return l;
}

// A box with no id yet is recorded as "?".
const char *id_of(CordBox *x) { return x->box.b_id ? x->box.b_id->name : "?"; }

// For example, a box with id "obj-3" getting 7 at inlet 2 adds "obj-3:2:7".
void record(CordBox *x, long inlet, const std::string &value)
{
    log().push_back(std::string(id_of(x)) + ":" + std::to_string(inlet) + ":" + value);
}

// When d is null, def is used. The result is clamped to [lo, hi] before it is narrowed to long.
// For example, numinlets 100 with range 1 to 64 gives 64, and 0 gives 1.
long dict_long(t_dictionary *d, const char *key, long def, long lo, long hi)
{
    t_atom_long v = def;
    if (d)
        dictionary_getlong(d, gensym(key), &v);
    return v < lo ? lo : (v > hi ? hi : static_cast<long>(v));
}

void *cordbox_new(t_symbol *s, long argc, t_atom *argv)
{
    // The class is looked up under the name the box was made with, in the "box" namespace. If it
    // isn't found, nothing is allocated and null is returned.
    t_noxclass *c = class_findbyname(_sym_box, s);
    auto *x = c ? static_cast<CordBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    // Only a first argument that is an object atom is taken as the box dictionary. Otherwise d
    // stays null and every key takes its default.
    t_dictionary *d = argc > 0 && atom_gettype(argv) == atomtype_obj ? static_cast<t_dictionary *>(atom_getobj(argv)) : nullptr;
    // A nonzero result from jbox_new means failure, so the half-made object is freed.
    if (jbox_new(&x->box, JBOX_DRAWFIRSTIN | JBOX_COLOR, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // Inlet 0 is the object itself, so messages there reach the class methods without a proxy.
    x->box.b_firstin = &x->box.b_ob;
    long ins = dict_long(d, "numinlets", 1, 1, 64);
    long outs = dict_long(d, "numoutlets", 1, 0, 64);
    bool intonly = dict_long(d, "intonly", 0, 0, 1) != 0;
    bool bang = dict_long(d, "bangout", 0, 0, 1) != 0;
    bool signal = dict_long(d, "signalout", 0, 0, 1) != 0;
    x->refuse = static_cast<char>(dict_long(d, "refuse", 0, 0, 1));
    // Inlets and outlets made right to left, as objects do, so the chains read left to right.
    for (long i = ins - 1; i >= 1; i--) {
        if (i == 1 && intonly)
            intin(x, 1);
        else
            proxy_new(x, i, &x->location);
    }
    // When both are set, "bangout" wins over "signalout".
    for (long i = 0; i < outs; i++) {
        if (bang)
            bangout(x);
        else if (signal)
            outlet_new(x, "signal");
        else
            outlet_new(x, nullptr);
    }
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void cordbox_free(CordBox *x) { jbox_free(&x->box); }
// proxy_getinlet gives the inlet number that the proxy stored in location while the message
// passes, so one method records ints for every proxied inlet.
void cordbox_int(CordBox *x, t_atom_long n) { record(x, proxy_getinlet(&x->box.b_ob), std::to_string(n)); }
void cordbox_in1(CordBox *x, t_atom_long n) { record(x, 1, std::to_string(n)); }
void cordbox_bang(CordBox *x) { record(x, proxy_getinlet(&x->box.b_ob), "bang"); }

// Every argument but kind is ignored. The answer is always null.
void *cordbox_patchlineupdate(CordBox *x, t_object *, long kind, t_object *, long, t_object *, long)
{
    log().push_back(std::string("plu:") + id_of(x) + ":" + std::to_string(kind));
    return nullptr;
}

void *cordbox_connectionaccept(CordBox *x, t_object *, long, long, void *, void *)
{
    // The answer is a pointer-sized 1 (accept) or 0 (refuse), depending on refuse.
    return reinterpret_cast<void *>(static_cast<intptr_t>(x->refuse ? 0 : 1));
}

} // namespace

void nox_test_cord_classes_init()
{
    // The static flag makes repeated calls return at once.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The class takes gimme arguments, so cordbox_new sees the raw atoms and finds the box
    // dictionary among them as the first object atom.
    t_noxclass *c = class_new("testcordbox", M(cordbox_new), M(cordbox_free), sizeof(CordBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_DRAWFIRSTIN | JBOX_COLOR);
    class_addmethod(c, M(cordbox_int), "int", atomtype_long, 0);
    class_addmethod(c, M(cordbox_in1), "in1", atomtype_long, 0);
    class_addmethod(c, M(cordbox_bang), "bang", 0);
    class_addmethod(c, M(cordbox_patchlineupdate), "patchlineupdate", atomtype_private, 0);
    class_addmethod(c, M(cordbox_connectionaccept), "connectionaccept", atomtype_private, 0);
    // The class is registered in "box", the namespace that cordbox_new searches with
    // class_findbyname.
    class_register(_sym_box, c);
}

std::vector<std::string> nox_test_cord_take()
{
    std::vector<std::string> out;
    // Swapping empties the shared log, so each take returns only the entries made since the
    // previous take.
    out.swap(log());
    return out;
}
