// The parameter hub: creation with the top-level patcher's name table, the queued removal of
// hubs made for subpatchers, gathering and swapping the two record sets, following the name table
// and the records through notifications, the diagnostic print, and the host-facing pieces the
// record side calls (automation points, automapping indices, the automation-state pass).
#include "parameter/param_hub.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/scheduler.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_object.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

using nox_kernel_internal::as_method;

// ---- the record list --------------------------------------------------------------------------------

ParamRecordList::iterator ParamRecordList::insert(const_iterator pos, t_param_object *r)
{
    // Inserting in the back half goes straight into buf_ past head_. In the front half, the
    // records before the place move one slot toward the free room in front, so only the nearer
    // side moves. For example, with 10 records and at = 3, 3*2 < 10, so records 0..2 shift left by
    // one and r takes position 3.
    size_t at = static_cast<size_t>(pos - begin());
    if (at * 2 >= size()) {
        buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(head_ + at), r);
        return begin() + at;
    }
    // With no free room in front, max(size, 8) null slots are opened there. For example, 5 records
    // open 8 slots and 20 records open 20.
    if (head_ == 0) {
        // As much room as there are records: a run of first places costs amortized constant time.
        size_t room = std::max<size_t>(size(), 8);
        buf_.insert(buf_.begin(), room, nullptr);
        head_ = room;
    }
    iterator first = begin();
    // The destination lies before the source, so a forward std::move over the overlap is correct.
    // head_ then steps back onto the slot freed at the front.
    std::move(first, first + at, first - 1);
    head_--;
    buf_[head_ + at] = r;
    return begin() + at;
}

// Offsets are taken before the erase because erasing from buf_ invalidates the iterators. The free
// room in front stays as it is.
ParamRecordList::iterator ParamRecordList::erase(const_iterator first, const_iterator last)
{
    size_t from = static_cast<size_t>(first - begin()), to = static_cast<size_t>(last - begin());
    buf_.erase(buf_.begin() + static_cast<std::ptrdiff_t>(head_ + from),
               buf_.begin() + static_cast<std::ptrdiff_t>(head_ + to));
    return begin() + from;
}

namespace {

// It is made once by param_hub_initclass. Before then, parameter_get_hub_for_patcher creates no
// hub.
t_noxclass *s_hubclass = nullptr;

#define S(text) PARAM_SYM(text)

// Null and freed objects are both refused, so attach, detach and attach_remotes never call into a
// freed object.
bool live(void *x) { return x && nox_kernel_internal::is_live(x); }

using SortKeys = std::vector<std::pair<t_atom_long, t_symbol *>>;


// True when the keys appear, in the same order, among keys known to be in order: then they are
// in order too (a symbol's text never changes, so equal keys compare the same way).
template <typename Key>
bool runs_along(const std::vector<Key> &keys, const SortKeys &known)
{
    // j only moves forward, so each key must be found after the previous match. For example, keys
    // (1,a),(3,c) run along known (1,a),(2,b),(3,c). Keys (3,c),(1,a) do not, because no (1,a)
    // follows the match of (3,c).
    size_t j = 0;
    for (const Key &k : keys) {
        while (j < known.size() && (known[j].first != k.order || known[j].second != k.name))
            j++;
        if (j == known.size())
            return false;
        j++;
    }
    return true;
}

// Sorts records by order, then long name (param_object_compare), reading each record once.
// With `known`, the keys of a list already in order: a list running along them is left as it is
// without comparing names, and `known` is given the keys of the list as sorted.
template <typename Records> void sort_records(Records &records, SortKeys *known = nullptr)
{
    // Each key copies the order and name, so the comparisons never reach back into the records. A
    // record without a long name sorts under _sym_nothing.
    struct Key {
        t_atom_long order;
        t_symbol *name;
        t_param_object *record;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    // Records are touched four places ahead, so each one's order field is in cache when its key is
    // made.
    constexpr size_t ahead = 4;
    for (size_t i = 0; i < records.size(); i++) {
        if (i + ahead < records.size())
            __builtin_prefetch(&records[i + ahead]->parameter_order);
        t_param_object *r = records[i];
        keys.push_back({r->parameter_order, r->parameter_longname ? r->parameter_longname : _sym_nothing, r});
    }
    auto before = [](const Key &a, const Key &b) {
        if (a.order != b.order)
            return a.order < b.order;
        return std::strcmp(a.name->name, b.name->name) < 0;
    };
    // The hub's tick sorts the records it left pending, which are mostly in order already (and
    // mostly the ones the tick before put back).
    bool in_order = (known && runs_along(keys, *known)) || std::is_sorted(keys.begin(), keys.end(), before);
    if (!in_order) {
        // The stable sort keeps records with equal order and name in their previous relative
        // order. The records are written back only when something moved.
        std::stable_sort(keys.begin(), keys.end(), before);
        for (size_t i = 0; i < keys.size(); i++)
            records[i] = keys[i].record;
    }
    // known is rewritten even when nothing moved, so the next tick compares against the keys of
    // this sorted list.
    if (known) {
        known->resize(keys.size());
        for (size_t i = 0; i < keys.size(); i++)
            (*known)[i] = {keys[i].order, keys[i].name};
    }
}

t_object *patcher_of(t_object *x) { return param_patcher_of(x); }

t_object *toplevel_of(t_object *patcher) { return param_toplevel_of(patcher); }

bool is_toplevel(t_object *patcher) { return patcher && toplevel_of(patcher) == patcher; }

// The name of the owner patcher's name table, worked out once (the patcher's address does not
// change; without an owner patcher it is the empty symbol).
t_symbol *owner_tablename(t_param_hub *x)
{
    if (!x->owner_patcher)
        return _sym_nothing;
    if (!x->tablename)
        x->tablename = param_object_patcher_to_hashtab_name(x->owner_patcher);
    return x->tablename;
}

// gensym runs once, on first use. param_hub_notify compares the message against this symbol by
// pointer.
t_symbol *ps_attr_modified()
{
    static t_symbol *s = gensym("attr_modified");
    return s;
}

// Only records with a type up to PARAM_TYPE_ENUM, parameter_bogus 0 (neither inactive nor a
// placeholder) and the automated visibility get a table slot.
bool automatable(const t_param_object *r)
{
    return r->parameter_type <= PARAM_TYPE_ENUM && r->parameter_bogus == 0 && r->parameter_invisible == PARAM_VISIBLE_AUTOMATED;
}

void attach_to(t_param_hub *x, void *server)
{
    if (live(server))
        object_attach_byptr(x, server);
}

void detach_from(t_param_hub *x, void *server)
{
    if (live(server))
        object_detach_byptr(x, server);
}

// ---- the index of a list by name ------------------------------------------------------------------

void index_clear(ParamSet *s)
{
    // With indexed false, the next listed_under_name_of rebuilds the index from the list.
    s->indexed = false;
    s->byname.clear();
    s->listings.clear();
}

// The index's key of a long name (the flat map takes no null key: a record without a long name is
// counted under a key of its own).
const void *name_key(t_symbol *name)
{
    static const char s_noname = 0;
    return name ? static_cast<const void *>(name) : &s_noname;
}

// Counts `times` listings of r under name.
void index_count(ParamSet *s, t_param_object *r, t_symbol *name, long times)
{
    // e.first names r only when r is the first and single listing of its name; any later count
    // clears it. For example, the first count of a name with times 1 gives first = r and count 1.
    // A second record then gives first = null and count 2.
    ParamSet::NameCount &e = s->byname.get_or_insert(name_key(name), ParamSet::NameCount{});
    e.first = e.count == 0 && times == 1 ? r : nullptr;
    e.count += times;
}

void index_uncount(ParamSet *s, t_symbol *name, long times)
{
    ParamSet::NameCount *e = s->byname.find(name_key(name));
    if (!e)
        return;
    e->count -= times;
    e->first = nullptr; // which listed record remains is not known without a search
    // The entry goes once its count reaches zero, so a name with no listing is not found.
    if (e->count <= 0)
        s->byname.erase(name_key(name));
}

// Counts one more listing of r, under its current name (its listings must already be there).
void index_add(ParamSet *s, t_param_object *r)
{
    // r's listing remembers the name it was counted under and how many times, so index_follow can
    // move all of them on a rename. A duplicate listing of r raises the count.
    auto &listing = s->listings.get_or_insert(r, std::pair<t_symbol *, long>(nullptr, 0));
    index_count(s, r, r->parameter_longname, 1);
    listing.first = r->parameter_longname;
    listing.second++;
}

// Moves r's listings to its current name when it was renamed since they were counted.
void index_follow(ParamSet *s, t_param_object *r)
{
    // Without an index there is nothing to move: it will be built from the current names.
    if (!s->indexed)
        return;
    auto *listing = s->listings.find(r);
    if (!listing || listing->first == r->parameter_longname)
        return;
    index_uncount(s, listing->first, listing->second);
    index_count(s, r, r->parameter_longname, listing->second);
    listing->first = r->parameter_longname;
}

// Takes one listing of r out.
void index_drop_one(ParamSet *s, t_param_object *r)
{
    // One listing is uncounted under the name it was counted under, not r's current name. r leaves
    // the listing map with its last listing.
    auto *listing = s->listings.find(r);
    if (!listing)
        return;
    index_uncount(s, listing->first, 1);
    if (--listing->second <= 0)
        s->listings.erase(r);
}

// The whole list is counted from scratch, so a record listed twice is counted twice.
void index_build(ParamSet *s)
{
    index_clear(s);
    for (t_param_object *r : s->list)
        index_add(s, r);
    s->indexed = true;
}

// The first listed record named like r, or null. A name with one listed record is answered by
// the index (after checking that record still bears it); any other is searched for.
t_param_object *listed_under_name_of(ParamSet *s, t_param_object *r)
{
    // The index is built on first use; otherwise only r's own rename is followed. Other records
    // renamed unseen are caught by the check on the one remaining listing below.
    if (!s->indexed)
        index_build(s);
    else
        index_follow(s, r);
    t_symbol *name = r->parameter_longname;
    const ParamSet::NameCount *e = s->byname.find(name_key(name));
    if (!e)
        return nullptr;
    // e.first survives only while a name has exactly one listing. With more listings, or after an
    // uncount cleared it, the list is searched in order, so the answer is the earliest listed
    // record of that name.
    t_param_object *only = e->count == 1 ? e->first : nullptr;
    if (only && only->parameter_longname == name)
        return only;
    if (only)
        index_build(s); // a listed record was renamed unseen: count again
    auto found = std::find_if(s->list.begin(), s->list.end(), [name](t_param_object *o) { return o->parameter_longname == name; });
    return found != s->list.end() ? *found : nullptr;
}

// Drops the containers of a set (never the records).
void release_set(ParamSet *s)
{
    // The counts become -1, which param_hub_has_gathered reads as not gathered. The file reference
    // table object is freed; no record is.
    index_clear(s);
    s->haslist = false;
    s->list.clear();
    s->table.clear();
    s->count = -1;
    s->remotes.clear();
    s->remotecount = -1;
    if (s->filereftable) {
        object_free(s->filereftable);
        s->filereftable = nullptr;
    }
    s->filereflist.clear();
    s->filerefcount = -1;
    s->attached = 0;
}

// Every record and remote of the set is detached. live() skips null and freed entries.
void detach_set(t_param_hub *x, ParamSet *s)
{
    for (t_param_object *r : s->list)
        detach_from(x, r);
    for (t_object *r : s->remotes)
        detach_from(x, r);
    s->attached = 0;
}

// Each remote is told its position in the remote list as its index. Freed remotes keep their
// positions but are skipped, so the others' indices match their slots.
void attach_remotes(t_param_hub *x, ParamSet *s)
{
    for (size_t i = 0; i < s->remotes.size(); i++) {
        t_object *r = s->remotes[i];
        if (!live(r))
            continue;
        object_attach_byptr_register(x, r, _sym_nobox); // remotes are not registered by anyone else
        t_atom a;
        atom_setlong(&a, static_cast<t_atom_long>(i));
        object_method_typed(r, S("index"), 1, &a, nullptr);
    }
    s->attached = 1;
}

// Removes a record from one set, leaving its table slots empty.
void drop_from_set(ParamSet *s, t_param_object *r)
{
    // The index is cleared rather than patched, because r may be listed more than once. Table
    // slots become null instead of being removed, so the indices other records hold stay valid.
    index_clear(s);
    s->list.erase(std::remove(s->list.begin(), s->list.end(), r), s->list.end());
    for (auto &slot : s->table)
        if (slot == r)
            slot = nullptr;
    s->filereflist.erase(std::remove(s->filereflist.begin(), s->filereflist.end(), r), s->filereflist.end());
    // A file reference key is removed only while it still holds r, because another record of the
    // same long name may own it.
    if (s->filereftable && r->parameter_longname) {
        t_object *held = nullptr;
        if (hashtab_lookup(s->filereftable, r->parameter_longname, &held) == NOX_ERR_NONE && held == &r->ob)
            hashtab_chuckkey(s->filereftable, r->parameter_longname);
    }
}

// Every record of the name table with its key.
std::vector<std::pair<t_symbol *, t_param_object *>> table_entries(t_hashtab *names)
{
    // Only entries that are parameter objects are returned. The key array from hashtab_getkeys is
    // freed here.
    std::vector<std::pair<t_symbol *, t_param_object *>> out;
    if (!names)
        return out;
    long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(names, &n, &keys) != NOX_ERR_NONE || !keys)
        return out;
    out.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) {
        t_object *o = nullptr;
        if (hashtab_lookup(names, keys[i], &o) == NOX_ERR_NONE && param_object_is(o))
            out.emplace_back(keys[i], reinterpret_cast<t_param_object *>(o));
    }
    sysmem_freeptr(keys);
    return out;
}

std::vector<t_param_object *> table_records(t_hashtab *names)
{
    std::vector<t_param_object *> out;
    for (auto &e : table_entries(names))
        out.push_back(e.second);
    return out;
}

// The name table is unlinked in this order: out of the owner patcher's obex, off the hub's
// attachments, out of the registry. Then its reverse table, kept in the name symbol's thing, is
// freed and the symbol cleared, before hashtab_chuck is called on the table.
void delete_nametable(t_param_hub *x)
{
    t_symbol *name = owner_tablename(x);
    t_hashtab *names = param_nametable(name);
    if (!names)
        return;
    if (x->owner_patcher)
        object_obex_chuck(x->owner_patcher, S("_parameter_hash"));
    object_detach_byptr(x, names);
    object_unregister(names);
    if (auto *reverse = reinterpret_cast<t_hashtab *>(name->thing)) {
        name->thing = nullptr;
        object_free(reverse);
    }
    hashtab_chuck(names);
}

// ---- gather --------------------------------------------------------------------------------------

// Deletes the placeholders (records whose objects were freed) from the name table, which releases
// them, and from the current set; answers the table's other records.
std::vector<t_param_object *> prune(t_param_hub *x, t_hashtab *names)
{
    std::vector<t_param_object *> kept;
    auto entries = table_entries(names);
    kept.reserve(entries.size());
    for (auto &[key, r] : entries) {
        if (r->parameter_bogus < 2) {
            kept.push_back(r);
            continue;
        }
        // A placeholder leaves the current list, and its own table slot (checked against its
        // index), before its entry is deleted, so neither still points at it.
        if (ParamSet *cur = x->current) {
            index_clear(cur);
            cur->list.erase(std::remove(cur->list.begin(), cur->list.end(), r), cur->list.end());
            if (r->parameter_index >= 0 && r->parameter_index < static_cast<t_atom_long>(cur->table.size()) &&
                cur->table[static_cast<size_t>(r->parameter_index)] == r)
                cur->table[static_cast<size_t>(r->parameter_index)] = nullptr;
        }
        // The reverse table is keyed by the record's address.
        if (t_hashtab *reverse = param_reversetable(owner_tablename(x)))
            hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(r));
        hashtab_delete(names, key); // releases the placeholder
    }
    return kept;
}

bool lies_directly_in(t_object *o, t_object *patcher) { return o && patcher_of(o) == patcher; }

void gather_remotes(t_param_hub *x, ParamSet *target, long flag)
{
    // remotecount becomes 0 even when the patcher has no remote hash, so a gather never leaves -1
    // there.
    target->remotecount = 0;
    t_object *hash = nullptr;
    if (!x->owner_patcher || object_obex_lookup(x->owner_patcher, S("_remote_hash"), &hash) != NOX_ERR_NONE || !hash)
        return;
    std::vector<t_object *> all;
    {
        auto *h = reinterpret_cast<t_hashtab *>(hash);
        long n = 0;
        t_symbol **keys = nullptr;
        if (hashtab_getkeys(h, &n, &keys) == NOX_ERR_NONE && keys) {
            for (long i = 0; i < n; i++) {
                t_object *o = nullptr;
                if (hashtab_lookup(h, keys[i], &o) == NOX_ERR_NONE && live(o))
                    all.push_back(o);
            }
            sysmem_freeptr(keys);
        }
    }
    std::vector<t_object *> collected;
    ParamSet *cur = x->current;
    // On a pupdate gather (flag set), the remotes lying directly in the owner patcher come from
    // the current list, in its order. Those elsewhere are taken from the hash. Otherwise all of
    // them come from the hash.
    if (flag && cur && cur->remotecount > 0) {
        for (t_object *r : cur->remotes)
            if (live(r) && lies_directly_in(r, x->owner_patcher))
                collected.push_back(r);
        for (t_object *r : all)
            if (!lies_directly_in(r, x->owner_patcher))
                collected.push_back(r);
    } else {
        collected = all;
    }
    // The stable sort by lastindex then decides the order. The unsigned cast places a remote whose
    // lastindex is -1 after every numbered one.
    std::stable_sort(collected.begin(), collected.end(), [](t_object *a, t_object *b) {
        return static_cast<uint64_t>(param_remote_lastindex(a)) < static_cast<uint64_t>(param_remote_lastindex(b));
    });
    // An empty result leaves remotes empty, as release_set left them, with remotecount 0.
    if (!collected.empty()) {
        target->remotes = collected;
        target->remotecount = static_cast<t_atom_long>(collected.size());
    }
}

void gather_filerefs(ParamSet *target)
{
    // Active file-type records are counted first, so the table is made only when there is at least
    // one. filerefcount is set even if hashtab_new fails.
    t_atom_long n = 0;
    for (t_param_object *r : target->list)
        if (r->parameter_type == PARAM_TYPE_FILE && r->parameter_bogus == 0)
            n++;
    if (n > 0) {
        target->filereftable = hashtab_new(0);
        if (target->filereftable) {
            hashtab_flags(target->filereftable, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
            for (t_param_object *r : target->list)
                if (r->parameter_type == PARAM_TYPE_FILE && r->parameter_bogus == 0) {
                    hashtab_store(target->filereftable, r->parameter_longname, &r->ob);
                    target->filereflist.push_back(r);
                }
        }
    }
    target->filerefcount = n;
}

// ---- methods ---------------------------------------------------------------------------------------

void hub_add(t_param_hub *x, t_param_object *r)
{
    // A record added before any gather goes into sets[0].
    if (!x->current)
        x->current = x->sets[0];
    ParamSet *cur = x->current;
    cur->haslist = true;
    if (r->parameter_bogus >= 2)
        x->placeholders = 1;
    if (t_param_object *old = listed_under_name_of(cur, r)) {
        // r is already listed and not a placeholder, so only the hub's attachment to it is
        // renewed.
        if (old == r && old->parameter_bogus < 2) {
            attach_to(x, r);
            return;
        }
        if (old != r && old->parameter_bogus < 2) {
            error("attempting to replace a non-bogus object in param_hub_add_parameter!");
            // The displaced record is live: it takes a free name at its next load step instead
            // of being left outside the table.
            if (live(old)) {
                old->loaded = 0;
                if (old->load_task)
                    qelem_set(old->load_task);
            }
        }
        // old is the first listed record of its name, so its first listing is that place.
        auto place = std::find(cur->list.begin(), cur->list.end(), old);
        if (place != cur->list.end())
            *place = r;
        else
            cur->list.push_back(r); // not reached: the index counts only listed records
        index_drop_one(cur, old);
        index_add(cur, r);
        attach_to(x, r);
        // r takes every table slot old held, along with that slot's index. A placeholder replaced
        // by r therefore hands over its automation slot.
        for (size_t i = 0; i < cur->table.size(); i++)
            if (cur->table[i] == old) {
                cur->table[i] = r;
                r->parameter_index = static_cast<t_atom_long>(i);
            }
    } else {
        // A record of an unlisted name goes in before the first record of equal or greater order,
        // which keeps the list sorted by order. Names of equal order are not compared here.
        auto at = std::find_if(cur->list.begin(), cur->list.end(),
                               [r](t_param_object *o) { return o->parameter_order >= r->parameter_order; });
        cur->list.insert(at, r);
        index_add(cur, r);
        attach_to(x, r);
    }
    // Clients hear param_add with the record after both a replacement and an insertion.
    object_notify(x, S("param_add"), r);
}

// This is the target of a deferred call: the device is told blob_changed from the low-priority
// queue.
void send_blob_changed(t_object *device, t_symbol *, short, t_atom *) { object_method(device, S("blob_changed")); }

void hub_record_modified(t_param_hub *x, t_param_object *r, t_object *attr)
{
    static t_symbol *const s_order = gensym("parameter_order"), *const s_lval = gensym("parameter_lval"),
                           *const s_valueof = gensym("valueof"), *const s_modify = gensym("param_modify");
    // Every value a record takes notifies its linear and modulated values' attributes (the
    // record class's own): those are told by their pointers before any look-up.
    static t_object *const lval_attr = class_attr_get(object_class(r), s_lval);
    static t_object *const mval_attr = class_attr_get(object_class(r), PARAM_SYM("parameter_mval"));
    t_symbol *name = nullptr;
    // attr may be one of the two value attributes, known by pointer; another attribute, known by
    // attr_isattribute; or any other object, asked for its name with getname. A null attr leaves
    // the name null.
    if (attr && (attr == lval_attr || attr == mval_attr))
        name = reinterpret_cast<t_attr *>(attr)->name;
    else if (attr && attr_isattribute(attr))
        name = reinterpret_cast<t_attr *>(attr)->name;
    else if (attr)
        name = static_cast<t_symbol *>(object_method(attr, _sym_getname));
    if (name == PARAM_SYM("parameter_bogus"))
        x->placeholders = 1;
    else if (name == PARAM_SYM("parameter_longname") && x->current)
        index_follow(x->current, r);
    // A change of order re-sorts the current list at once, so the ordered insert in hub_add keeps
    // working.
    if (name == s_order) {
        if (x->current)
            sort_records(x->current->list);
    } else if (name == s_lval && std::atomic_ref<int32_t>(r->setting_count).load() == 0) {
        param_hub_create_param_automation(x, r);
    }
    // The restore state is asked last: most changes are not of a stored value.
    if (param_object_is_stored(r) && r->stored_value_changed && (name == s_lval || name == s_valueof) &&
        x->plug_device && !x->blob_setting && !param_hub_restoring(x))
        defer_low(x->plug_device, as_method(send_blob_changed), nullptr, 0, nullptr);
    // Every change, whatever its name, is passed on to the hub's clients as param_modify with the
    // record, the name and the attribute.
    t_param_modify_info info = {r, name, attr};
    object_notify(x, s_modify, &info);
}

void *param_hub_notify(t_param_hub *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Records speak most often (every attribute change): they are recognised first.
    if (param_object_is(sender)) {
        auto *r = static_cast<t_param_object *>(sender);
        if (msg == ps_attr_modified())
            hub_record_modified(x, r, static_cast<t_object *>(data));
        else if (msg == _sym_free) {
            object_detach_byptr(x, sender);
            object_notify(x, S("param_remove"), r);
        }
        return nullptr;
    }
    // Name table notices carry the key; a key whose entry is missing or is not a record is
    // ignored. hashtab_entry_new adds the record through hub_add. hashtab_entry_free only detaches
    // it and tells clients, leaving the sets as they are.
    t_hashtab *names = param_nametable(owner_tablename(x));
    if (sender && sender == names && names) {
        t_object *o = nullptr;
        auto *key = static_cast<t_symbol *>(data);
        if (hashtab_lookup(names, key, &o) != NOX_ERR_NONE || !param_object_is(o))
            return nullptr;
        auto *r = reinterpret_cast<t_param_object *>(o);
        if (msg == S("hashtab_entry_new")) {
            hub_add(x, r);
        } else if (msg == S("hashtab_entry_free")) {
            detach_from(x, r);
            object_notify(x, S("param_remove"), r);
        }
        return nullptr;
    }
    if (sender && sender == x->owner_patcher) {
        // A pupdate regathers at once. A hub without a device swaps here; a hub with one does not.
        if (msg == S("pupdate")) {
            param_hub_gather(x, 1);
            if (!x->plug_device)
                param_hub_swap(x);
        } else if (msg == _sym_free) {
            // owner_freed is set only when the owner is a top-level patcher, so that
            // param_hub_free frees its records. The name table goes with the owner either way.
            if (is_toplevel(x->owner_patcher))
                x->owner_freed = 1;
            object_detach_byptr(x, x->owner_patcher);
            delete_nametable(x);
            x->owner_patcher = nullptr;
        }
        return nullptr;
    }
    if (sender && sender == x->window) {
        if (msg == _sym_free) {
            object_detach_byptr(x, sender);
            x->window = nullptr;
        }
        return nullptr;
    }
    // A freed remote's slot becomes null instead of being removed, which keeps the indices
    // attach_remotes gave the others.
    if (msg == _sym_free && sender && object_classname(sender) == S("stage.remote~")) {
        object_detach_byptr(x, sender);
        if (x->current)
            for (auto &slot : x->current->remotes)
                if (slot == sender)
                    slot = nullptr;
    }
    return nullptr;
}

// The queued removal of hubs that subpatchers were given.
long remove_subhub(t_jpatcher *p, void *)
{
    // The traverse calls this for each patcher; a top-level patcher keeps its hub. A subpatcher's
    // hub takes its name table with it, leaves the obex and is freed.
    t_object *po = &p->p_ob;
    if (is_toplevel(po))
        return 0;
    t_object *hub = nullptr;
    if (object_obex_lookup(po, S("_parameter_hub"), &hub) == NOX_ERR_NONE && hub) {
        auto *h = reinterpret_cast<t_param_hub *>(hub);
        delete_nametable(h);
        object_obex_chuck(po, S("_parameter_hub"));
        object_free(h);
    }
    return 0;
}

void subhub_removal(t_param_hub *x, t_symbol *, short, t_atom *)
{
    // Only the hub of a top-level patcher clears the hubs below it. The traverse's result is not
    // read.
    if (!x->owner_patcher || !is_toplevel(x->owner_patcher))
        return;
    t_atom_long result = 0;
    object_method(x->owner_patcher, S("traverse"), reinterpret_cast<void *>(remove_subhub), nullptr, &result);
}

void automation_states_task(t_param_hub *x, t_symbol *, short, t_atom *) { param_hub_gather_automation_states(x); }

void *param_hub_new_gimme(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_param_hub *>(object_alloc(s_hubclass));
    if (!x)
        return nullptr;
    // The single argument, when it is an object atom, is the owner patcher. The sets, the pending
    // list, the sort keys and both locks are heap objects that param_hub_free deletes.
    t_object *patcher = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    x->sets[0] = new ParamSet;
    x->sets[1] = new ParamSet;
    x->pending = new std::vector<t_param_object *>;
    x->pending_lock = new std::mutex;
    x->tick_keys = new SortKeys;
    x->restore_lock = new std::mutex;
    x->owner_patcher = patcher;
    if (patcher)
        object_attach_byptr_register(x, patcher, _sym_nobox);
    t_object *iface = nullptr;
    // Only a plug interface whose plugcontext is 1 links the hub to the host. The device is then
    // taken from the same patcher's obex.
    if (patcher && object_obex_lookup(patcher, S("##pluginterface##"), &iface) == NOX_ERR_NONE && iface &&
        object_attr_getlong(iface, S("plugcontext")) == 1) {
        x->plug_interface = iface;
        t_object *device = nullptr;
        if (object_obex_lookup(patcher, S("##plugdevice##"), &device) == NOX_ERR_NONE)
            x->plug_device = device;
    }
    // The hub follows the name table's entry notices when that table already exists.
    if (t_hashtab *names = param_nametable(param_object_patcher_to_hashtab_name(patcher)))
        object_attach_byptr(x, names);
    // The subpatcher hub removal runs later, from the low-priority queue, after this creation has
    // returned.
    defer_low(x, as_method(subhub_removal), nullptr, 0, nullptr);
    return x;
}

void param_hub_free(t_param_hub *x)
{
    {
        // Records that outlive the hub are no longer in its pending list.
        std::lock_guard<std::mutex> hold(*x->pending_lock);
        for (t_param_object *r : *x->pending)
            if (param_object_is(r))
                r->hub_pending = 0;
        x->pending->clear();
    }
    // With releasing set, param_hub_forget does nothing, so records freed below leave the sets
    // alone while they are torn down.
    x->releasing = 1;
    if (x->window) {
        object_free(x->window);
        x->window = nullptr;
    }
    if (x->owner_patcher)
        object_detach_byptr(x, x->owner_patcher);
    ParamSet *cur = x->current;
    // current is cleared before any record is freed, so no notice arriving during the teardown
    // finds a current set.
    x->current = nullptr;
    if (cur) {
        detach_set(x, cur);
        if (x->owner_freed) {
            // The records of a freed top-level patcher go with its hub; each one only once, and
            // none that is already gone.
            std::vector<t_param_object *> records = cur->list;
            index_clear(cur);
            cur->list.clear();
            for (size_t i = 0; i < records.size(); i++) {
                // A record listed more than once is freed only at its first place.
                if (std::find(records.begin(), records.begin() + static_cast<long>(i), records[i]) != records.begin() + static_cast<long>(i))
                    continue;
                if (param_object_is(records[i]))
                    object_free(records[i]);
            }
        }
        release_set(cur);
    }
    for (ParamSet *&s : x->sets) {
        release_set(s);
        delete s;
        s = nullptr;
    }
    param_restore_table_free(x->restore_table);
    x->restore_table = nullptr;
    param_restore_table_free(x->applying_table);
    x->applying_table = nullptr;
    if (x->returned_blob)
        sysmem_freeptr(x->returned_blob);
    if (x->kept_blob)
        sysmem_freeptr(x->kept_blob);
    if (x->stored_names)
        object_free(x->stored_names);
    delete x->pending;
    delete x->pending_lock;
    delete x->tick_keys;
    delete x->restore_lock;
}

// Thin wrappers give the message table the public functions with a method's return type.
// has_gathered returns its answer cast to a pointer.
void *hub_tick_method(t_param_hub *x)
{
    param_hub_tick(x);
    return nullptr;
}
void *hub_gather_method(t_param_hub *x, long flag) { param_hub_gather(x, flag); return nullptr; }
void *hub_swap_method(t_param_hub *x) { param_hub_swap(x); return nullptr; }
void *hub_has_gathered_method(t_param_hub *x) { return reinterpret_cast<void *>(param_hub_has_gathered(x)); }
void *hub_getscheduler_method(t_param_hub *x) { return param_hub_getscheduler(x); }
void *hub_substitute_method(t_param_hub *x, t_param_object *old, t_param_object *now)
{
    param_hub_substitute_curdata(x, old, now);
    return nullptr;
}
// The error code is the method's value, and the existence answer comes back through answer.
void *hub_automapping_method(t_param_hub *x, t_atom_long index, t_atom_long *answer)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(param_hub_automappingindexexists(x, index, answer)));
}
void *hub_names_method(t_param_hub *x, t_symbol *path) { return param_hub_getnamesforboxpath(x, path); }

} // namespace

void param_hub_initclass(void)
{
    // Repeated calls return here, so the class is made and registered once. The store and
    // automation modules add their methods before registration.
    if (s_hubclass)
        return;
    s_hubclass = class_new("param_hub", as_method(param_hub_new_gimme), as_method(param_hub_free), sizeof(t_param_hub),
                           nullptr, atomtype_gimme, 0);
    class_addmethod(s_hubclass, as_method(param_hub_notify), "notify", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_gather_method), "gather", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(param_hub_show_window), "show_window", 0);
    class_addmethod(s_hubclass, as_method(hub_swap_method), "swap", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_tick_method), "tick", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_has_gathered_method), "has_gathered", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_getscheduler_method), "getscheduler", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_substitute_method), "substitute_curdata", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_automapping_method), "automappingindexexists", atomtype_private, 0);
    class_addmethod(s_hubclass, as_method(hub_names_method), "getnamesforboxpath", atomtype_private, 0);
    param_store_addmethods(s_hubclass);
    param_automation_addmethods(s_hubclass);
    class_register(_sym_nobox, s_hubclass);
}

// ---- creation and lookup ----------------------------------------------------------------------------

void *parameter_get_hub_for_patcher(t_object *patcher, long create)
{
    if (!patcher)
        return nullptr;
    t_object *hub = nullptr;
    // A hub already in the patcher's obex is always answered. A new hub is made only with create
    // set and the class made.
    if (object_obex_lookup(patcher, S("_parameter_hub"), &hub) == NOX_ERR_NONE && hub)
        return hub;
    if (!create || !s_hubclass)
        return nullptr;
    t_symbol *name = param_object_patcher_to_hashtab_name(patcher);
    // A name table is made only when none is registered under the patcher's name. It goes into the
    // parameter namespace (whatever table register answers is the one used) and into the patcher's
    // obex. Its reverse table lives in the name symbol's thing.
    if (!param_nametable(name)) {
        t_hashtab *names = hashtab_new(0);
        if (!names)
            return nullptr;
        t_hashtab *registered = static_cast<t_hashtab *>(object_register(param_namespace(), name, names));
        if (!registered)
            registered = names;
        object_obex_storeflags(patcher, S("_parameter_hash"), &registered->ob, 2);
        t_hashtab *reverse = hashtab_new(0);
        if (reverse)
            hashtab_flags(reverse, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
        name->thing = reinterpret_cast<t_object *>(reverse);
    }
    t_atom a;
    atom_setobj(&a, patcher);
    hub = static_cast<t_object *>(object_new_typed(_sym_nobox, S("param_hub"), 1, &a));
    if (!hub)
        return nullptr;
    // The hub is stored in the obex only after creation. The deferred subpatcher removal runs
    // later, so it never sees a patcher that lacks its hub.
    object_obex_store(patcher, S("_parameter_hub"), hub);
    return hub;
}

void *object_parameter_get_hub(t_object *x)
{
    // Only the top-level patcher's hub is looked up, and none is created.
    t_object *top = toplevel_of(patcher_of(x));
    return top ? parameter_get_hub_for_patcher(top, 0) : nullptr;
}

t_atom_long param_hub_has_gathered(t_param_hub *x) { return x && x->current && x->current->count >= 0; }

t_scheduler *param_hub_getscheduler(t_param_hub *x)
{
    return x && x->owner_patcher ? scheduler_fromobject(x->owner_patcher) : nullptr;
}

void param_hub_gather(t_param_hub *x, long flag)
{
    // The gather fills the set that is not current, so the current set stays in use until
    // param_hub_swap. For example, with sets[0] current it fills sets[1].
    ParamSet *target = x->current == x->sets[0] ? x->sets[1] : x->sets[0];
    release_set(target);
    t_hashtab *names = param_nametable(owner_tablename(x));
    if (names) {
        target->list = prune(x, names);
        target->haslist = true;
        sort_records(target->list);
    }
    t_atom_long count = 0;
    std::vector<char> counted(target->list.size(), 0);
    for (size_t i = 0; i < target->list.size(); i++) {
        t_param_object *r = target->list[i];
        if (!automatable(r))
            continue;
        // With flag set, a record with index -1 whose owner lies directly in the owner patcher
        // stays out of the table, so a pupdate gives such records no new slot.
        if (flag && r->parameter_index == -1 && r->owner && patcher_of(r->owner) == x->owner_patcher)
            continue;
        counted[i] = 1;
        count++;
    }
    // With no countable record the table stays empty, and every record keeps whatever index it
    // had.
    if (count != 0) {
        target->table.assign(static_cast<size_t>(count), nullptr);
        t_atom_long slot = 0;
        // Slots go in list order. For example, sorted records A, B, C with B not automatable give
        // A slot 0, C slot 1 and B index -1.
        for (size_t i = 0; i < target->list.size(); i++) {
            t_param_object *r = target->list[i];
            if (counted[i] && slot < count) {
                target->table[static_cast<size_t>(slot)] = r;
                r->parameter_index = slot++;
            } else {
                r->parameter_index = -1;
            }
        }
    }
    target->count = count;
    gather_remotes(x, target, flag);
    gather_filerefs(target);
}

void param_hub_swap(t_param_hub *x)
{
    ParamSet *old = x->current;
    ParamSet *next = old == x->sets[0] ? x->sets[1] : x->sets[0];
    // The hub ends up a client of exactly the records of the new set: records in both sets stay
    // attached, the others are detached or attached (a full detach and attach would do the same
    // work twice for every record that stays, which is nearly all of them).
    // A gather that found the same records in the same order (the usual case: nothing came or
    // went) leaves nothing to detach or attach, and the two sorted copies are not needed.
    bool same = old && old->list == next->list;
    std::vector<t_param_object *> before, after;
    if (!same) {
        if (old)
            before.assign(old->list.begin(), old->list.end());
        after.assign(next->list.begin(), next->list.end());
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
    }
    if (old) {
        std::vector<t_param_object *> gone;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        for (t_param_object *r : gone)
            detach_from(x, r);
        // Remotes are always detached here and all reattached by attach_remotes, which also sends
        // them their indices again.
        for (t_object *r : old->remotes)
            detach_from(x, r);
        old->attached = 0;
    }
    x->current = next;
    // placeholders is worked out again from the new list.
    x->placeholders = std::any_of(next->list.begin(), next->list.end(),
                                  [](const t_param_object *r) { return r->parameter_bogus >= 2; });
    std::vector<t_param_object *> come;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(come));
    for (t_param_object *r : come)
        attach_to(x, r);
    attach_remotes(x, next);
    if (old)
        release_set(old);
    // With a device, the automation states are asked for later, from the low-priority queue.
    if (x->plug_device)
        defer_low(x, as_method(automation_states_task), nullptr, 0, nullptr);
}

void param_hub_substitute_curdata(t_param_hub *x, t_param_object *old, t_param_object *now)
{
    // The list is rebuilt unsorted from the name table. Only the first table slot holding old is
    // given to now.
    ParamSet *cur = x ? x->current : nullptr;
    if (!cur)
        return;
    if (t_hashtab *names = param_nametable(owner_tablename(x))) {
        index_clear(cur);
        cur->list = table_records(names);
        cur->haslist = true;
    }
    for (size_t i = 0; i < cur->table.size(); i++)
        if (cur->table[i] == old) {
            cur->table[i] = now;
            break;
        }
    x->placeholders = 1; // the rebuilt list may hold any placeholder of the table
}

void param_hub_placeholder_made(t_param_hub *x)
{
    if (x)
        x->placeholders = 1;
}

t_atomarray *param_hub_getnamesforboxpath(t_param_hub *x, t_symbol *boxpath)
{
    if (!x || !boxpath)
        return nullptr;
    // Names kept under stored_names answer first and are used once: the entry is deleted as it is
    // read. Otherwise the first placeholder with the same box path (compared by pointer) gives its
    // long name, short name and order as three atoms.
    if (x->stored_names) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(x->stored_names, boxpath, &ac, &av) == NOX_ERR_NONE && ac > 0) {
            t_atomarray *out = atomarray_new(ac, av);
            dictionary_deleteentry(x->stored_names, boxpath);
            return out;
        }
    }
    if (!x->current || boxpath == _sym_nothing)
        return nullptr;
    for (t_param_object *r : x->current->list) {
        if (r->parameter_bogus >= 2 && r->box_path == boxpath) {
            t_atom a[3];
            atom_setsym(a, r->parameter_longname);
            atom_setsym(a + 1, r->parameter_shortname);
            atom_setlong(a + 2, r->parameter_order);
            return atomarray_new(3, a);
        }
    }
    return nullptr;
}

t_atomarray *param_hub_getnamesforrecord(t_param_hub *x, t_param_object *record)
{
    if (!x)
        return nullptr;
    // With stored names the box path is always worked out. Without them, it is worked out only
    // when placeholders is set and a placeholder really is listed.
    if (x->stored_names)
        return param_hub_getnamesforboxpath(x, param_object_get_boxpath(record));
    if (!x->current)
        return nullptr;
    // The box path is worked out only when a placeholder could answer for it.
    if (!x->placeholders)
        return nullptr;
    for (t_param_object *r : x->current->list)
        if (r->parameter_bogus >= 2)
            return param_hub_getnamesforboxpath(x, param_object_get_boxpath(record));
    return nullptr;
}

t_noxerr param_hub_automappingindexexists(t_param_hub *x, t_atom_long index, t_atom_long *answer)
{
    // Only a null answer pointer fails. A null hub or a hub without a current set answers 0 with
    // no error. Otherwise answer is 1 when any listed record has that mapping index.
    if (!answer)
        return NOX_ERR_GENERIC;
    *answer = 0;
    if (!x || !x->current)
        return NOX_ERR_NONE;
    for (t_param_object *r : x->current->list)
        if (r->parameter_mapping_index == index) {
            *answer = 1;
            break;
        }
    return NOX_ERR_NONE;
}

// The automation point written to the host's parameter buffer: 40 bytes in native order.
struct ParamAutomationPoint {
    double time;
    t_atom_long index;
    float value;
    int32_t padding;
    int64_t reserved1;
    int64_t reserved2;
};
// The fields add up to 40 bytes only where t_atom_long is 8 bytes wide. On other builds the
// static_assert stops compilation.
static_assert(sizeof(ParamAutomationPoint) == 40, "an automation point is 40 bytes");

t_noxerr param_hub_create_param_automation(t_param_hub *x, t_param_object *r)
{
    // A point is written only for a record whose index is below the table's count, and only by a
    // hub with a plug interface. The value is the record's automation value narrowed to float.
    if (!x || !r || r->parameter_index < 0)
        return NOX_ERR_GENERIC;
    ParamSet *cur = x->current;
    if (!cur || cur->table.empty() || r->parameter_index >= cur->count || !x->plug_interface)
        return NOX_ERR_GENERIC;
    return param_hub_write_point(x, r->parameter_index, static_cast<float>(param_object_automation_value(r)));
}

t_noxerr param_hub_write_point(t_param_hub *x, t_atom_long index, float value)
{
    if (!x || !x->plug_interface)
        return NOX_ERR_GENERIC;
    t_object *buffer = static_cast<t_object *>(object_method(x->plug_interface, S("automationoutput")));
    if (!buffer)
        return NOX_ERR_GENERIC;
    // The time is the audio server's scheduler time when the interface has an audio buffer, and 0
    // otherwise. A null answer from the buffer's write counts as full.
    double time = 0.;
    if (t_object *audio = static_cast<t_object *>(object_method(x->plug_interface, S("audiobuffer"))))
        object_method(audio, S("server_getschedtime"), &time);
    ParamAutomationPoint point = {time, index, value, 0, 0, 0};
    void *stored = object_method(buffer, S("write"), reinterpret_cast<void *>(1), reinterpret_cast<void *>(1), &point);
    if (!stored) {
        post("create_param_automation: parambuffer is full!\n");
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

namespace {

// The record in a slot of the current table, after the checks every index operation makes.
t_param_object *record_at(t_param_hub *x, t_atom_long index)
{
    ParamSet *cur = x ? x->current : nullptr;
    // The index must be below both count and the table's size, and the slot found may still be
    // null.
    if (index < 0 || !cur || cur->table.empty() || index >= cur->count ||
        static_cast<size_t>(index) >= cur->table.size())
        return nullptr;
    return cur->table[static_cast<size_t>(index)];
}

// Leaves records pending for the next tick, each once, under one hold of the lock (a record's
// `hub_pending` tells that it is listed).
void add_pending(t_param_hub *x, t_param_object *const *records, size_t n)
{
    std::lock_guard<std::mutex> hold(*x->pending_lock);
    for (size_t i = 0; i < n; i++)
        if (!records[i]->hub_pending) {
            records[i]->hub_pending = 1;
            x->pending->push_back(records[i]);
        }
}

void set_value(t_param_hub *x, t_atom_long index, double value, double time, double ramp, double extra, bool automation)
{
    t_param_object *r = record_at(x, index);
    if (!r)
        return;
    // Automation values are clipped and stepped. The value is not applied now when
    // param_hub_store_restored_value takes it for an automation value, or when a restore is
    // running for a modulation value.
    double v = automation ? param_object_clip_and_step(r, value) : value;
    if (automation ? param_hub_store_restored_value(x, r->parameter_longname, v) : param_hub_restoring(x))
        return;
    double now = 0.;
    object_getftime(&r->ob, &now);
    param_object_ramp_start(r, automation, v, time, ramp);
    // A value with no ramp whose time has come ticks at once. The record is still left pending for
    // the next tick.
    if (ramp == 0. && time >= now)
        param_object_tick(r, 0, time);
    // Clients are told only when the record has some, and the notice carries the value narrowed to
    // float.
    if (r->client_count > 0) {
        t_param_automation_notice notice = {time, index, static_cast<float>(v), ramp, extra};
        object_notify(r, automation ? S("param_automate") : S("param_modulate"), &notice);
    }
    add_pending(x, &r, 1);
}

} // namespace

void param_hub_set_automation_value(t_param_hub *x, t_atom_long index, double value, double time, double ramp,
                                    double extra)
{
    set_value(x, index, value, time, ramp, extra, true);
}

void param_hub_set_modulation_value(t_param_hub *x, t_atom_long index, double value, double time, double ramp,
                                    double extra)
{
    set_value(x, index, value, time, ramp, extra, false);
}

void param_hub_tick(t_param_hub *x)
{
    ParamSet *cur = x ? x->current : nullptr;
    if (!cur || cur->count == 0)
        return;
    std::vector<t_param_object *> taken;
    SortKeys keys;
    {
        // Swapping the pending list and the last keys out under the lock lets records be added
        // while this tick sorts and runs them. hub_pending is cleared first so they can be listed
        // again.
        std::lock_guard<std::mutex> hold(*x->pending_lock);
        if (x->pending->empty())
            return;
        taken.swap(*x->pending);
        for (t_param_object *r : taken)
            r->hub_pending = 0;
        keys.swap(*x->tick_keys);
    }
    // Sorting against the previous tick's keys means an unchanged order costs no name comparisons.
    // The new keys go back for the next tick.
    sort_records(taken, &keys);
    {
        std::lock_guard<std::mutex> hold(*x->pending_lock);
        x->tick_keys->swap(keys);
    }
    std::vector<t_param_object *> running;
    running.reserve(taken.size());
    double t = 0.;
    bool timed = false;
    for (size_t k = 0; k < taken.size(); k++) {
        // The record three ahead is fetched; for the one after next, its owner, its value
        // attribute and the lines its last output notified through.
        if (k + 3 < taken.size())
            param_object_prefetch(taken[k + 3]);
        if (k + 2 < taken.size()) {
            __builtin_prefetch(taken[k + 2]->owner);
            __builtin_prefetch(taken[k + 2]->value_attribute);
            param_object_prefetch_ahead(taken[k + 2]);
        }
        t_param_object *r = taken[k];
        // The time is read once, from the first record, and used for every record of this tick.
        if (!timed) {
            object_getftime(&r->ob, &t);
            timed = true;
        }
        if (param_object_tick(r, 0, t))
            running.push_back(r);
    }
    // The records whose ramps go on are left pending again.
    if (!running.empty())
        add_pending(x, running.data(), running.size());
}

void param_hub_fileref_changed(t_param_hub *x, t_symbol *longname, t_symbol *path)
{
    // Only a long name found in the current file reference table is passed to the device, with
    // _sym_nothing standing for a null path.
    if (!x || !x->current || !x->current->filereftable || !x->plug_device || !longname)
        return;
    t_object *held = nullptr;
    if (hashtab_lookup(x->current->filereftable, longname, &held) != NOX_ERR_NONE || !held)
        return;
    t_atom a[2];
    atom_setsym(a, longname);
    atom_setsym(a + 1, path ? path : _sym_nothing);
    object_method_typed(x->plug_device, S("fileref_changed"), 2, a, nullptr);
}

void param_hub_gather_automation_states(t_param_hub *x)
{
    ParamSet *cur = x ? x->current : nullptr;
    // The device is found through the first slot's owner. Each record's automation state is asked
    // for by its table index, and an answer that is not a long gives 0.
    if (!cur || cur->count <= 0 || cur->table.empty())
        return;
    t_param_object *first = cur->table[0];
    if (!first || !first->owner)
        return;
    t_object *device = nullptr;
    object_parameter_getplugdevice(first->owner, &device);
    if (!device)
        return;
    for (size_t i = 0; i < cur->table.size(); i++) {
        // Each slot first checks that the hub still lives and its set is still current; otherwise
        // the pass ends.
        if (!live(x) || x->current != cur)
            return;
        t_param_object *r = cur->table[i];
        if (!r)
            continue;
        // A null slot is skipped, but a slot holding an object that is not a record ends the pass.
        if (!param_object_is(r))
            return;
        t_atom arg, answer;
        atom_setlong(&arg, r->parameter_index);
        atom_setsym(&answer, _sym_nothing);
        object_method_typed(device, S("getparameterstate"), 1, &arg, &answer);
        r->parameter_automation_state = atom_gettype(&answer) == atomtype_long ? static_cast<int32_t>(atom_getlong(&answer)) : 0;
    }
}

void param_hub_forget(t_param_hub *x, t_param_object *r)
{
    // r is removed from both sets, from focus and from the pending list. Nothing happens while the
    // hub is being released.
    if (!x || x->releasing)
        return;
    for (ParamSet *s : x->sets)
        if (s)
            drop_from_set(s, r);
    if (x->focused == r)
        x->focused = nullptr;
    std::lock_guard<std::mutex> hold(*x->pending_lock);
    if (r->hub_pending) {
        r->hub_pending = 0;
        x->pending->erase(std::remove(x->pending->begin(), x->pending->end(), r), x->pending->end());
    }
}

t_atom_long param_remote_lastindex(t_object *remote)
{
    long ac = 0;
    t_atom *av = nullptr;
    // The answer is -1 when the remote gives no lastindex value.
    t_atom_long v = -1;
    if (object_attr_getvalueof(remote, S("lastindex"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
        v = atom_getlong(av);
    if (av)
        sysmem_freeptr(av);
    return v;
}

// ---- print -------------------------------------------------------------------------------------------

namespace {

const char *status_word(const t_param_object *r)
{
    if (r->parameter_bogus == 1)
        return "inactive";
    if (r->parameter_bogus >= 2)
        return "bogus";
    return "";
}

} // namespace

void param_hub_print(t_param_hub *x)
{
    ParamSet *cur = x ? x->current : nullptr;
    if (!cur)
        return;
    // The list prints with positions and the table with slot numbers. A table slot that is null or
    // not a record prints as missing.
    if (cur->haslist) {
        post("==================Nox List");
        long n = 0;
        for (t_param_object *r : cur->list) {
            post("%ld: %s (%ld) %s", n++, r->parameter_longname->name, static_cast<long>(r->parameter_order), status_word(r));
        }
    }
    if (!cur->table.empty()) {
        post("==================Automation Table");
        for (long i = 0; i < cur->count; i++) {
            t_param_object *r = cur->table[static_cast<size_t>(i)];
            if (!r || !param_object_is(r))
                post("%ld: MISSING or NOGOOD!", i);
            else
                post("%ld: %s (%ld) %s", i, r->parameter_longname->name, static_cast<long>(r->parameter_order), status_word(r));
        }
    }
}

namespace {

t_param_hub *hub_of_object(t_object *x)
{
    auto *hub = static_cast<t_param_hub *>(object_parameter_get_hub(x));
    // A missing hub is reported to the user as an obtrusive error, and null is returned.
    if (!hub)
        object_error_obtrusive(x, "parameter: missing parameter hub.");
    return hub;
}

} // namespace

void object_parameter_print_hub(t_object *x)
{
    if (t_param_hub *hub = hub_of_object(x))
        param_hub_print(hub);
}

namespace {

void hub_bring_to_front(t_object *view, t_symbol *, short, t_atom *) { object_method(view, S("vis")); }

} // namespace

void param_hub_show_window(t_param_hub *x)
{
    if (!x)
        return;
    // An existing window is brought to the front by a deferred vis when visible, and made visible
    // otherwise. A window without a patcher view is left alone.
    if (x->window) {
        auto *view = static_cast<t_object *>(object_method(x->window, S("getpatcherview")));
        if (!view)
            return;
        if (object_attr_getlong(view, S("visible")))
            defer_low(view, as_method(hub_bring_to_front), nullptr, 0, nullptr);
        else
            object_attr_setlong(view, S("visible"), 1);
        return;
    }
    // The window's class belongs to the user-interface layer: it is made by name, and adds the
    // rows of the current list itself.
    t_atom a;
    atom_setobj(&a, x);
    auto *w = static_cast<t_object *>(object_new_typed(_sym_nobox, S("param_hub_window"), 1, &a));
    if (!w)
        return;
    x->window = w;
    // The hub attaches to its window, so the window's free notice clears x->window in
    // param_hub_notify.
    object_attach_byptr_register(x, w, _sym_nobox);
}

void param_hub_summon(t_object *x)
{
    // The window is reached through the show_window message rather than a direct call.
    if (t_param_hub *hub = hub_of_object(x))
        object_method(hub, S("show_window"));
}
