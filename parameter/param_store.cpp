// Saving and restoring through the parameter hub: the names and order a patcher file keeps per
// parameter object, the device state a host saves and restores (automatable values, the stored
// values of "Stored Only" and Blob parameters as the blob, File paths), remote indices, the
// restore cycle that lands every value at its end, and the hub's file-reference operations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

// Each use of S expands to its own lambda with its own static, so each place looks up its symbol
// once, on first use. Symbols made from equal texts are compared by pointer further down
// (names_meet_entries), which relies on gensym giving one symbol per text.
#define S(text) PARAM_SYM(text)

// The values a restore collects, by long name. A value is a list of plain atoms (see
// plain_atoms); a single atom, the usual case, is kept in the entry itself, so that storing a
// value makes no kernel object and applying one reads it where the name led.
struct ParamRestoreTable {
    // One value as the table holds it. When count is 1 the atom is in `one`; otherwise it is in
    // `many`. A count of 0 means the name was stored with no atoms, and endrestore treats that as
    // no value.
    struct Value {
        long count = 0;
        t_atom one{};
        std::vector<t_atom> many;
        // For count 1 this reads `one` even when `many` also holds that atom (a single object atom
        // that went through plain_atoms). For count 0 it reads an empty vector's data, so callers
        // check count before reading.
        const t_atom *atoms() const { return count == 1 ? &one : many.data(); }
    };
    // Keyed by the long name's symbol pointer, so each name has one entry and a later store under
    // that name replaces the earlier value.
    std::unordered_map<t_symbol *, Value> values;
};

// delete of a null pointer does nothing, so a hub that holds no table can pass its field as it is.
void param_restore_table_free(ParamRestoreTable *t) { delete t; }

namespace {

// The table fields are read without the restore lock (param_hub_restoring, the start of
// beginrestore) while another thread may swap them under it. The atomic load keeps that read
// whole.
ParamRestoreTable *load_table(ParamRestoreTable *const &field)
{
    return std::atomic_ref<ParamRestoreTable *const>(field).load();
}

// Writers hold the restore lock while storing. A thread in store_if_restoring therefore sees
// either the old table or the new one, never a table that is being freed.
void set_table(ParamRestoreTable *&field, ParamRestoreTable *value)
{
    std::atomic_ref<ParamRestoreTable *>(field).store(value);
}

// Reserving the expected count (one entry per record in the current list) lets beginrestore fill
// the map without rehashing along the way.
ParamRestoreTable *new_value_table(size_t expected)
{
    auto *t = new ParamRestoreTable;
    t->values.reserve(expected);
    return t;
}

// Takes a table from the hub (under its restore lock, so that a host thread storing a value
// into it meanwhile is done first) and frees it.
void free_table(t_param_hub *x, ParamRestoreTable *&field)
{
    ParamRestoreTable *t = nullptr;
    {
        std::lock_guard<std::mutex> hold(*x->restore_lock);
        t = load_table(field);
        set_table(field, nullptr);
    }
    // The delete happens after the lock is released, so freeing a large table does not keep host
    // threads waiting. Once the field is null, no thread can reach the table through it.
    delete t;
}

// Resetting the pointer and the length together means getblob's copy path only runs while a blob
// is really kept.
void free_kept_blob(t_param_hub *x)
{
    if (x->kept_blob) {
        sysmem_freeptr(x->kept_blob);
        x->kept_blob = nullptr;
        x->kept_blob_length = 0;
    }
}

// Atoms as a value table keeps them: numbers and symbols as they are, a text as its symbol,
// any other object (a nested dictionary or array that outside text may carry) as the empty
// symbol, so that no table, record or owner shares an object with another.
std::vector<t_atom> plain_atoms(long ac, const t_atom *av)
{
    // A negative count is clamped to an empty vector, so the loop below does not run. For example,
    // the list (a, 0.5, a dictionary) becomes (a, 0.5, empty symbol).
    std::vector<t_atom> out(static_cast<size_t>(std::max(0L, ac)));
    for (long i = 0; i < ac; i++) {
        const t_atom *a = av + i;
        if (atom_gettype(a) == atomtype_obj) {
            t_atom fixed;
            if (atomisstring(a))
                parameter_atom_fix_objects(a, &fixed, 0);
            else
                atom_setsym(&fixed, _sym_nothing);
            out[static_cast<size_t>(i)] = fixed;
        } else if (atom_gettype(a) == atomtype_long || atom_gettype(a) == atomtype_float ||
                   atom_gettype(a) == atomtype_sym) {
            out[static_cast<size_t>(i)] = *a;
        } else {
            atom_setsym(&out[static_cast<size_t>(i)], _sym_nothing);
        }
    }
    return out;
}

void table_store(ParamRestoreTable *t, t_symbol *name, long ac, const t_atom *av)
{
    if (!t || !name)
        return;
    // operator[] makes the entry when the name is new and returns the existing one otherwise.
    // Within a restore, the last store for a name is the one that wins.
    ParamRestoreTable::Value &v = t->values[name];
    // A single non-object atom goes straight into `one`. Clearing `many` drops any list stored
    // earlier under this name.
    if (ac == 1 && av && atom_gettype(av) != atomtype_obj) {
        v.many.clear();
        v.count = 1;
        v.one = *av;
        // A lone atom of some other non-object type becomes the empty symbol, the same as
        // plain_atoms would make it.
        if (atom_gettype(av) != atomtype_long && atom_gettype(av) != atomtype_float && atom_gettype(av) != atomtype_sym)
            atom_setsym(&v.one, _sym_nothing);
        return;
    }
    // Lists and single object atoms go through plain_atoms. A count of 0 (or a negative one)
    // leaves count at 0, which endrestore treats as not found, so the record falls to its default
    // branch.
    v.many = plain_atoms(ac, av);
    v.count = static_cast<long>(v.many.size());
    // A single object atom turned into its symbol lands in `many`. It is copied to `one` as well,
    // because atoms() reads `one` whenever count is 1.
    if (v.count == 1)
        v.one = v.many[0];
}

// Stores a value into the restore table while a restore collects; false when none does.
bool store_if_restoring(t_param_hub *x, t_symbol *name, long ac, const t_atom *av)
{
    // The lock keeps endrestore from moving or freeing the table between the load and the store.
    // Once endrestore has moved the table to applying_table this returns false, so values sent
    // while it applies go straight to the owners.
    std::lock_guard<std::mutex> hold(*x->restore_lock);
    ParamRestoreTable *t = load_table(x->restore_table);
    if (!t)
        return false;
    table_store(t, name, ac, av);
    return true;
}

// The atoms stored under a name; null when none are.
const ParamRestoreTable::Value *table_get(const ParamRestoreTable *t, t_symbol *name)
{
    // A null table or a null name gives null, the same as a name that was never stored.
    if (!t || !name)
        return nullptr;
    auto found = t->values.find(name);
    return found == t->values.end() ? nullptr : &found->second;
}

// Nothing is sent to a record whose owner was cleared (a bogus record) or for an empty value.
// Otherwise the atoms go through the owner's "valueof" attribute.
void set_owner_value(t_param_object *r, long ac, t_atom *av)
{
    if (r->owner && ac > 0 && av)
        object_attr_setvalueof(r->owner, S("valueof"), ac, av);
}

// A hub with no current set yields a static empty list, so callers can loop over the result
// without checking for null first.
const ParamRecordList &current_list(t_param_hub *x)
{
    static const ParamRecordList none;
    return x->current ? x->current->list : none;
}

// The hub's name table's records (prune has not run: placeholders are among them).
std::vector<t_param_object *> named_records(t_param_hub *x)
{
    // The name table is found by the table name of the owner patcher. Entries that are not live
    // parameter records are skipped, and the key array from hashtab_getkeys is freed once the walk
    // is done.
    std::vector<t_param_object *> out;
    if (!x->owner_patcher)
        return out;
    t_hashtab *names = param_nametable(param_object_patcher_to_hashtab_name(x->owner_patcher));
    if (!names)
        return out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(names, &n, &keys) != NOX_ERR_NONE || !keys)
        return out;
    for (t_atom_long i = 0; i < n; i++) {
        t_object *o = nullptr;
        if (hashtab_lookup(names, keys[i], &o) == NOX_ERR_NONE && param_object_is(o))
            out.push_back(reinterpret_cast<t_param_object *>(o));
    }
    sysmem_freeptr(keys);
    return out;
}

// Parses JSON text of a known length; the top value must be a dictionary, which the caller frees.
t_dictionary *parse_dictionary(const char *text, t_atom_long length)
{
    // Parsing is bounded by the given length, so the text needs no terminating zero. `out` starts
    // as the empty symbol, so a failed parse leaves no object behind to free.
    if (!text || length <= 0)
        return nullptr;
    t_jsonreader *reader = jsonreader_new();
    if (!reader)
        return nullptr;
    t_atom out;
    atom_setsym(&out, _sym_nothing);
    t_noxerr err = jsonreader_parse_len(reader, text, length, &out);
    object_free(reader);
    t_object *o = atom_gettype(&out) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&out)) : nullptr;
    if (err == NOX_ERR_NONE && o && atomisdictionary(&out))
        return reinterpret_cast<t_dictionary *>(o);
    // A top value that parsed but is not a dictionary (for example the array [1, 2]) is freed
    // here, and the caller receives null.
    if (o)
        object_free(o);
    return nullptr;
}

// The lambda writes the dictionary as the JSON writer's top value into a new handle, which the
// caller owns afterwards.
t_noxerr json_of(t_dictionary *d, t_handle *out)
{
    return jsonwriter_writetohandle(&d->ob, [](t_jsonwriter *w, t_object *o) { return jsonwriter_writedictionary(w, o); },
                                    out);
}

// ---- the blob ---------------------------------------------------------------------------------

// "blob": stored record's long name -> its stored atoms; null when no stored record has a value.
t_dictionary *blob_dictionary(t_param_hub *x)
{
    // The dictionary is made only when the first stored record with a value is reached, which is
    // why the result is null when there is none.
    t_dictionary *d = nullptr;
    for (t_param_object *r : current_list(x)) {
        if (!param_object_is_stored(r) || r->parameter_bogus != 0)
            continue;
        // A stored record that holds no stored atoms yet asks its owner for its current value and
        // keeps it through param_object_parameter_setblobval. A save made before any value was set
        // still carries what the owner shows.
        if ((!r->stored_value || atomarray_getsize(r->stored_value) == 0) && r->owner) {
            long ac = 0;
            t_atom *av = nullptr;
            if (object_getvalueof_ext(r->owner, &ac, &av, r) == NOX_ERR_NONE && av && ac > 0)
                param_object_parameter_setblobval(r, ac, av);
            if (av)
                sysmem_freeptr(av);
        }
        long ac = 0;
        t_atom *av = nullptr;
        if (!r->stored_value || atomarray_getatoms(r->stored_value, &ac, &av) != NOX_ERR_NONE || ac <= 0 || !av)
            continue;
        std::vector<t_atom> atoms = plain_atoms(ac, av);
        if (!d)
            d = dictionary_new();
        // If dictionary_new fails, d is still null, so returning null here leaves nothing made
        // behind.
        if (!d)
            return nullptr;
        dictionary_appendatoms(d, r->parameter_longname, static_cast<long>(atoms.size()), atoms.data());
    }
    return d;
}

// The nearest whole number of a value at single precision, halves away from zero; beyond the
// 64-bit range the range's end, and 0 for what is not a number.
t_atom_long whole(double v)
{
    // The value is narrowed to float first. For example, 2.5 rounds to 3, -2.5 to -3, and
    // 16777217.0 becomes 16777216 as a float. The bounds sit below the 64-bit limits, so llround
    // never receives a value out of range. Infinities fall to those bounds.
    float f = static_cast<float>(v);
    if (std::isnan(f))
        return 0;
    if (f >= 9.2e18f)
        return INT64_MAX;
    if (f <= -9.2e18f)
        return INT64_MIN;
    return static_cast<t_atom_long>(std::llround(f));
}

// The stored values of a blob dictionary into the restore table (while restoring) or straight to
// the owners. Ints and Enums take the nearest whole number, halves away from zero, of the value
// at single precision.
void apply_blob(t_param_hub *x, t_dictionary *blob)
{
    // All values are gathered and converted before the restore lock is taken. The lock is then
    // held only for the stores themselves, not for the reads from the dictionary.
    std::vector<std::pair<t_param_object *, std::vector<t_atom>>> values;
    for (t_param_object *r : current_list(x)) {
        // Only stored records that have a long name take a value from the blob. A name in the blob
        // that matches no such record is ignored, and a stored record missing from the blob keeps
        // its value.
        if (!param_object_is_stored(r) || !r->parameter_longname)
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(blob, r->parameter_longname, &ac, &av) != NOX_ERR_NONE || ac <= 0 || !av)
            continue;
        std::vector<t_atom> atoms = plain_atoms(ac, av);
        // Only float atoms are rounded: for an Int or Enum, 3.6 becomes 4 and 2.5 becomes 3. Long
        // and symbol atoms pass through unchanged.
        if (r->parameter_type == PARAM_TYPE_INT || r->parameter_type == PARAM_TYPE_ENUM)
            for (t_atom &a : atoms)
                if (atom_gettype(&a) == atomtype_float) {
                    atom_setlong(&a, whole(atom_getfloat(&a)));
                }
        values.emplace_back(r, std::move(atoms));
    }
    bool stored = false;
    {
        std::lock_guard<std::mutex> hold(*x->restore_lock);
        // The check and the stores happen under one lock. Either every value lands in the
        // collecting table, or none does and every value goes to its owner.
        if (ParamRestoreTable *t = load_table(x->restore_table)) {
            for (auto &[r, atoms] : values)
                table_store(t, r->parameter_longname, static_cast<long>(atoms.size()), atoms.data());
            stored = true;
        }
    }
    if (stored)
        return;
    for (auto &[r, atoms] : values)
        set_owner_value(r, static_cast<long>(atoms.size()), atoms.data());
}

// ---- file references -------------------------------------------------------------------------

t_param_object *fileref_record(t_param_hub *x, t_symbol *name)
{
    // Gives null when there is no current set or file-reference table, when the name is unknown or
    // not a live record, or when the record's owner has been cleared.
    if (!x->current || !x->current->filereftable || !name)
        return nullptr;
    t_object *o = nullptr;
    if (hashtab_lookup(x->current->filereftable, name, &o) != NOX_ERR_NONE || !param_object_is(o))
        return nullptr;
    auto *r = reinterpret_cast<t_param_object *>(o);
    return r->owner ? r : nullptr;
}

// When there is no current set, or its filerefcount is negative, a new set is gathered and swapped
// in before file references are read from it.
void ensure_filerefs(t_param_hub *x)
{
    if (!x->current || x->current->filerefcount < 0) {
        param_hub_gather(x, 0);
        param_hub_swap(x);
    }
}

// Sets the three file fields and hands the path on (to the restore table while restoring).
t_noxerr set_fileref(t_param_hub *x, t_symbol *name, t_symbol *displayname, t_symbol *displaypath, t_symbol *path)
{
    // The three fields are set before the value is handed on. The record therefore holds the new
    // path whether the path goes into the restore table or to the owner, and the hub is told about
    // the change in both cases.
    t_param_object *r = fileref_record(x, name);
    if (!r)
        return NOX_ERR_GENERIC;
    r->parameter_fileref_displayname = displayname;
    r->parameter_fileref_displaypath = displaypath;
    r->parameter_fileref_path = path;
    t_atom a;
    atom_setsym(&a, path);
    if (!store_if_restoring(x, r->parameter_longname, 1, &a))
        set_owner_value(r, 1, &a);
    param_hub_fileref_changed(x, r->parameter_longname, path);
    return NOX_ERR_NONE;
}

// A null text becomes the empty symbol. openfileref with a null display name or path therefore
// clears that field.
t_symbol *sym_of(const char *text) { return text ? gensym(text) : _sym_nothing; }

// ---- remotes -------------------------------------------------------------------------------------

std::vector<t_object *> remote_hash_objects(t_param_hub *x)
{
    // The remotes are the values of the hashtab stored as "_remote_hash" in the owner patcher's
    // obex. Null values are skipped, and the result is empty when there is no such entry.
    std::vector<t_object *> out;
    t_object *hash = nullptr;
    if (!x->owner_patcher || object_obex_lookup(x->owner_patcher, S("_remote_hash"), &hash) != NOX_ERR_NONE || !hash)
        return out;
    auto *h = reinterpret_cast<t_hashtab *>(hash);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(h, &n, &keys) != NOX_ERR_NONE || !keys)
        return out;
    for (t_atom_long i = 0; i < n; i++) {
        t_object *o = nullptr;
        if (hashtab_lookup(h, keys[i], &o) == NOX_ERR_NONE && o)
            out.push_back(o);
    }
    sysmem_freeptr(keys);
    return out;
}

// Sends the typed "index" message with a single long to the remote.
void send_index(t_object *remote, t_atom_long index)
{
    t_atom a;
    atom_setlong(&a, index);
    object_method_typed(remote, S("index"), 1, &a, nullptr);
}

// Fills a new dictionary and hands its JSON text out through an empty handle.
t_noxerr save_json(t_param_hub *x, t_handle *text, t_noxerr (*fill)(t_param_hub *, t_dictionary *))
{
    // The handle must be empty on entry, so a handle the caller already owns is never overwritten.
    // The dictionary is freed whether or not filling and writing succeed, and writing is skipped
    // when filling fails.
    if (!x || !text || *text)
        return NOX_ERR_GENERIC;
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_GENERIC;
    t_noxerr err = fill(x, d);
    if (err == NOX_ERR_NONE)
        err = json_of(d, text);
    object_free(d);
    return err;
}

// Parses outside text within its length and restores from it; text that is not a JSON
// dictionary changes nothing and is reported.
t_noxerr restore_json(t_param_hub *x, const char *text, t_atom_long length, const char *what,
                      t_noxerr (*restore)(t_param_hub *, t_dictionary *))
{
    // A length of 0 or less makes parse_dictionary give null, so that case is reported under
    // `what` like any text that is not a dictionary.
    if (!x || !text)
        return NOX_ERR_GENERIC;
    t_dictionary *d = parse_dictionary(text, length);
    if (!d) {
        error("param hub: %s is not a JSON dictionary, nothing restored", what);
        return NOX_ERR_GENERIC;
    }
    t_noxerr err = restore(x, d);
    object_free(d);
    return err;
}

} // namespace

// ---- the restore state --------------------------------------------------------------------------

bool param_hub_restoring(t_param_hub *x)
{
    // True from beginrestore until endrestore frees the applying table, which covers both the
    // collecting phase and the applying phase. This is unlike store_if_restoring, which only sees
    // the collecting phase.
    return x && (load_table(x->restore_table) || load_table(x->applying_table));
}

// The value is stored as a float atom. False means nothing was stored: the hub is null, or no
// restore is collecting.
bool param_hub_store_restored_value(t_param_hub *x, t_symbol *name, double value)
{
    t_atom a;
    atom_setfloat(&a, value);
    return x && store_if_restoring(x, name, 1, &a);
}

// ---- names in the patcher file -------------------------------------------------------------------

void param_hub_appendtodictionary(t_param_hub *x, t_dictionary *patcherdict)
{
    // Writes a "parameters" dictionary that maps each box path to [long name, short name, order],
    // for example `Gain G 3`. Records whose owner has no "valueof" attribute, and records without
    // a box path, are left out.
    if (!x || !patcherdict || !x->owner_patcher)
        return;
    if (!param_nametable(param_object_patcher_to_hashtab_name(x->owner_patcher)))
        return;
    t_dictionary *params = dictionary_new();
    if (!params)
        return;
    for (t_param_object *r : named_records(x)) {
        if (!r->owner || !object_attr_get(r->owner, S("valueof")))
            continue;
        t_symbol *path = param_object_get_boxpath(r);
        if (!path || path == _sym_nothing)
            continue;
        t_atom a[3];
        atom_setsym(a, r->parameter_longname ? r->parameter_longname : _sym_nothing);
        atom_setsym(a + 1, r->parameter_shortname ? r->parameter_shortname : _sym_nothing);
        atom_setlong(a + 2, r->parameter_order);
        dictionary_appendatoms(params, path, 3, a);
        // Only records that hold a slot in the hub's table are marked clean when their names are
        // saved.
        if (r->parameter_index >= 0)
            r->parameter_dirty = 0;
    }
    // The dictionary is appended even when no record qualified, so the patcher file then holds an
    // empty "parameters" entry.
    dictionary_appenddictionary(patcherdict, S("parameters"), &params->ob);
    // Outside a plug device the set is gathered again and swapped in after the save.
    if (!x->plug_device) {
        param_hub_gather(x, 0);
        param_hub_swap(x);
    }
}

void param_hub_restorefromdictionary(t_param_hub *x, t_dictionary *names)
{
    if (!x || !names)
        return;
    // The names are cloned, so the caller keeps its own dictionary. A successful clone replaces
    // and frees any names kept before; a failed clone leaves the old ones in place.
    t_dictionary *copy = dictionary_clone(names);
    if (!copy)
        return;
    if (x->stored_names)
        object_free(x->stored_names);
    x->stored_names = copy;
}

// ---- the restore cycle ----------------------------------------------------------------------------

void param_hub_beginrestore(t_param_hub *x, t_dictionary *)
{
    if (!x)
        return;
    // A table left over from a begin with no end, or from a begin reached while endrestore is
    // still applying, is freed with a warning so that it can be replaced.
    if (load_table(x->restore_table)) {
        post("param hub restore -- recursive restore: THIS IS BAD\n");
        free_table(x, x->restore_table);
    }
    if (load_table(x->applying_table)) {
        post("param hub restore -- recursive restore (inrestore): THIS IS BAD\n");
        free_table(x, x->applying_table);
    }
    // The table is sized for one entry per record and is not published until the loop has filled
    // it.
    ParamRestoreTable *t = new_value_table(current_list(x).size());
    const ParamRecordList &list = current_list(x);
    for (size_t k = 0; k < list.size(); k++) {
        if (k + 2 < list.size())
            param_object_prefetch(list[k + 2]);
        t_param_object *r = list[k];
        // Every record's restored flag is cleared here, stored or not. endrestore sets it again on
        // each record that has an owner.
        r->restored = 0;
        if (!param_object_is_stored(r))
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        bool owned = false;
        // A record's initial value seeds the table only once, on the first begin after it was set;
        // later begins read the owner's current value. The initial value's atoms belong to its
        // atom array and are not freed, while the getter's copy from the owner is freed below.
        if (r->parameter_initial_enable && !r->initial_applied && r->initial_value) {
            atomarray_getatoms(r->initial_value, &ac, &av);
            r->initial_applied = 1;
        } else if (r->owner) {
            object_attr_getvalueof(r->owner, S("valueof"), &ac, &av);
            owned = true;
        }
        if (ac > 0 && av)
            table_store(t, r->parameter_longname, ac, av);
        if (owned && av)
            sysmem_freeptr(av);
    }
    // The table is published under the lock only after it is full, so a host thread never stores
    // into a half-built table. Values the host stores afterwards replace these seeded ones.
    std::lock_guard<std::mutex> hold(*x->restore_lock);
    set_table(x->restore_table, t);
}

void param_hub_endrestore(t_param_hub *x)
{
    if (!x)
        return;
    ParamRestoreTable *t = nullptr;
    {
        // Moving the table from restore_table to applying_table under the lock makes
        // store_if_restoring return false from now on. param_hub_restoring stays true until the
        // applying table is freed.
        std::lock_guard<std::mutex> hold(*x->restore_lock);
        t = load_table(x->restore_table);
        if (t) {
            set_table(x->applying_table, t);
            set_table(x->restore_table, nullptr);
        }
    }
    // An end without a matching begin only posts a warning and changes nothing.
    if (!t) {
        post("param hub restore -- end restore called without begin: THIS IS BAD\n");
        return;
    }
    // An empty table skips the whole walk. No record is marked restored and no defaults are
    // re-applied.
    if (!t->values.empty()) {
        // Applying may change the list (an owner answering a value); walk a copy.
        std::vector<t_param_object *> records = current_list(x);
        for (size_t k = 0; k < records.size(); k++) {
            // The record after next is fetched ahead, and the next one's owner (a record the
            // values of the one before free meanwhile is not read here).
            if (k + 2 < records.size())
                param_object_prefetch(records[k + 2]);
            // The next record is checked with param_object_is before its fields are read, since
            // applying the current value may have freed it.
            if (k + 1 < records.size() && param_object_is(records[k + 1])) {
                __builtin_prefetch(records[k + 1]->owner);
                __builtin_prefetch(records[k + 1]->value_attribute);
                param_object_prefetch_ahead(records[k + 1]);
            }
            t_param_object *r = records[k];
            if (!param_object_is(r) || !r->owner)
                continue;
            r->restored = 1;
            const ParamRestoreTable::Value *value = table_get(t, r->parameter_longname);
            long ac = value ? value->count : 0;
            const t_atom *av = value ? value->atoms() : nullptr;
            bool found = ac > 0 && av;
            bool numeric = r->parameter_type <= PARAM_TYPE_ENUM;
            // An automated Float, Int or Enum that holds a slot gets its first atom as an
            // automation value; for example, 0.75 goes to param_object_apply_automation_value. A
            // File record takes the stored path. Any other record with a value gets its atoms
            // through "valueof".
            if (found && numeric && r->parameter_index >= 0 && r->parameter_invisible == PARAM_VISIBLE_AUTOMATED) {
                param_object_apply_automation_value(r, atom_getfloat(av));
            } else if (found && r->parameter_type == PARAM_TYPE_FILE) {
                // The restored path becomes the record's and its owner's, as a path opened
                // outside a restore does, and the host hears of it.
                t_symbol *path = atom_getsym(av) ? atom_getsym(av) : _sym_nothing;
                r->parameter_fileref_path = path;
                t_atom a;
                atom_setsym(&a, path);
                set_owner_value(r, 1, &a);
                param_hub_fileref_changed(x, r->parameter_longname, path);
            } else if (found) {
                // The atoms are copied because the table hands out const atoms while the attribute
                // setter takes mutable ones.
                std::vector<t_atom> atoms(av, av + ac);
                set_owner_value(r, ac, atoms.data());
            } else if (numeric && r->parameter_invisible != PARAM_VISIBLE_HIDDEN) {
                param_object_apply_automation_value(r, param_object_linear_value(r));
            } else if (r->parameter_type == PARAM_TYPE_FILE) {
                t_atom a;
                atom_setsym(&a, r->parameter_fileref_path ? r->parameter_fileref_path : _sym_nothing);
                set_owner_value(r, 1, &a);
            }
        }
    }
    // The kept blob is freed after the applying table, so getblob stops handing back the kept copy
    // once the restore is over.
    free_table(x, x->applying_table);
    free_kept_blob(x);
}

void param_hub_endrestorepreset(t_param_hub *x)
{
    if (!x)
        return;
    // The end of the restore runs inside the ENDRESTOREPRESET event context with the plug device
    // as subject. param_hub_is_in_endrestorepreset asks the object system about that same plug
    // device.
    eventcontext_begin(EVENTCONTEXT_CLASS_OTHER, PARAM_CONTEXT_ENDRESTOREPRESET, 0, x->plug_device);
    param_hub_endrestore(x);
    eventcontext_end();
}

void param_hub_endrestorepreset_invalid(t_param_hub *x)
{
    // This acts only while a table is collecting. It drops the collected values and the kept blob
    // without applying anything to any owner.
    if (!x || !load_table(x->restore_table))
        return;
    free_table(x, x->restore_table);
    free_table(x, x->applying_table);
    free_kept_blob(x);
}

t_atom_long param_hub_is_in_endrestorepreset(t_param_hub *x)
{
    return x ? object_parameter_is_in_endrestorepreset(x->plug_device) : 0;
}

// ---- the blob ---------------------------------------------------------------------------------------

t_noxerr param_hub_getblob(t_param_hub *x, void **block, t_atom_long *length)
{
    // The block returned by the previous call is freed at the start of every call, even one with
    // null arguments. A caller must be done with a block before calling again.
    if (!x)
        return NOX_ERR_GENERIC;
    if (x->returned_blob) {
        sysmem_freeptr(x->returned_blob);
        x->returned_blob = nullptr;
    }
    if (!block || !length)
        return NOX_ERR_GENERIC;
    *block = nullptr;
    *length = 0;
    // While a restore runs and a blob was set, the bytes last set are handed back with a trailing
    // zero that the length leaves out. A host that asks mid-restore gets back what it gave, not
    // values that are only half applied.
    if (param_hub_restoring(x) && x->kept_blob) {
        void *copy = sysmem_newptr(static_cast<t_ptr_size>(x->kept_blob_length) + 1);
        if (!copy)
            return NOX_ERR_GENERIC;
        std::memcpy(copy, x->kept_blob, static_cast<size_t>(x->kept_blob_length));
        static_cast<char *>(copy)[x->kept_blob_length] = 0;
        x->returned_blob = copy;
        *block = copy;
        *length = x->kept_blob_length;
        return NOX_ERR_NONE;
    }
    // Otherwise the JSON is built from the records' stored values. With no stored values there is
    // no dictionary, and the call fails.
    t_dictionary *d = blob_dictionary(x);
    if (!d)
        return NOX_ERR_GENERIC;
    t_handle text = nullptr;
    t_noxerr err = json_of(d, &text);
    object_free(d);
    if (err != NOX_ERR_NONE || !text || !*text) {
        if (text)
            sysmem_freehandle(text);
        return NOX_ERR_GENERIC;
    }
    // The length excludes the terminating zero, which is copied along with the text.
    size_t n = std::strlen(*text);
    void *copy = sysmem_newptr(static_cast<t_ptr_size>(n) + 1);
    if (copy)
        std::memcpy(copy, *text, n + 1);
    sysmem_freehandle(text);
    if (!copy)
        return NOX_ERR_GENERIC;
    x->returned_blob = copy;
    *block = copy;
    *length = static_cast<t_atom_long>(n);
    return NOX_ERR_NONE;
}

t_noxerr param_hub_setblob(t_param_hub *x, const void *block, t_atom_long length)
{
    // A null block, or an empty one, counts as success and changes nothing.
    if (!x || !block || length <= 0)
        return NOX_ERR_NONE;
    // During a restore a copy of the bytes is kept for getblob. If the allocation fails, the blob
    // kept before stays.
    if (param_hub_restoring(x)) {
        if (void *copy = sysmem_newptr(static_cast<t_ptr_size>(length))) {
            std::memcpy(copy, block, static_cast<size_t>(length));
            free_kept_blob(x);
            x->kept_blob = copy;
            x->kept_blob_length = length;
        }
    }
    // blob_setting is 1 only while the values are being applied. During collection apply_blob puts
    // them into the table; at any other time, including endrestore's apply, they go to the owners.
    x->blob_setting = 1;
    if (t_dictionary *d = parse_dictionary(static_cast<const char *>(block), length)) {
        apply_blob(x, d);
        object_free(d);
    } else {
        error("param hub: the stored values are not a JSON dictionary, nothing restored");
    }
    x->blob_setting = 0;
    return NOX_ERR_NONE;
}

// Runs a whole cycle: begin, build the blob, set it back (which keeps it and stores it into the
// table), then end, which applies it. The stored values thus make a round trip through their JSON
// form.
void param_hub_blobtest(t_param_hub *x)
{
    if (!x)
        return;
    param_hub_beginrestore(x, nullptr);
    void *block = nullptr;
    t_atom_long length = 0;
    if (param_hub_getblob(x, &block, &length) == NOX_ERR_NONE)
        param_hub_setblob(x, block, length);
    param_hub_endrestore(x);
}

// ---- device state ---------------------------------------------------------------------------------

t_noxerr param_hub_saveparamstodictionary(t_param_hub *x, t_dictionary *d)
{
    // Every slot up to count (capped at the table's size) is saved as its automation value
    // narrowed to float, and 0 for a record without an owner. For example, 0.333333333 is saved as
    // 0.33333334.
    if (!x || !d)
        return NOX_ERR_GENERIC;
    if (ParamSet *cur = x->current)
        for (t_atom_long i = 0; i < cur->count && i < static_cast<t_atom_long>(cur->table.size()); i++) {
            t_param_object *r = cur->table[static_cast<size_t>(i)];
            if (!r || !r->parameter_longname)
                continue;
            double v = r->owner ? param_object_automation_value(r) : 0.;
            dictionary_appendfloat(d, r->parameter_longname, static_cast<float>(v));
        }
    // The "blob" and "fileref" entries are added only when there is something to put in them. A
    // File record with no path is saved with the empty symbol.
    if (t_dictionary *blob = blob_dictionary(x))
        dictionary_appenddictionary(d, S("blob"), &blob->ob);
    if (x->current && !x->current->filereflist.empty()) {
        if (t_dictionary *files = dictionary_new()) {
            for (t_param_object *r : x->current->filereflist)
                dictionary_appendsym(files, r->parameter_longname,
                                     r->parameter_fileref_path ? r->parameter_fileref_path : _sym_nothing);
            dictionary_appenddictionary(d, S("fileref"), &files->ob);
        }
    }
    return NOX_ERR_NONE;
}

namespace {

// The slots of the current set that hold a record.
size_t slot_count(const ParamSet *cur)
{
    // The smaller of count and the table's size, never below 0. For example, count 5 with 3 slots
    // gives 3, and count -1 gives 0.
    return cur ? static_cast<size_t>(std::max<t_atom_long>(0, std::min<t_atom_long>(cur->count, static_cast<t_atom_long>(cur->table.size()))))
               : 0;
}

// Whether a long name in the table meets an entry the device-state dictionary already holds by
// then: a section's key ("blob", "fileref") or a name in an earlier slot.
bool names_meet_entries(t_param_hub *x)
{
    ParamSet *cur = x->current;
    size_t n = slot_count(cur);
    // Names are compared as symbols: sorted pointers show a name in two slots as neighbours
    // (cheaper than a hash set of a node per name).
    std::vector<t_symbol *> names;
    names.reserve(n);
    for (size_t i = 0; i < n; i++) {
        t_param_object *r = cur->table[i];
        if (!r || !r->parameter_longname)
            continue;
        // A long name equal to a section key would meet that section's entry in the dictionary, so
        // the dictionary path is taken.
        if (r->parameter_longname == S("blob") || r->parameter_longname == S("fileref"))
            return true;
        names.push_back(r->parameter_longname);
    }
    // Sorting the pointers puts equal symbols side by side. For example, the names [Gain, Pan,
    // Gain] sort so that the two Gain entries are neighbours, and adjacent_find reports them.
    std::sort(names.begin(), names.end(), std::less<t_symbol *>());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Writes the device state of the hub `o` in the JSON writer's layout of a dictionary at the top:
// "{", one entry a line at one tab, entries joined by ",", the closing brace on its own line.
t_noxerr write_device_state(t_jsonwriter *w, t_object *o)
{
    auto *x = reinterpret_cast<t_param_hub *>(o);
    t_noxerr err = NOX_ERR_NONE;
    jsonwriter_write(w, "{\n");
    // Raising the depth makes the nested "blob" and "fileref" dictionaries indent one level
    // deeper, as they would when written as values of a dictionary.
    w->depth++;
    bool first = true;
    auto entry = [&](t_symbol *key, const t_atom *value) {
        jsonwriter_write(w, first ? "\t" : ",\n\t");
        first = false;
        jsonwriter_writestring(w, key->name);
        jsonwriter_write(w, " : ");
        // A failed atom write is remembered in err, but the remaining entries are still written.
        if (jsonwriter_writeatom(w, value) != NOX_ERR_NONE)
            err = NOX_ERR_GENERIC;
    };
    t_atom a;
    ParamSet *cur = x->current;
    for (size_t i = 0, n = slot_count(cur); i < n; i++) {
        t_param_object *r = cur->table[i];
        if (!r || !r->parameter_longname)
            continue;
        // The same narrowing to float as in param_hub_saveparamstodictionary, so both paths
        // produce the same number.
        atom_setfloat(&a, static_cast<float>(r->owner ? param_object_automation_value(r) : 0.));
        entry(r->parameter_longname, &a);
    }
    t_dictionary *blob = blob_dictionary(x);
    t_dictionary *files = nullptr;
    if (cur && !cur->filereflist.empty() && (files = dictionary_new()))
        for (t_param_object *r : cur->filereflist)
            dictionary_appendsym(files, r->parameter_longname, r->parameter_fileref_path ? r->parameter_fileref_path : _sym_nothing);
    // The sections are written in the same order the dictionary path appends them, "blob" then
    // "fileref". Each is freed right after it is written.
    for (auto [key, d] : {std::pair{S("blob"), blob}, std::pair{S("fileref"), files}})
        if (d) {
            atom_setobj(&a, d);
            entry(key, &a);
            object_free(d);
        }
    jsonwriter_write(w, "\n");
    w->depth--;
    jsonwriter_write(w, "}\n");
    return err;
}

} // namespace

// The device state's JSON text is that of the dictionary saveparamstodictionary fills, as the
// JSON writer writes it; it is written here straight from the table, without making that
// dictionary's entry for every record first (the nested "blob" and "fileref" dictionaries are
// made and written as values, as the writer writes any dictionary value). When a long name meets
// an entry the dictionary already holds, the dictionary's own way is taken so that the text stays
// what it writes.
t_noxerr param_hub_saveparamstojson(t_param_hub *x, t_handle *text)
{
    // Like save_json, this requires an empty handle.
    if (!x || !text || *text)
        return NOX_ERR_GENERIC;
    if (names_meet_entries(x))
        return save_json(x, text, param_hub_saveparamstodictionary);
    return jsonwriter_writetohandle(&x->ob, write_device_state, text);
}

t_noxerr param_hub_restoreparamsfromdictionary(t_param_hub *x, t_dictionary *d)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    // The slots are copied before beginrestore, because slot position i is what
    // param_hub_set_automation_value is given.
    std::vector<t_param_object *> table;
    if (x->current && x->current->count > 0)
        table.assign(x->current->table.begin(),
                     x->current->table.begin() + std::min<t_atom_long>(x->current->count, static_cast<t_atom_long>(x->current->table.size())));
    param_hub_beginrestore(x, d);
    for (size_t i = 0; i < table.size(); i++) {
        if (i + 2 < table.size() && table[i + 2])
            param_object_prefetch(table[i + 2]);
        t_param_object *r = table[i];
        t_atom a;
        if (!r || dictionary_getatom(d, r->parameter_longname, &a) != NOX_ERR_NONE)
            continue;
        // Only numeric entries reach a slot; for example, "Gain": 0.5 in slot 3 sets slot 3 to
        // 0.5. Entries of any other kind, and names that are not in the dictionary, leave the slot
        // as it is.
        if (atom_gettype(&a) == atomtype_float || atom_gettype(&a) == atomtype_long)
            param_hub_set_automation_value(x, static_cast<t_atom_long>(i), atom_getfloat(&a), 0., 0., 0.);
    }
    t_object *blob = nullptr;
    // The blob is applied while the table is collecting, so its values land in the table and reach
    // the owners at endrestore.
    if (dictionary_getdictionary(d, S("blob"), &blob) == NOX_ERR_NONE && blob)
        apply_blob(x, reinterpret_cast<t_dictionary *>(blob));
    t_object *files = nullptr;
    // Each File path goes into the table as well. endrestore then makes it the record's path,
    // sends it to the owner and tells the hub.
    if (dictionary_getdictionary(d, S("fileref"), &files) == NOX_ERR_NONE && files && x->current) {
        for (t_param_object *r : x->current->filereflist) {
            t_atom a;
            if (dictionary_getatom(reinterpret_cast<t_dictionary *>(files), r->parameter_longname, &a) == NOX_ERR_NONE) {
                std::vector<t_atom> one = plain_atoms(1, &a);
                store_if_restoring(x, r->parameter_longname, 1, one.data());
            }
        }
    }
    param_hub_endrestore(x);
    return NOX_ERR_NONE;
}

t_noxerr param_hub_restoreparamsfromjson_len(t_param_hub *x, const char *text, t_atom_long length)
{
    return restore_json(x, text, length, "the device state", param_hub_restoreparamsfromdictionary);
}

t_noxerr param_hub_restoreparamsfromjson(t_param_hub *x, const char *text)
{
    return param_hub_restoreparamsfromjson_len(x, text, text ? static_cast<t_atom_long>(std::strlen(text)) : 0);
}

// ---- remote indices ---------------------------------------------------------------------------------

t_noxerr param_hub_saveremotestodictionary(t_param_hub *x, t_dictionary *d)
{
    // Each remote that has a box with a path is saved as box path -> last index. Remotes without
    // one are skipped.
    if (!x || !d)
        return NOX_ERR_GENERIC;
    if (!x->current)
        return NOX_ERR_NONE;
    for (t_object *remote : x->current->remotes) {
        if (!remote)
            continue;
        t_object *box = nullptr;
        if (object_obex_lookup(remote, S("#B"), &box) != NOX_ERR_NONE || !box)
            continue;
        t_symbol *path = jbox_get_boxpath(reinterpret_cast<t_jbox *>(box));
        if (path && path != _sym_nothing)
            dictionary_appendlong(d, path, param_remote_lastindex(remote));
    }
    return NOX_ERR_NONE;
}

t_noxerr param_hub_saveremotestojson(t_param_hub *x, t_handle *text)
{
    return save_json(x, text, param_hub_saveremotestodictionary);
}

t_noxerr param_hub_restoreremotesfromdictionary(t_param_hub *x, t_dictionary *d)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    // Every remote is first sent -1, so a remote the dictionary does not name carries no old
    // index.
    for (t_object *remote : remote_hash_objects(x))
        send_index(remote, -1);
    long n = 0;
    t_symbol **keys = nullptr;
    if (x->owner_patcher && jpatcher_is_patcher(x->owner_patcher) &&
        dictionary_getkeys_ordered(d, &n, &keys) == NOX_ERR_NONE && keys) {
        for (long i = 0; i < n; i++) {
            t_atom a;
            if (dictionary_getatom(d, keys[i], &a) != NOX_ERR_NONE ||
                (atom_gettype(&a) != atomtype_long && atom_gettype(&a) != atomtype_float))
                continue;
            // Keys are resolved to objects through the owner patcher by box path. Non-numeric
            // entries and paths that resolve to nothing are skipped.
            t_object *found = jpatcher_resolveobj_boxpath(reinterpret_cast<t_jpatcher *>(x->owner_patcher), keys[i]);
            if (found)
                send_index(found, atom_getlong(&a));
        }
        dictionary_freekeys(d, n, keys);
    }
    std::vector<t_object *> remotes = remote_hash_objects(x);
    // Comparing as unsigned puts negative last indices after every non-negative one. The stable
    // sort keeps the hashtab's order among equal indices. For example, last indices 3, 0 and -1
    // are ordered 0, 3, -1.
    std::stable_sort(remotes.begin(), remotes.end(), [](t_object *a, t_object *b) {
        return static_cast<uint64_t>(param_remote_lastindex(a)) < static_cast<uint64_t>(param_remote_lastindex(b));
    });
    if (x->current) {
        // The current set takes the sorted remotes as its list and count.
        x->current->remotes = remotes;
        x->current->remotecount = static_cast<t_atom_long>(remotes.size());
    }
    // The remotes are renumbered 0, 1, 2, … in sorted order, so the indices they end with leave no
    // gaps.
    for (size_t i = 0; i < remotes.size(); i++)
        send_index(remotes[i], static_cast<t_atom_long>(i));
    return NOX_ERR_NONE;
}

t_noxerr param_hub_restoreremotesfromjson_len(t_param_hub *x, const char *text, t_atom_long length)
{
    return restore_json(x, text, length, "the remote indices", param_hub_restoreremotesfromdictionary);
}

t_noxerr param_hub_restoreremotesfromjson(t_param_hub *x, const char *text)
{
    return param_hub_restoreremotesfromjson_len(x, text, text ? static_cast<t_atom_long>(std::strlen(text)) : 0);
}

// ---- file references ----------------------------------------------------------------------------------

t_noxerr param_hub_getfilerefcount(t_param_hub *x, t_atom_long *count)
{
    if (!x || !count)
        return NOX_ERR_GENERIC;
    // A negative count is reported as 0.
    ensure_filerefs(x);
    *count = x->current ? std::max<t_atom_long>(0, x->current->filerefcount) : 0;
    return NOX_ERR_NONE;
}

t_noxerr param_hub_getfilerefname(t_param_hub *x, t_atom_long index, const char **name)
{
    if (!x || !name)
        return NOX_ERR_GENERIC;
    *name = "";
    // The name stays "" for a negative or out-of-range index, and the call still succeeds. Indices
    // follow the key order of the file-reference hashtab.
    if (!x->current || !x->current->filereftable || index < 0)
        return NOX_ERR_NONE;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(x->current->filereftable, &n, &keys) == NOX_ERR_NONE && keys) {
        // The pointer is the key symbol's own text, not a copy.
        if (index < n && keys[index])
            *name = keys[index]->name;
        sysmem_freeptr(keys);
    }
    return NOX_ERR_NONE;
}

t_noxerr param_hub_openfileref(t_param_hub *x, const char *name, const char *displayname, const char *displaypath,
                               const char *path)
{
    if (!x || !name)
        return NOX_ERR_GENERIC;
    // An unknown name fails, and the record's fields are left untouched.
    return set_fileref(x, gensym(name), sym_of(displayname), sym_of(displaypath), sym_of(path));
}

t_noxerr param_hub_clearfileref(t_param_hub *x, const char *name)
{
    if (!x || !name)
        return NOX_ERR_GENERIC;
    // Clearing sets the path, the display name and the display path all to the empty symbol, which
    // then goes to the owner or the restore table like any other path.
    return set_fileref(x, gensym(name), _sym_nothing, _sym_nothing, _sym_nothing);
}

t_noxerr param_hub_filerefprogress(t_param_hub *x, const char *name, t_atom_long progress)
{
    t_param_object *r = x && name ? fileref_record(x, gensym(name)) : nullptr;
    if (!r)
        return NOX_ERR_GENERIC;
    // Progress goes to the owner's "filerefprogress" attribute. A name that matches no live File
    // record fails.
    return object_attr_setlong(r->owner, S("filerefprogress"), progress);
}

t_noxerr param_hub_filerefdecodemode(t_param_hub *x, const char *name, t_atom_long *mode)
{
    t_param_object *r = x && name ? fileref_record(x, gensym(name)) : nullptr;
    if (!r || !mode)
        return NOX_ERR_GENERIC;
    *mode = object_attr_getlong(r->owner, S("decodemode"));
    return NOX_ERR_NONE;
}

// ---- the hub's direct-call methods ---------------------------------------------------------------

namespace {

using nox_kernel_internal::as_method;

// Direct-call methods return a pointer, so the error code is carried in its bits.
void *result(t_noxerr e) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(e)); }

// Wrappers for functions that return nothing give null; the others pass their error code through
// result.
void *m_appendtodictionary(t_param_hub *x, t_dictionary *d)
{
    param_hub_appendtodictionary(x, d);
    return nullptr;
}
void *m_restorefromdictionary(t_param_hub *x, t_dictionary *d)
{
    param_hub_restorefromdictionary(x, d);
    return nullptr;
}
void *m_saveparamstodictionary(t_param_hub *x, t_dictionary *d) { return result(param_hub_saveparamstodictionary(x, d)); }
void *m_saveparamstojson(t_param_hub *x, t_handle *h) { return result(param_hub_saveparamstojson(x, h)); }
void *m_restoreparamsfromdictionary(t_param_hub *x, t_dictionary *d)
{
    return result(param_hub_restoreparamsfromdictionary(x, d));
}
void *m_restoreparamsfromjson(t_param_hub *x, const char *text) { return result(param_hub_restoreparamsfromjson(x, text)); }
void *m_saveremotestodictionary(t_param_hub *x, t_dictionary *d) { return result(param_hub_saveremotestodictionary(x, d)); }
void *m_saveremotestojson(t_param_hub *x, t_handle *h) { return result(param_hub_saveremotestojson(x, h)); }
void *m_restoreremotesfromdictionary(t_param_hub *x, t_dictionary *d)
{
    return result(param_hub_restoreremotesfromdictionary(x, d));
}
void *m_restoreremotesfromjson(t_param_hub *x, const char *text) { return result(param_hub_restoreremotesfromjson(x, text)); }
void *m_beginrestore(t_param_hub *x, t_dictionary *d)
{
    param_hub_beginrestore(x, d);
    return nullptr;
}
void *m_endrestore(t_param_hub *x)
{
    param_hub_endrestore(x);
    return nullptr;
}
void *m_endrestorepreset(t_param_hub *x)
{
    param_hub_endrestorepreset(x);
    return nullptr;
}
void *m_endrestorepreset_invalid(t_param_hub *x)
{
    param_hub_endrestorepreset_invalid(x);
    return nullptr;
}
void *m_is_in_endrestorepreset(t_param_hub *x)
{
    // The flag is returned in the pointer's bits, as result does for error codes.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(param_hub_is_in_endrestorepreset(x)));
}
void *m_getblob(t_param_hub *x, void **block, t_atom_long *length) { return result(param_hub_getblob(x, block, length)); }
void *m_setblob(t_param_hub *x, const void *block, t_atom_long length) { return result(param_hub_setblob(x, block, length)); }
void *m_blobtest(t_param_hub *x)
{
    param_hub_blobtest(x);
    return nullptr;
}
void *m_getfilerefcount(t_param_hub *x, t_atom_long *n) { return result(param_hub_getfilerefcount(x, n)); }
void *m_getfilerefname(t_param_hub *x, t_atom_long i, const char **s) { return result(param_hub_getfilerefname(x, i, s)); }
void *m_openfileref(t_param_hub *x, const char *name, const char *dname, const char *dpath, const char *path)
{
    return result(param_hub_openfileref(x, name, dname, dpath, path));
}
void *m_clearfileref(t_param_hub *x, const char *name) { return result(param_hub_clearfileref(x, name)); }
void *m_filerefprogress(t_param_hub *x, const char *name, t_atom_long n) { return result(param_hub_filerefprogress(x, name, n)); }
void *m_filerefdecodemode(t_param_hub *x, const char *name, t_atom_long *m)
{
    return result(param_hub_filerefdecodemode(x, name, m));
}

} // namespace

void param_store_addmethods(t_noxclass *c)
{
    // Pairs a direct-call function with the name it is registered under.
    struct Entry {
        method fn;
        const char *name;
    };
    const Entry entries[] = {
        {as_method(m_appendtodictionary), "appendtodictionary"},
        {as_method(m_restorefromdictionary), "restorefromdictionary"},
        {as_method(m_saveparamstodictionary), "saveparamstodictionary"},
        {as_method(m_saveparamstojson), "saveparamstojson"},
        {as_method(m_restoreparamsfromdictionary), "restoreparamsfromdictionary"},
        {as_method(m_restoreparamsfromjson), "restoreparamsfromjson"},
        {as_method(m_saveremotestodictionary), "saveremotestodictionary"},
        {as_method(m_saveremotestojson), "saveremotestojson"},
        {as_method(m_restoreremotesfromdictionary), "restoreremotesfromdictionary"},
        {as_method(m_restoreremotesfromjson), "restoreremotesfromjson"},
        {as_method(m_beginrestore), "beginrestore"},
        {as_method(m_endrestore), "endrestore"},
        {as_method(m_endrestorepreset), "endrestorepreset"},
        {as_method(m_endrestorepreset_invalid), "endrestorepreset_invalid"},
        {as_method(m_is_in_endrestorepreset), "is_in_endrestorepreset"},
        {as_method(m_getblob), "getblob"},
        {as_method(m_setblob), "setblob"},
        {as_method(m_blobtest), "blobtest"},
        {as_method(m_getfilerefcount), "getfilerefcount"},
        {as_method(m_getfilerefname), "getfilerefname"},
        {as_method(m_openfileref), "openfileref"},
        {as_method(m_clearfileref), "clearfileref"},
        {as_method(m_filerefprogress), "filerefprogress"},
        {as_method(m_filerefdecodemode), "filerefdecodemode"},
    };
    // Each entry is added as a private method under its name, so callers reach it through the
    // hub's method lookup rather than as a message.
    for (const Entry &e : entries)
        class_addmethod(c, e.fn, e.name, atomtype_private, 0);
}
