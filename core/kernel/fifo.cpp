// The bounded recent-items list: adding, moving to the front, dropping the oldest, the item
// questions, and the symbol lists saved to and read from JSON dictionary files.
#include "core/kernel/fifo.h"

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

// Casts through a plain function pointer type so that any function can be stored as a class
// method.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

// Set once by fifo_initclass; while it stays null, fifo_new answers null.
t_noxclass *s_fifo_class = nullptr;

// Flags 0 is the one value meaning the fifo owns its items; fifo_new starts every fifo at 1.
bool owns(const t_fifo *x) { return x->flags == 0; }

// Answers 0 for a null fifo or list, so the bounds checks and loops that use it stop at once
// instead of touching the list.
long count_of(t_fifo *x) { return x && x->list ? static_cast<long>(linklist_getsize(x->list)) : 0; }

// A list that never frees what it holds: the fifo frees owned items itself, so that it can tell
// whether an item it removes may still be answered.
t_linklist *new_list()
{
    t_linklist *l = linklist_new();
    if (l)
        linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

// Unlinks the item at the index; answers it, or null when the fifo owned (and so freed) it.
void *remove_at(t_fifo *x, long index)
{
    // Refuses indexes outside the list. With 3 items, index 3 or -1 removes nothing and answers
    // null; fifo_remove_oldest on an empty fifo passes -1 and lands here.
    if (index < 0 || index >= count_of(x))
        return nullptr;
    // The item is read before it is unlinked, because after the unlink the same index names the
    // next item.
    void *item = linklist_getindex(x->list, index);
    linklist_chuckindex(x->list, index);
    if (owns(x)) {
        if (item)
            object_free(item);
        return nullptr;
    }
    return item;
}

// linklist_makearray fills the array newest first, since index 0 is the newest. For oldest first
// the array is reversed in place: with 4 items, slots 0 and 3 swap, then slots 1 and 2.
void getall(t_fifo *x, long *count, void ***items, bool newestfirst)
{
    if (!count || !items)
        return;
    *count = 0;
    *items = nullptr;
    const long n = count_of(x);
    if (n <= 0)
        return;
    auto **a = static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(void *) * n)));
    if (!a)
        return;
    // The count actually copied may be less than the size asked for, so only that many are
    // reported.
    const long got = static_cast<long>(linklist_makearray(x->list, a, n));
    if (got <= 0) {
        sysmem_freeptr(a);
        return;
    }
    if (!newestfirst)
        for (long i = 0, j = got - 1; i < j; i++, j--) {
            void *t = a[i];
            a[i] = a[j];
            a[j] = t;
        }
    *count = got;
    *items = a;
}

} // namespace

void fifo_initclass(void)
{
    // Later calls return here, so the class is made and registered in "nobox" only the first time.
    if (s_fifo_class)
        return;
    t_noxclass *c = class_new("fifo", M(fifo_new), M(fifo_free), static_cast<t_atom_long>(sizeof(t_fifo)), nullptr,
                              atomtype_long, 0);
    if (!c)
        return;
    class_register(gensym("nobox"), c);
    s_fifo_class = c;
}

t_fifo *fifo_new(long length)
{
    fifo_initclass();
    if (!s_fifo_class)
        return nullptr;
    auto *x = static_cast<t_fifo *>(object_alloc(s_fifo_class));
    if (!x)
        return nullptr;
    x->list = new_list();
    // A negative length counts as 0. A fifo of length 0 keeps nothing: fifo_add drops each item as
    // soon as it is added.
    x->length = length > 0 ? length : 0;
    // New fifos only refer to their items, so removing items never frees them unless
    // fifo_setflags(x, 0) is called.
    x->flags = 1;
    return x;
}

void fifo_free(t_fifo *x)
{
    if (!x)
        return;
    // Empties the fifo first, which frees owned items, and only then frees the list.
    fifo_clear(x);
    if (x->list)
        object_free(x->list);
    x->list = nullptr;
}

void fifo_setflags(t_fifo *x, long flags)
{
    if (x)
        x->flags = flags;
}

long fifo_getlength(t_fifo *x) { return x ? x->length : 0; }

void fifo_setlength(t_fifo *x, long length)
{
    if (!x)
        return;
    x->length = length > 0 ? length : 0;
    // Removes from the old end. With length 5 and 5 items, setting the length to 3 removes the two
    // oldest.
    while (count_of(x) > x->length)
        fifo_remove_oldest(x);
}

t_linklist *fifo_getlist(t_fifo *x) { return x ? x->list : nullptr; }
long fifo_getitemcount(t_fifo *x) { return count_of(x); }
long fifo_getavailablespace(t_fifo *x) { return x ? x->length - count_of(x) : 0; }

void *fifo_add(t_fifo *x, void *item)
{
    if (!x || !x->list)
        return nullptr;
    // The item goes in first and the overflow is checked after. With length 0, an owned item is
    // freed at once and null is answered; an item that is only referred to comes straight back to
    // the caller.
    linklist_insertindex(x->list, item, 0);
    if (count_of(x) > x->length)
        return fifo_remove_oldest(x);
    return nullptr;
}

void *fifo_add_unique(t_fifo *x, void *item)
{
    if (!x || !x->list)
        return nullptr;
    // linklist_objptr2index answers -1 when the item is absent. A null item is never searched for
    // and goes straight to fifo_add.
    const long at = item ? static_cast<long>(linklist_objptr2index(x->list, item)) : -1;
    if (at == 0)
        return nullptr;
    if (at > 0) {
        // moved, not removed: the item is never freed here
        linklist_chuckindex(x->list, at);
        linklist_insertindex(x->list, item, 0);
        return nullptr;
    }
    return fifo_add(x, item);
}

void *fifo_addatoms(t_fifo *x, long ac, t_atom *av)
{
    if (!x)
        return nullptr;
    // The atom array is a new object holding a copy of the atoms, and it is handed to fifo_add
    // like any other item.
    t_atomarray *a = atomarray_new(ac, av);
    return a ? fifo_add(x, a) : nullptr;
}

void *fifo_remove_newest(t_fifo *x) { return remove_at(x, 0); }
// The oldest item sits at index count - 1. On an empty fifo this is -1, which remove_at refuses.
void *fifo_remove_oldest(t_fifo *x) { return remove_at(x, count_of(x) - 1); }
void fifo_deleteindex(t_fifo *x, long index) { remove_at(x, index); }

void fifo_clear(t_fifo *x)
{
    if (!x || !x->list)
        return;
    if (owns(x)) {
        // Removing from the front one item at a time lets remove_at free each owned item.
        while (count_of(x) > 0)
            remove_at(x, 0);
        return;
    }
    // Items that are only referred to are dropped with the old list; the list itself is freed
    // (its flags keep the items alive).
    t_linklist *old = x->list;
    t_linklist *fresh = new_list();
    if (!fresh) {
        // When no new list can be made, the old list is emptied in place and kept.
        linklist_clear(old);
        return;
    }
    x->list = fresh;
    object_free(old);
}

long fifo_contains(t_fifo *x, void *item)
{
    return x && x->list && item && linklist_objptr2index(x->list, item) >= 0 ? 1 : 0;
}

void *fifo_getindex_newestfirst(t_fifo *x, long index)
{
    // The index must be below both the length and the item count.
    if (!x || index < 0 || index >= x->length || index >= count_of(x))
        return nullptr;
    return linklist_getindex(x->list, index);
}

void *fifo_getindex_oldestfirst(t_fifo *x, long index)
{
    if (!x || index < 0 || index >= x->length)
        return nullptr;
    // Counts back from the newest end. With 3 items, index 0 gives position 2, the oldest; index 5
    // gives -2 and answers null.
    const long at = count_of(x) - 1 - index;
    return at >= 0 ? linklist_getindex(x->list, at) : nullptr;
}

void *fifo_getnewest(t_fifo *x) { return fifo_getindex_newestfirst(x, 0); }
void *fifo_getoldest(t_fifo *x) { return fifo_getindex_oldestfirst(x, 0); }

void fifo_getall_newestfirst(t_fifo *x, long *count, void ***items) { getall(x, count, items, true); }
void fifo_getall_oldestfirst(t_fifo *x, long *count, void ***items) { getall(x, count, items, false); }

void fifo_symbols_toatoms_newestfirst(t_fifo *x, long *ac, t_atom **av)
{
    if (!ac || !av)
        return;
    long n = 0;
    void **items = nullptr;
    fifo_getall_newestfirst(x, &n, &items);
    if (n <= 0 || !items)
        return;
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * n)));
    if (atoms) {
        for (long i = 0; i < n; i++)
            atom_setsym(atoms + i, items[i] ? static_cast<t_symbol *>(items[i]) : _sym_nothing);
        *ac = n;
        *av = atoms;
    }
    // Frees only the pointer array, never the items it points to.
    sysmem_freeptr(items);
}

void fifo_symbols_fromatoms(t_fifo *x, long ac, t_atom *av, long flags)
{
    if (!x || ac <= 0 || !av)
        return;
    // By default the atoms are added last to first, and each add puts its item at the front. Atoms
    // a b c are added as c, b, a, which leaves a as the newest. So a list written newest first
    // reads back in the same order; FIFO_FIRST_TO_LAST makes c the newest instead.
    const bool forward = (flags & FIFO_FIRST_TO_LAST) != 0;
    for (long k = 0; k < ac; k++) {
        const t_atom *a = av + (forward ? k : ac - 1 - k);
        t_symbol *s = atom_gettype(a) == atomtype_sym && atom_getsym(a) ? atom_getsym(a) : _sym_nothing;
        if (flags & FIFO_ADD_UNIQUE)
            fifo_add_unique(x, s);
        else
            fifo_add(x, s);
    }
}

t_noxerr fifo_symbols_writedictionary(t_fifo *x, t_symbol *key, const char *filename, short path)
{
    if (!x || !key || !filename)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    fifo_symbols_toatoms_newestfirst(x, &ac, &av);
    if (ac <= 0 || !av)
        return NOX_ERR_NONE; // nothing to keep: no file
    // Stays an out-of-memory error when no dictionary can be made.
    t_noxerr err = NOX_ERR_OUT_OF_MEM;
    if (t_dictionary *d = dictionary_new()) {
        err = dictionary_appendatoms(d, key, ac, av);
        if (err == NOX_ERR_NONE)
            err = dictionary_write(d, filename, path);
        object_free(d);
    }
    sysmem_freeptr(av);
    return err;
}

t_noxerr fifo_symbols_readdictionary(t_fifo *x, t_symbol *key, const char *filename, short path, long flags)
{
    if (!x || !key || !filename)
        return NOX_ERR_GENERIC;
    // The items read are symbols, which must not be freed. Setting the flags to 1 before reading
    // makes the clear below, and every later removal, only unlink them.
    x->flags = 1;
    t_dictionary *d = nullptr;
    t_noxerr err = dictionary_read(filename, path, &d);
    // No dictionary means the fifo is left untouched. When the read itself reported no error, a
    // generic error is answered instead.
    if (!d)
        return err != NOX_ERR_NONE ? err : static_cast<t_noxerr>(NOX_ERR_GENERIC);
    if (!(flags & FIFO_READ_KEEP))
        fifo_clear(x);
    long ac = 0;
    t_atom *av = nullptr;
    // A key missing from the file adds nothing, yet the result is still success; the fifo stays
    // cleared unless FIFO_READ_KEEP was given.
    if (dictionary_getatoms(d, key, &ac, &av) == NOX_ERR_NONE)
        fifo_symbols_fromatoms(x, ac, av, flags);
    object_free(d);
    return NOX_ERR_NONE;
}
