// picture: holds the words of an old patcher's inline picture.
//
// Each slot is 64 bits wide and holds one 32-bit word. Words arrive as the file wrote them,
// big-endian; the `set` that reaches the last slot converts every slot written since the last
// conversion (its low 32 bits byte-swapped, sign-extended). A flag per slot says whether it waits
// for conversion, so a slot is never converted twice and a later `set` over converted data
// converts only what it wrote.
#include "internals/picture.h"

#include <cstdint>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;

struct t_picture {
    t_object p_ob;
    t_handle p_data;      // p_count slots of int64_t, or null
    t_atom_long p_count;  // words held
    unsigned char *p_raw; // per slot: 1 while the written word waits for conversion
    t_object *p_owner;    // the patcher whose text made the picture (it goes with it), or null
};

t_noxclass *s_picture_class = nullptr;

int64_t *slots(t_picture *x)
{
    return x->p_data ? reinterpret_cast<int64_t *>(*x->p_data) : nullptr;
}

void picture_clear(t_picture *x)
{
    if (x->p_data)
        sysmem_freehandle(x->p_data);
    if (x->p_raw)
        sysmem_freeptr(x->p_raw);
    x->p_data = nullptr;
    x->p_raw = nullptr;
    x->p_count = 0;
}

// The word of the file's byte order as this machine reads it, sign-extended.
int64_t from_file_order(int64_t v)
{
    return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
}

void qpicture_replace(t_picture *x, t_symbol *, long argc, t_atom *argv)
{
    picture_clear(x);
    t_atom_long n = argc > 0 ? atom_getlong(argv) : 0;
    if (n <= 0)
        return;
    // The largest count whose handle size still fits a t_ptr_size.
    if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(int64_t)) {
        object_error(&x->p_ob, "replace: %lld words: out of memory", static_cast<long long>(n));
        return;
    }
    const auto words = static_cast<t_ptr_size>(n);
    x->p_data = sysmem_newhandleclear(words * sizeof(int64_t));
    x->p_raw = static_cast<unsigned char *>(sysmem_newptrclear(words));
    if (!x->p_data || !x->p_raw) {
        picture_clear(x);
        object_error(&x->p_ob, "replace: %lld words: out of memory", static_cast<long long>(n));
        return;
    }
    x->p_count = n;
}

void qpicture_set(t_picture *x, t_symbol *, long argc, t_atom *argv)
{
    int64_t *data = slots(x);
    if (!data || argc < 1)
        return;
    const t_atom_long first = atom_getlong(argv);
    const long values = argc - 1;
    // Slot first + k for each value k, only those inside 0 .. count - 1 (computed without overflow).
    for (long k = 0; k < values; k++) {
        if (first < -static_cast<t_atom_long>(k))
            continue;
        if (first >= x->p_count - k)
            break;
        const t_atom_long slot = first + k;
        data[slot] = atom_getlong(argv + 1 + k);
        x->p_raw[slot] = 1;
    }
    // The write reached or passed the last slot: convert what waits.
    if (values > 0 && first >= x->p_count - values) {
        for (t_atom_long i = 0; i < x->p_count; i++)
            if (x->p_raw[i]) {
                data[i] = from_file_order(data[i]);
                x->p_raw[i] = 0;
            }
    }
}

void qpicture_getpictdata(t_picture *x, t_handle *data, t_atom_long *count)
{
    if (data)
        *data = x->p_data;
    if (count)
        *count = x->p_count;
}

void qpicture_getpictsurface(t_picture *) {}

void qpicture_free(t_picture *x)
{
    if (x->p_owner) {
        object_detach_byptr(x, x->p_owner);
        x->p_owner = nullptr;
    }
    picture_clear(x);
    // A later "#K" line must not reach a freed picture.
    t_symbol *k = gensym("#K");
    if (k->thing == &x->p_ob)
        k->thing = nullptr;
}

// The patcher that owns the picture is being freed: the picture goes with it.
void qpicture_notify(t_picture *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg == gensym("free") && sender && sender == x->p_owner)
        object_free(x);
}

} // namespace

void picture_initclass(void)
{
    if (s_picture_class)
        return;
    t_noxclass *c = class_new("picture", as_method(qpicture_new), as_method(qpicture_free), sizeof(t_picture),
                              nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(qpicture_replace), "replace", atomtype_gimme, 0);
    class_addmethod(c, as_method(qpicture_set), "set", atomtype_gimme, 0);
    class_addmethod(c, as_method(qpicture_getpictdata), "getpictdata", atomtype_private, 0);
    class_addmethod(c, as_method(qpicture_getpictsurface), "getpictsurface", atomtype_private, 0);
    class_addmethod(c, as_method(qpicture_notify), "notify", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    s_picture_class = c;
}

void *qpicture_new(t_symbol *, long, t_atom *)
{
    picture_initclass();
    if (!s_picture_class)
        return nullptr;
    auto *x = static_cast<t_picture *>(object_alloc(s_picture_class));
    if (!x)
        return nullptr;
    x->p_data = nullptr;
    x->p_raw = nullptr;
    x->p_count = 0;
    x->p_owner = nullptr;
    // A picture read from a patcher's text belongs to that patcher ("#P" while it is read) and is
    // freed with it; the objects that show pictures take the data with `getpictdata`.
    t_object *patcher = gensym("#P")->thing;
    if (patcher && object_classname(patcher) == gensym("jpatcher") &&
        object_attach_byptr(x, patcher) == NOX_ERR_NONE)
        x->p_owner = patcher;
    // The newest picture receives the file's following "#K" lines.
    gensym("#K")->thing = &x->p_ob;
    return x;
}
