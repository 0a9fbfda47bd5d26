// bangbang (alias "b"): turns any message into a bang on each of its outlets, rightmost first.
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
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

// Used when the argument is 0, negative or missing (deflong gives 0 for a missing one).
constexpr short kDefaultOutlets = 2;
// Larger requests are cut to this limit by internals_capcount, which is given the object so it can
// report the cut.
constexpr short kMaxOutlets = 40;

struct t_bangbang {
    t_object b_ob;
    short b_count;
    void **b_outlets; // entry 0 is the rightmost outlet; owned
};

t_noxclass *s_bangbang_class = nullptr;

// Fires entries in index order; since entry 0 is the rightmost outlet, bangs leave from right to
// left.
void bangbang_bang(t_bangbang *x)
{
    for (short k = 0; k < x->b_count; ++k)
        outlet_bang(x->b_outlets[k]);
}

// The int, float and anything forms ignore their arguments: each only triggers the same bangs.
void bangbang_int(t_bangbang *x, t_atom_long)
{
    bangbang_bang(x);
}

void bangbang_float(t_bangbang *x, double)
{
    bangbang_bang(x);
}

void bangbang_anything(t_bangbang *x, t_symbol *, long, t_atom *)
{
    bangbang_bang(x);
}

void bangbang_assist(t_bangbang *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    if (kind == 1) {
        strncpy_zero(text, "Any Message, Repeated as One or More bangs", ASSIST_STRING_MAXSIZE);
        return;
    }
    // Outlet indexes outside the made outlets get no text.
    if (index < 0 || index >= x->b_count)
        return;
    const char *t = "bang Output After Right Outlet";
    // With 3 outlets, index 2 reads "First", index 0 "Last" and index 1 the middle text. With a
    // single outlet, index 0 equals count - 1 and reads "First".
    if (index == x->b_count - 1)
        t = "First bang Output";
    else if (index == 0)
        t = "Last bang Output";
    strncpy_zero(text, t, ASSIST_STRING_MAXSIZE);
}

void *bangbang_new(t_atom_long n)
{
    auto *x = static_cast<t_bangbang *>(object_alloc(s_bangbang_class));
    if (!x)
        return nullptr;
    short count = n <= 0 ? kDefaultOutlets
                         : static_cast<short>(internals_capcount(&x->b_ob, "outlet count", n, kMaxOutlets));
    // A zeroed array of outlet pointers. count is at most kMaxOutlets, so the size cannot
    // overflow.
    x->b_outlets = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(count * sizeof(void *))));
    // When the array cannot be made, the half-built object is freed and creation fails.
    if (!x->b_outlets) {
        object_free(x);
        return nullptr;
    }
    x->b_count = count;
    // Each new outlet goes to the left of those made before it.
    for (short k = 0; k < count; ++k)
        x->b_outlets[k] = outlet_new(x, "bang");
    return x;
}

// Only the pointer array is released here. Clearing the pointer and count makes a later
// bangbang_bang loop over nothing.
void bangbang_free(t_bangbang *x)
{
    if (x->b_outlets)
        sysmem_freeptr(x->b_outlets);
    x->b_outlets = nullptr;
    x->b_count = 0;
}

} // namespace

void bangbang_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("bangbang", as_method(bangbang_new), as_method(bangbang_free), sizeof(t_bangbang),
                                  nullptr, atomtype_deflong, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(bangbang_bang), "bang", 0);
        class_addmethod(c, as_method(bangbang_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(bangbang_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(bangbang_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, as_method(bangbang_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        // The short name "b" makes the same class.
        class_alias(c, gensym("b"));
        s_bangbang_class = c;
    });
}
