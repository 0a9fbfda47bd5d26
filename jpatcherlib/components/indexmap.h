/* The index map: an ordered list of opaque item pointers that answers in constant time both
 * which item stands at an index and at which index an item stands. Each section of a data view
 * keeps its rows in one. The map never owns its items, only the records that place them.
 *
 * Class "indexmap" (not registered in any name space: made only by indexmap_new). Every change
 * (append, delete, sort, clear) holds the map's mutex; lookups take no lock and are for the
 * thread that changes the map (the main thread in the system). The mutex is not recursive: a
 * compare function given to indexmap_sort must not change the map it sorts.
 *
 * C-compatible. */
#ifndef NOX_COMPONENTS_INDEXMAP_H
#define NOX_COMPONENTS_INDEXMAP_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"
#include "core/kernel/systhread.h"

NOX_EXTERN_C_BEGIN

/* One record per item: its current index, the item, and the mark of a multiple delete. */
typedef struct _indexmap_record {
    long index;
    void *item;
    long mark;
} t_indexmap_record;

typedef struct _indexmap {
    t_object ob;
    void *table;                 /* item pointer -> its record (private to indexmap.cpp) */
    t_indexmap_record **slots;   /* slot i: the record of the item at index i */
    long capacity;               /* slots allocated: 100, growing by 100 */
    long count;                  /* items held */
    t_systhread_mutex mutex;     /* guards every change */
} t_indexmap;

#define INDEXMAP_GROWTH 100

void indexmap_initclass(void);
t_indexmap *indexmap_new(void);
void indexmap_free(t_indexmap *x); /* the free method (object_free calls it) */

/* Adds the item at index count: 0, or -1 (nothing changed) when the item is already in the map
 * or the map or item is null. */
t_noxerr indexmap_append(t_indexmap *x, void *item);
/* Removes the item, later items moving down one: 0, or -1 when it is not in the map. */
long indexmap_delete(t_indexmap *x, void *item);
/* Removes every listed item that is in the map, once, in one sweep; the rest keep their order.
 * Always 0. */
long indexmap_delete_multi(t_indexmap *x, long n, void **items);
/* Reorders the items, stably: cmp(a, b) answers nonzero when a may stay before b. */
void indexmap_sort(t_indexmap *x, t_linklist_cmpfn cmp);
/* The item at the index, or null outside 0 ... count-1. */
void *indexmap_datafromindex(t_indexmap *x, long index);
/* 0 and the item's index written to *index, or -1 and *index untouched. */
long indexmap_indexfromdata(t_indexmap *x, void *item, long *index);
long indexmap_getsize(t_indexmap *x);
/* Removes every item and starts afresh: count 0, capacity 100. */
void indexmap_clear(t_indexmap *x);

/* Puts the map's items in the given order (n items: the map's own items, each once): 0, or -1
 * and nothing changed when the list is not such a permutation. The data view sorts by keys it
 * fetched once and hands the order over with this. */
t_noxerr indexmap_reorder(t_indexmap *x, long n, void **items);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <cstddef>
#include <vector>

namespace nox_components {

/* Stable merge sort of v by a "may stay before" predicate: before(a, b) is true when a may stay
 * before b. Any answers are safe (the sort reads only inside the vector), so a client's compare
 * function that is not a consistent order gives some order, never a crash. */
template <typename T, typename Before> void stable_merge_sort(std::vector<T> &v, Before before)
{
    const size_t n = v.size();
    if (n < 2)
        return;
    std::vector<T> buf(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            if (mid >= hi || before(v[mid - 1], v[mid])) { // already in order: copy the run
                for (size_t m = lo; m < hi; m++)
                    buf[m] = std::move(v[m]);
                continue;
            }
            while (i < mid && j < hi)
                buf[k++] = before(v[i], v[j]) ? std::move(v[i++]) : std::move(v[j++]);
            while (i < mid)
                buf[k++] = std::move(v[i++]);
            while (j < hi)
                buf[k++] = std::move(v[j++]);
        }
        v.swap(buf);
    }
}

} // namespace nox_components
#endif

#endif
