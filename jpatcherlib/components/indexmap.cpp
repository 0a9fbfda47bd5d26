// The index map: slot array (index -> record) and hash table (item -> record), kept in step under
// the map's mutex; appends, single and multiple deletes, sorts, reordering and clearing.
#include "jpatcherlib/components/indexmap.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"

namespace {

// The table: one record per item pointer. It grows with the map, so the reverse lookup stays
// constant-time at any row count.
using Table = std::unordered_map<void *, t_indexmap_record *>;

t_noxclass *s_indexmap_class = nullptr;

Table &table_of(t_indexmap *x) { return *static_cast<Table *>(x->table); }

class MapLock
{
  public:
    explicit MapLock(t_indexmap *x) : m_(x->mutex) { systhread_mutex_lock(m_); }
    ~MapLock() { systhread_mutex_unlock(m_); }
    MapLock(const MapLock &) = delete;
    MapLock &operator=(const MapLock &) = delete;

  private:
    t_systhread_mutex m_;
};

// A fresh slot array and an empty table: count 0, capacity 100.
bool start_afresh(t_indexmap *x)
{
    auto *slots = static_cast<t_indexmap_record **>(
        sysmem_newptrclear(static_cast<t_ptr_size>(sizeof(t_indexmap_record *) * INDEXMAP_GROWTH)));
    if (!slots)
        return false;
    x->slots = slots;
    x->capacity = INDEXMAP_GROWTH;
    x->count = 0;
    return true;
}

void free_records(t_indexmap *x)
{
    for (long i = 0; i < x->count; i++)
        sysmem_freeptr(x->slots[i]);
    if (x->table)
        table_of(x).clear();
    if (x->slots)
        sysmem_freeptr(x->slots);
    x->slots = nullptr;
    x->capacity = 0;
    x->count = 0;
}

// Renumbers the slots from first on.
void renumber(t_indexmap *x, long first)
{
    for (long i = first; i < x->count; i++)
        x->slots[i]->index = i;
}

} // namespace

void indexmap_initclass(void)
{
    if (s_indexmap_class)
        return;
    s_indexmap_class = class_new("indexmap", nox_kernel_internal::as_method(indexmap_new),
                                 nox_kernel_internal::as_method(indexmap_free), sizeof(t_indexmap), nullptr, 0);
}

t_indexmap *indexmap_new(void)
{
    if (!s_indexmap_class)
        indexmap_initclass();
    auto *x = static_cast<t_indexmap *>(object_alloc(s_indexmap_class));
    if (!x)
        return nullptr;
    x->table = new (std::nothrow) Table();
    if (!x->table || !start_afresh(x) || systhread_mutex_new(&x->mutex, 0) != 0) {
        object_free(x);
        return nullptr;
    }
    table_of(x).reserve(INDEXMAP_GROWTH);
    return x;
}

void indexmap_free(t_indexmap *x)
{
    if (!x)
        return;
    free_records(x);
    delete static_cast<Table *>(x->table);
    x->table = nullptr;
    if (x->mutex)
        systhread_mutex_free(x->mutex);
    x->mutex = nullptr;
}

t_noxerr indexmap_append(t_indexmap *x, void *item)
{
    if (!x || !x->table)
        return NOX_ERR_GENERIC;
    MapLock lock(x);
    Table &t = table_of(x);
    // One record per item: a second append of the same item would leave two slots sharing one
    // record and break both lookups, so it is refused.
    if (t.count(item))
        return NOX_ERR_GENERIC;
    if (x->count >= x->capacity) {
        long grown = x->capacity + INDEXMAP_GROWTH;
        auto *slots = static_cast<t_indexmap_record **>(
            sysmem_resizeptrclear(x->slots, static_cast<t_ptr_size>(sizeof(t_indexmap_record *) * grown)));
        if (!slots)
            return NOX_ERR_OUT_OF_MEM;
        x->slots = slots;
        x->capacity = grown;
    }
    auto *r = static_cast<t_indexmap_record *>(sysmem_newptr(sizeof(t_indexmap_record)));
    if (!r)
        return NOX_ERR_OUT_OF_MEM;
    r->index = x->count;
    r->item = item;
    r->mark = 0;
    try {
        t.emplace(item, r);
    } catch (...) {
        sysmem_freeptr(r);
        return NOX_ERR_OUT_OF_MEM;
    }
    x->slots[x->count++] = r;
    return NOX_ERR_NONE;
}

long indexmap_delete(t_indexmap *x, void *item)
{
    if (!x || !x->table)
        return -1;
    MapLock lock(x);
    Table &t = table_of(x);
    auto it = t.find(item);
    if (it == t.end())
        return -1;
    t_indexmap_record *r = it->second;
    t.erase(it);
    long at = r->index;
    memmove(x->slots + at, x->slots + at + 1, sizeof(t_indexmap_record *) * static_cast<size_t>(x->count - at - 1));
    x->count--;
    x->slots[x->count] = nullptr;
    renumber(x, at);
    sysmem_freeptr(r);
    return 0;
}

long indexmap_delete_multi(t_indexmap *x, long n, void **items)
{
    if (!x || !x->table || n <= 0 || !items)
        return 0;
    MapLock lock(x);
    Table &t = table_of(x);
    // Mark: an item listed twice is marked once; items not in the map are skipped.
    long marked = 0;
    for (long i = 0; i < n; i++) {
        auto it = t.find(items[i]);
        if (it != t.end() && it->second->index < x->count && !it->second->mark) {
            it->second->mark = 1;
            marked++;
        }
    }
    if (!marked)
        return 0;
    // Sweep once: marked records leave, the others move down in order.
    long to = 0;
    for (long from = 0; from < x->count; from++) {
        t_indexmap_record *r = x->slots[from];
        if (r->mark) {
            t.erase(r->item);
            sysmem_freeptr(r);
            continue;
        }
        r->index = to;
        x->slots[to++] = r;
    }
    for (long i = to; i < x->count; i++)
        x->slots[i] = nullptr;
    x->count = to;
    return 0;
}

void indexmap_sort(t_indexmap *x, t_linklist_cmpfn cmp)
{
    if (!x || !x->table || !cmp)
        return;
    MapLock lock(x);
    std::vector<t_indexmap_record *> v(x->slots, x->slots + x->count);
    nox_components::stable_merge_sort(
        v, [cmp](t_indexmap_record *a, t_indexmap_record *b) { return cmp(a->item, b->item) != 0; });
    for (long i = 0; i < x->count; i++) {
        x->slots[i] = v[static_cast<size_t>(i)];
        x->slots[i]->index = i;
    }
}

t_noxerr indexmap_reorder(t_indexmap *x, long n, void **items)
{
    if (!x || !x->table || n != x->count || (n > 0 && !items))
        return NOX_ERR_GENERIC;
    MapLock lock(x);
    Table &t = table_of(x);
    std::vector<t_indexmap_record *> v;
    v.reserve(static_cast<size_t>(n));
    bool ok = true;
    // The mark flags each record seen, so an item listed twice is caught; cleared again below.
    for (long i = 0; i < n && ok; i++) {
        auto it = t.find(items[i]);
        if (it == t.end() || it->second->mark) {
            ok = false;
            break;
        }
        it->second->mark = 1;
        v.push_back(it->second);
    }
    for (t_indexmap_record *r : v)
        r->mark = 0;
    if (!ok)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < n; i++) {
        x->slots[i] = v[static_cast<size_t>(i)];
        x->slots[i]->index = i;
    }
    return NOX_ERR_NONE;
}

void *indexmap_datafromindex(t_indexmap *x, long index)
{
    if (!x || !x->slots || index < 0 || index >= x->count)
        return nullptr;
    return x->slots[index]->item;
}

long indexmap_indexfromdata(t_indexmap *x, void *item, long *index)
{
    if (!x || !x->table)
        return NOX_ERR_GENERIC;
    Table &t = table_of(x);
    auto it = t.find(item);
    if (it == t.end())
        return NOX_ERR_GENERIC;
    if (index)
        *index = it->second->index;
    return NOX_ERR_NONE;
}

long indexmap_getsize(t_indexmap *x) { return x ? x->count : 0; }

void indexmap_clear(t_indexmap *x)
{
    if (!x || !x->table)
        return;
    MapLock lock(x);
    free_records(x);
    Table().swap(table_of(x)); // give the grown table back
    table_of(x).reserve(INDEXMAP_GROWTH);
    start_afresh(x);
}
