// dict and dictwrap: named dictionaries for patches and script bindings.
#include "internals/dict.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/alerts.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;

// The dict box class and the script-side dictwrap class share one struct and constructor;
// dictobj_new picks between them by the name it is made under.
t_noxclass *s_dict_class = nullptr;
t_noxclass *s_dictwrap_class = nullptr;

// Class flag of "dictwrap" that the script bindings read.
constexpr t_atom_long kDictwrapClassFlag = 0x2;

// A shorthand so symbol lookups in messages stay short.
t_symbol *S(const char *s) { return gensym(s); }

// Symbols every message uses, looked up once.
struct Symbols {
    t_symbol *modified = gensym("modified");
    t_symbol *replace = gensym("replace");
    t_symbol *dictionary = gensym("dictionary");
};
// Built on first use, so the gensym calls run after symbols exist, then reused by every later
// call.
const Symbols &syms()
{
    static const Symbols s;
    return s;
}

// Checks the magic number and message list before an atom's object is used, so a freed or foreign
// pointer stored in a dictionary is not dereferenced further.
bool live(const void *o)
{
    const auto *x = static_cast<const t_object *>(o);
    return x && x->o_magic == OB_MAGIC && x->o_messlist;
}

// Compares class names by text, so a dictwrap is not mistaken for a dictionary or the other way
// round.
bool is_class(const void *o, const char *name)
{
    if (!live(o))
        return false;
    t_symbol *n = object_classname(const_cast<void *>(o));
    return n && !std::strcmp(n->name, name);
}

// ---- the shared lock -----------------------------------------------------------------------------
//
// Boxes of one name may run on the scheduler thread and on the main thread at once, and the
// dictionary guards only its own index: a reader of a key that another thread deletes could read a
// freed entry. Every dict and dictwrap takes the lock of its dictionary around each access; the
// lock is one of a fixed set chosen by the dictionary's address, so all holders of one dictionary
// take the same one. It is recursive (a notification may come back to a box of the same name on
// the same thread) and is never held while anything is sent out of an outlet or notified.

constexpr size_t kStripes = 64;

// The multiply spreads the address bits, and the top 6 bits (shift by 58) pick one of the 64
// locks. Two dictionaries may map to one lock; that only makes them wait on each other.
std::recursive_mutex &stripe(const void *d)
{
    static std::recursive_mutex locks[kStripes];
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d));
    h *= 0x9E3779B97F4A7C15ULL;
    return locks[h >> 58];
}

// Holds the lock of one dictionary, or of two (a copy between dictionaries), in a fixed order.
class Access {
public:
    // When both dictionaries map to one lock it is taken once. std::lock takes two locks without
    // deadlocking against another thread that takes them in the other order.
    explicit Access(const void *a, const void *b = nullptr)
    {
        first_ = a ? &stripe(a) : nullptr;
        second_ = b ? &stripe(b) : nullptr;
        if (second_ == first_)
            second_ = nullptr;
        if (first_ && second_)
            std::lock(*first_, *second_);
        else if (first_)
            first_->lock();
        else if (second_)
            second_->lock();
    }
    // Released in reverse order of taking.
    ~Access()
    {
        if (second_)
            second_->unlock();
        if (first_)
            first_->unlock();
    }
    Access(const Access &) = delete;
    Access &operator=(const Access &) = delete;

private:
    std::recursive_mutex *first_ = nullptr;
    std::recursive_mutex *second_ = nullptr;
};

// Atoms copied out of the dictionary under its lock, with their objects kept alive (retained)
// until the copy goes, so that another thread deleting the key meanwhile frees nothing in use.
class HeldAtoms {
public:
    HeldAtoms() = default;
    // Only live objects whose retain succeeded are recorded, so the destructor releases exactly
    // what was retained.
    void assign(long argc, const t_atom *argv)
    {
        atoms_.assign(argv, argv + argc);
        for (const t_atom &a : atoms_)
            if (a.type == atomtype_obj && live(a.value.w_obj) && object_retain(a.value.w_obj) == NOX_ERR_NONE)
                held_.push_back(a.value.w_obj);
    }
    ~HeldAtoms()
    {
        for (t_object *o : held_)
            object_release(o);
    }
    HeldAtoms(const HeldAtoms &) = delete;
    HeldAtoms &operator=(const HeldAtoms &) = delete;
    long size() const { return static_cast<long>(atoms_.size()); }
    t_atom *data() { return atoms_.data(); }

private:
    std::vector<t_atom> atoms_;
    std::vector<t_object *> held_;
};

// Outlet and typedmess counts are shorts, so longer lists are cut to 32767 atoms.
short short_count(size_t n) { return static_cast<short>(n > 32767 ? 32767 : n); }

// A null target is skipped, so callers need not check a dictionary that failed to be made.
void notify_modified(void *o)
{
    if (o)
        object_notify(o, syms().modified, nullptr);
}

// "modified" to the dictionary a change reached, to the object's own when that is another one,
// and to the object.
void notify_change(t_dictobj *x, t_dictionary *reached)
{
    notify_modified(reached);
    if (x->dictionary && x->dictionary != reached)
        notify_modified(x->dictionary);
    notify_modified(x);
}

// ---- naming --------------------------------------------------------------------------------------

t_noxerr dictobj_setname(t_dictobj *x, void *, long argc, t_atom *argv)
{
    // The first argument is used only when it is a non-empty symbol; anything else gets a fresh
    // unique name, so an unnamed dict has a private dictionary.
    t_symbol *name = nullptr;
    if (argc > 0 && argv && argv[0].type == atomtype_sym && argv[0].value.w_sym && argv[0].value.w_sym->name[0])
        name = argv[0].value.w_sym;
    if (!name)
        name = symbol_unique();
    // Renaming to the current name keeps the dictionary and its contents.
    if (name == x->name && x->dictionary)
        return NOX_ERR_NONE;
    t_dictionary *fresh = dictionary_new();
    if (!fresh)
        return NOX_ERR_GENERIC;
    // Registering frees the new dictionary when the name already holds one, and answers that one
    // with a reference taken for this object.
    auto *d = static_cast<t_dictionary *>(object_register(S("dictionary"), name, fresh));
    // A null answer means the name is registered in the dictionary namespace to a different kind
    // of object.
    if (!d) {
        object_error(&x->ob, "cannot use the name %s: it is taken by another kind of object", name->name);
        return NOX_ERR_GENERIC;
    }
    // The new dictionary is installed before the old reference is released, so x->dictionary never
    // points at a freed one.
    t_dictionary *old = x->dictionary;
    x->dictionary = d;
    x->name = name;
    // The reference to the former dictionary goes back (it is freed when nothing else holds it).
    if (old)
        object_free(old);
    return NOX_ERR_NONE;
}

// ---- key paths -----------------------------------------------------------------------------------

// The parts of a path "a::b::c" as symbols, cut from its first 2,048 characters. Paths are
// usually sent again and again, so each thread keeps the last few it split (symbols live for the
// whole run, so the entries never dangle).
const std::vector<t_symbol *> &split_path(t_symbol *path)
{
    struct Entry {
        t_symbol *path = nullptr;
        std::vector<t_symbol *> parts;
    };
    thread_local Entry cache[16];
    // The slot comes from pointer bits 4 to 7 (16 slots); a path hashing to an occupied slot
    // overwrites it.
    Entry &e = cache[(reinterpret_cast<uintptr_t>(path) >> 4) & 15];
    if (e.path == path)
        return e.parts;
    e.path = path;
    e.parts.clear();
    const char *text = path->name;
    // Bounding the length to 2048 keeps every copied part within the 2049-byte buffer with room
    // for its terminator.
    const char *end = text + strnlen(text, 2048);
    char part[2049];
    const char *at = text;
    for (;;) {
        const char *sep = end;
        // Searches for the next "::" only before the last character. "a::b::c" gives a, b, c;
        // "a::" gives "a" and an empty part.
        for (const char *p = at; p + 1 < end; p++)
            if (p[0] == ':' && p[1] == ':') {
                sep = p;
                break;
            }
        const size_t n = static_cast<size_t>(sep - at);
        std::memcpy(part, at, n);
        part[n] = 0;
        e.parts.push_back(gensym(part));
        if (sep == end)
            break;
        at = sep + 2;
    }
    return e.parts;
}

// The text of a key path atom: a symbol, or a long written with "%lld"; null for any other atom.
t_symbol *key_path_symbol(const t_atom *atom)
{
    // A long key such as 12 becomes the symbol "12", so numeric keys and their text address the
    // same entry.
    if (!atom)
        return nullptr;
    if (atom->type == atomtype_sym)
        return atom->value.w_sym;
    if (atom->type == atomtype_long) {
        char number[32];
        snprintf(number, sizeof number, "%lld", static_cast<long long>(atom->value.w_long));
        return gensym(number);
    }
    return nullptr;
}

} // namespace

// Parses a key path atom: "a::b::c" walks sub-dictionaries (made when `create`, replacing what
// was there), a last part ending in "]" gives an index when `outindex` is given. Called under the
// dictionary's lock. 0, or -1 for an atom that is not a key, a missing sub-dictionary (with an
// error posted for the object) or a missing dictionary or result place.
long dictobj_key_parse(t_dictobj *x, t_dictionary *d, t_atom *atom, long create, t_dictionary **outdictionary,
                       t_symbol **outkey, long *outindex)
{
    // Without "::" the path itself is the key; with it, every part but the last must name a
    // sub-dictionary. For example, "a::b[2]" walks into a and yields key "b" with index 2.
    t_symbol *path = key_path_symbol(atom);
    if (!path || !d || !outdictionary || !outkey)
        return -1;
    t_dictionary *cur = d;
    t_symbol *last = path;
    if (std::strstr(path->name, "::")) {
        const std::vector<t_symbol *> &parts = split_path(path);
        for (size_t i = 0; i + 1 < parts.size(); i++) {
            t_object *sub = nullptr;
            // A missing part, or one holding something other than a dictionary, counts as absent.
            if (dictionary_getdictionary(cur, parts[i], &sub) != NOX_ERR_NONE || !sub) {
                if (!create) {
                    object_error(x ? &x->ob : nullptr, "no dictionary named %s, cannot set value", parts[i]->name);
                    return -1;
                }
                t_dictionary *made = dictionary_new();
                // The new sub-dictionary is appended under the part's name before it is walked
                // into; if appending fails it is freed and parsing fails.
                if (!made || dictionary_appenddictionary(cur, parts[i], &made->ob) != NOX_ERR_NONE) {
                    if (made)
                        object_free(made);
                    return -1;
                }
                sub = &made->ob;
            }
            cur = reinterpret_cast<t_dictionary *>(sub);
        }
        last = parts.back();
    }
    const size_t length = std::strlen(last->name);
    // Brackets are read only when the caller asks for an index; getsize passes none, so there
    // "b[2]" stays the whole key.
    if (outindex && length && last->name[length - 1] == ']') {
        if (const char *b = std::strrchr(last->name, '[')) {
            // An index that cannot be read, or a negative one, is out of range for every key.
            int index = -1;
            *outindex = std::sscanf(b + 1, "%i", &index) == 1 && index >= 0 ? index : -2;
            // The key is the text before the last "[", so "b[x]" gives key "b" with index -2.
            last = gensym(std::string(last->name, static_cast<size_t>(b - last->name)).c_str());
        }
    }
    *outdictionary = cur;
    *outkey = last;
    return 0;
}

namespace {

// ---- storing -------------------------------------------------------------------------------------

// The value to store for an object atom: a copy of a dictionary (or of a dictwrap's), any other
// object itself. Null for an object that is not alive.
t_object *stored_object(t_object *o)
{
    // A dictwrap's or dictionary's contents are copied under that dictionary's own lock, so the
    // stored value never aliases another live dictionary.
    if (is_class(o, "dictwrap")) {
        auto *w = reinterpret_cast<t_dictobj *>(o);
        if (!w->dictionary)
            return nullptr;
        Access g(w->dictionary);
        return object_clone(&w->dictionary->ob);
    }
    if (is_class(o, "dictionary")) {
        Access g(o);
        return object_clone(o);
    }
    // Other objects are stored as the same pointer.
    return live(o) ? o : nullptr;
}

// Overwrites the atom at index of the key. An object the old atom held is freed when its holder
// owned it (the dictionary's entry, or an atom array that frees its children).
bool set_at_index(t_dictionary *d, t_symbol *key, long index, const t_atom &value)
{
    // Atom-array entries are changed in place; an index at or past the end fails.
    if (dictionary_entryisatomarray(d, key)) {
        t_object *arr = nullptr;
        if (dictionary_getatomarray(d, key, &arr) != NOX_ERR_NONE || !arr)
            return false;
        auto *a = reinterpret_cast<t_atomarray *>(arr);
        long n = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(a, &n, &av);
        if (index >= n || !av)
            return false;
        // The old atom is kept so its object can be freed after the overwrite, but not when the
        // same object is stored again.
        const t_atom old = av[index];
        av[index] = value;
        if (old.type == atomtype_obj && (a->flags & ATOMARRAY_FLAG_FREECHILDREN) &&
            !(value.type == atomtype_obj && value.value.w_obj == old.value.w_obj) && live(old.value.w_obj))
            object_free(old.value.w_obj);
        return true;
    }
    long n = 0;
    t_atom *av = nullptr;
    // A plain entry is written back whole through dictionary_appendatom, so only index 0 of a
    // one-atom entry can pass the n check and be replaced this way.
    if (dictionary_getatoms(d, key, &n, &av) != NOX_ERR_NONE || index >= n)
        return false;
    // A single value: storing through the dictionary frees what the entry owned.
    t_atom copy = value;
    return dictionary_appendatom(d, key, &copy) == NOX_ERR_NONE;
}

// A value prepared before the dictionary is locked: a copy of a dictionary (or of a dictwrap's)
// is made under the source's lock, never under two locks taken in turn.
struct PreparedValue {
    t_object *object = nullptr; // the object to store (a copy, or the object given)
    bool copied = false;        // the object is ours until it is stored
    bool refused = false;       // an object that cannot be stored
    // A copy that was never handed to the dictionary is freed here on every early return.
    ~PreparedValue()
    {
        if (copied && object)
            object_free(object);
    }
    // After a successful store the dictionary owns the object, so the destructor must not free it.
    t_object *take()
    {
        copied = false;
        return object;
    }
};

// Non-object atoms leave the defaults: no object, nothing copied, nothing refused.
void prepare_value(const t_atom &v, PreparedValue &out)
{
    if (v.type != atomtype_obj)
        return;
    out.object = stored_object(v.value.w_obj);
    out.copied = out.object && out.object != v.value.w_obj;
    out.refused = !out.object;
}

// argv[0] is the key path and the rest are the values. "replace" makes missing sub-dictionaries;
// "set" reports them. For example, "set a::b 1 2" stores the list 1 2 under b inside a.
void dictobj_set(t_dictobj *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!x->dictionary || argc < 1 || !argv)
        return;
    const bool create = s == syms().replace;
    const long nvalues = argc - 1;
    const t_atom *values = argv + 1;
    PreparedValue prepared;
    // Only a single value is prepared, before this dictionary's lock, so a source copy is made
    // holding the source's lock alone.
    if (nvalues == 1)
        prepare_value(values[0], prepared);
    // "dictionary" and a registered name: a copy of that dictionary, stored without notification.
    t_dictionary *named = nullptr;
    if (nvalues == 2 && values[0].type == atomtype_sym && values[0].value.w_sym == syms().dictionary &&
        values[1].type == atomtype_sym) {
        // The registered source is retained so it cannot be freed while it is copied, then
        // released right after.
        if (t_dictionary *src = dictobj_findregistered_retain(values[1].value.w_sym)) {
            {
                Access gs(src);
                named = dictionary_clone(src);
            }
            dictobj_release(src);
        }
    }
    t_dictionary *reached = nullptr;
    bool changed = false;
    {
        Access g(x->dictionary);
        t_dictionary *d = nullptr;
        t_symbol *key = nullptr;
        long index = -1;
        // The key's text is kept for error messages; a long key shows as its decimal digits.
        t_symbol *pathsym = key_path_symbol(argv);
        const std::string path = pathsym ? pathsym->name : "";
        // On a bad path, the copy prepared from a named dictionary is freed before returning.
        if (dictobj_key_parse(x, x->dictionary, argv, create, &d, &key, &index) != 0) {
            if (named)
                object_free(named);
            return;
        }
        if (named) {
            // With an index, the named copy is dropped and the indexed branch below reports the
            // wrong count, since two values were given.
            if (index == -1 && dictionary_appenddictionary(d, key, &named->ob) == NOX_ERR_NONE)
                return;
            object_free(named);
            named = nullptr;
        }
        if (index != -1) {
            if (nvalues != 1) {
                object_error(&x->ob, "wrong number of values for setting array member %s", path.c_str());
                return;
            }
            if (prepared.refused) {
                object_error(&x->ob, "can't set key with this data type");
                return;
            }
            long n = 0;
            t_atom *av = nullptr;
            // A missing key is not reported; nothing is stored.
            if (dictionary_getatoms(d, key, &n, &av) != NOX_ERR_NONE)
                return; // a missing key stores nothing
            t_atom v = values[0];
            if (prepared.object)
                v.value.w_obj = prepared.object;
            // The -2 from an unreadable or negative index lands here as out of range.
            if (index < 0 || index >= n || !set_at_index(d, key, index, v)) {
                object_error(&x->ob, "index out of range for key %s", path.c_str());
                return;
            }
            prepared.take();
            changed = true;
        } else if (nvalues == 0) {
            // A key with no values is stored as the empty symbol.
            changed = dictionary_appendsym(d, key, gensym("")) == NOX_ERR_NONE;
        } else if (nvalues == 1) {
            const t_atom &v = values[0];
            switch (v.type) {
            case atomtype_long: changed = dictionary_appendlong(d, key, v.value.w_long) == NOX_ERR_NONE; break;
            case atomtype_float: changed = dictionary_appendfloat(d, key, v.value.w_float) == NOX_ERR_NONE; break;
            case atomtype_sym:
                changed = dictionary_appendsym(d, key, v.value.w_sym ? v.value.w_sym : gensym("")) == NOX_ERR_NONE;
                break;
            case atomtype_obj:
                if (prepared.refused) {
                    object_error(&x->ob, "can't set key with this data type");
                    return;
                }
                changed = dictionary_appendobject(d, key, prepared.object) == NOX_ERR_NONE;
                if (changed)
                    prepared.take();
                break;
            default: object_error(&x->ob, "can't set key with this data type"); return;
            }
        } else {
            // A list is stored as given; object atoms in it are not copied the way a single object
            // value is.
            changed = dictionary_appendatoms(d, key, nvalues, const_cast<t_atom *>(values)) == NOX_ERR_NONE;
        }
        reached = d;
        // A sub-dictionary reached by the path is kept alive until it is told: another thread
        // may delete it as soon as the lock is released.
        if (changed && reached != x->dictionary)
            object_retain(&reached->ob);
    }
    // Notifying happens only after the lock scope ends, so listeners can call back into
    // dictionaries freely.
    if (changed) {
        notify_change(x, reached);
        if (reached != x->dictionary)
            object_release(&reached->ob);
    }
}

// The key is a plain top-level symbol with no path parsing. An atom-array entry grows in place; a
// missing or empty key falls back to set; a one-or-more-atom entry becomes a list that starts with
// its first atom.
void dictobj_append(t_dictobj *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x->dictionary || argc < 1 || !argv)
        return;
    if (argv[0].type != atomtype_sym || !argv[0].value.w_sym) {
        object_error(&x->ob, "append: the key must be a symbol");
        return;
    }
    t_symbol *key = argv[0].value.w_sym;
    bool asset = false;
    {
        Access g(x->dictionary);
        t_dictionary *d = x->dictionary;
        long n = 0;
        t_atom *av = nullptr;
        if (dictionary_entryisatomarray(d, key)) {
            t_object *arr = nullptr;
            if (dictionary_getatomarray(d, key, &arr) == NOX_ERR_NONE && arr)
                atomarray_appendatoms(reinterpret_cast<t_atomarray *>(arr), argc - 1, argv + 1);
        } else if (dictionary_getatoms(d, key, &n, &av) != NOX_ERR_NONE || n < 1 || !av) {
            // Deferred until the lock is released: dictobj_set takes the lock itself and sends its
            // own notifications.
            asset = true;
        } else {
            // For example, a key holding 1 with "append k 2 3" becomes 1 2 3.
            std::vector<t_atom> all;
            all.push_back(av[0]);
            all.insert(all.end(), argv + 1, argv + argc);
            // The object the old value held moves into the new array: the entry lets go of it
            // before its value is replaced.
            if (av[0].type == atomtype_obj)
                atom_setlong(av, 0);
            dictionary_appendatoms(d, key, static_cast<long>(all.size()), all.data());
        }
    }
    if (asset) {
        dictobj_set(x, S("set"), argc, argv);
        return;
    }
    // Only the top-level dictionary and the box are told, since append never goes into
    // sub-dictionaries.
    notify_modified(x->dictionary);
    notify_modified(x);
}

// ---- reading -------------------------------------------------------------------------------------

void dictobj_get(t_dictobj *x, t_symbol *path)
{
    if (!x->dictionary || !path)
        return;
    // The value is copied and its objects retained under the lock, so the outlet sends after
    // unlocking from a copy another thread cannot free.
    HeldAtoms held;
    char err[512] = "";
    bool failed = false;
    {
        Access g(x->dictionary);
        long ac = 0;
        t_atom *av = nullptr;
        failed = dictionary_get_ex(x->dictionary, path, &ac, &av, err) != NOX_ERR_NONE;
        if (!failed && ac > 0 && av)
            held.assign(ac, av);
    }
    if (failed) {
        object_error(&x->ob, "%s", err[0] ? err : "cannot get value");
        return;
    }
    // A path that resolves to no atoms is reported as out of range rather than sent empty.
    if (held.size() > 0)
        dictobj_outlet_atoms_prefix(x->outlet1, path, held.size(), held.data());
    else
        object_error(&x->ob, "index out of range for key %s", path->name);
}

// Sends the path as selector with the count: "getsize a" on 1 2 3 sends "a 3". A missing key sends
// 0; a bad path sends nothing.
void dictobj_getsize(t_dictobj *x, t_symbol *path)
{
    if (!x->dictionary || !path)
        return;
    long n = 0;
    {
        Access g(x->dictionary);
        t_atom a;
        atom_setsym(&a, path);
        t_dictionary *d = nullptr;
        t_symbol *key = nullptr;
        if (dictobj_key_parse(x, x->dictionary, &a, false, &d, &key, nullptr) != 0)
            return;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, key, &n, &av) != NOX_ERR_NONE)
            n = 0;
    }
    t_atom count;
    atom_setlong(&count, n);
    if (x->outlet1)
        outlet_anything(x->outlet1, path, 1, &count);
}

// Parsing with an index strips a trailing "[n]", so the whole key named before the bracket is
// deleted.
bool remove_key(t_dictobj *x, t_symbol *path)
{
    if (!x->dictionary || !path)
        return false;
    bool ok = false;
    {
        Access g(x->dictionary);
        t_atom a;
        atom_setsym(&a, path);
        t_dictionary *d = nullptr;
        t_symbol *key = nullptr;
        long index = -1;
        if (dictobj_key_parse(x, x->dictionary, &a, false, &d, &key, &index) != 0)
            return false;
        ok = dictionary_deleteentry(d, key) == NOX_ERR_NONE;
    }
    if (!ok) {
        object_error(&x->ob, "failed to remove key named '%s'", path->name);
        return false;
    }
    // Only the dictionary is told; the box itself gets no modified notice here.
    notify_modified(x->dictionary);
    return true;
}

void dictobj_remove(t_dictobj *x, t_symbol *path) { remove_key(x, path); }

// Looks up a top-level key only; "a::b" is taken as one literal key.
bool contains_key(t_dictobj *x, t_symbol *key)
{
    if (!x->dictionary || !key)
        return false;
    Access g(x->dictionary);
    return dictionary_hasentry(x->dictionary, key) != 0;
}

void dictobj_contains(t_dictobj *x, t_symbol *key)
{
    if (x->dictionary && x->outlet2)
        outlet_int(x->outlet2, contains_key(x, key) ? 1 : 0);
}

// A new atom array of the symbols (sorted by text when asked), or null when there are none.
t_atomarray *symbol_array(long count, t_symbol **syms, bool sorted)
{
    // Returns null for zero symbols; callers that must answer substitute an empty array.
    if (count <= 0 || !syms)
        return nullptr;
    if (sorted)
        symbolarray_sort(count, syms);
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    for (long i = 0; i < count; i++)
        atom_setsym(&atoms[static_cast<size_t>(i)], syms[i]);
    return atomarray_new(count, atoms.data());
}

// The key array is copied under the lock, and the symbols are read outside it.
t_atomarray *keys_array(t_dictobj *x, bool sorted)
{
    if (!x->dictionary)
        return nullptr;
    long count = 0;
    t_symbol **keys = nullptr;
    {
        Access g(x->dictionary);
        if (dictionary_getkeys_ordered(x->dictionary, &count, &keys) != NOX_ERR_NONE)
            return nullptr;
    }
    t_atomarray *a = symbol_array(count, keys, sorted);
    // Frees the key array the dictionary handed out, even when no atom array was made.
    dictionary_freekeys(x->dictionary, count, keys);
    return a;
}

// Names made by symbol_unique: "u" and nine digits.
bool made_unique(const t_symbol *s)
{
    // For example, "u123456789" matches and "u12" does not.
    const char *t = s->name;
    if (std::strlen(t) != 10 || t[0] != 'u')
        return false;
    for (int i = 1; i < 10; i++)
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

// Without all, the generated names of unnamed dictionaries are hidden. The result is sorted and is
// an empty array rather than null when nothing is left.
t_atomarray *names_array(bool all)
{
    long count = 0;
    t_symbol **names = nullptr;
    if (object_register_getnames(S("dictionary"), &count, &names) != NOX_ERR_NONE || !names)
        return atomarray_new(0, nullptr);
    std::vector<t_symbol *> kept;
    for (long i = 0; i < count; i++)
        if (names[i] && (all || !made_unique(names[i])))
            kept.push_back(names[i]);
    sysmem_freeptr(names);
    t_atomarray *a = symbol_array(static_cast<long>(kept.size()), kept.data(), true);
    return a ? a : atomarray_new(0, nullptr);
}

// A "getkeys" with no argument gets 0 and keeps the dictionary's key order; non-zero sorts by
// text.
void dictobj_keys(t_dictobj *x, t_atom_long sorted)
{
    if (t_atomarray *a = keys_array(x, sorted != 0)) {
        outlet_atomarray(x->outlet2, a);
        object_free(a);
    }
}

void dictobj_names(t_dictobj *x, t_atom_long all)
{
    if (t_atomarray *a = names_array(all != 0)) {
        outlet_atomarray(x->outlet3, a);
        object_free(a);
    }
}

// ---- copying -------------------------------------------------------------------------------------

void dictobj_bang(t_dictobj *x)
{
    // Sends the name, not the contents: "dictionary <name>" out the leftmost outlet, for receivers
    // to look up.
    if (!x->outlet0 || !x->name)
        return;
    t_atom a;
    atom_setsym(&a, x->name);
    outlet_anything(x->outlet0, S("dictionary"), 1, &a);
}

void dictobj_clear(t_dictobj *x)
{
    if (!x->dictionary)
        return;
    {
        Access g(x->dictionary);
        dictionary_clear(x->dictionary);
    }
    notify_modified(x->dictionary);
    notify_modified(x);
}

// Copies the dictionary registered under the name into this object's.
void dictobj_clone(t_dictobj *x, t_symbol *name)
{
    if (!x->dictionary || !name)
        return;
    // Cloning onto the own name would clear and refill the same dictionary, so it is refused with
    // a warning.
    if (name == x->name) {
        object_warn(&x->ob, "cannot clone dictionary '%s' to itself.", name->name);
        return;
    }
    t_dictionary *src = dictobj_findregistered_retain(name);
    if (!src)
        return;
    // A name registered to this very dictionary is skipped, since both sides would be the same
    // object.
    if (src != x->dictionary) {
        Access g(src, x->dictionary);
        dictionary_clone_to_existing(src, x->dictionary);
    }
    dictobj_release(src);
}

void dictobj_dict(t_dictobj *x, t_symbol *name)
{
    dictobj_clone(x, name);
    // The message bangs only when it came in the left inlet; the proxy's right inlet copies
    // silently. Notifications go out either way.
    if (x->proxy && proxy_getinlet(&x->ob) == 0)
        dictobj_bang(x);
    notify_modified(x->dictionary);
    notify_modified(x);
}

// ---- files ---------------------------------------------------------------------------------------

bool ends_with(const char *name, const char *ending)
{
    // Only the text from the last dot is compared, case-sensitively: "a.json" matches ".json",
    // "a.JSON" and "json" do not.
    const char *dot = std::strrchr(name, '.');
    return dot && !std::strcmp(dot, ending);
}

void append_bounded(char *name, size_t size, const char *suffix)
{
    const size_t have = std::strlen(name);
    // A full buffer is left unchanged. Otherwise the suffix is cut to fit, so size 8 with "abcdef"
    // gains only ".".
    if (have + 1 >= size)
        return;
    std::strncat(name, suffix, size - have - 1);
}

// Replaces the dictionary's contents with a read one, which is freed.
void take_contents(t_dictobj *x, t_dictionary *read)
{
    {
        // Both locks are held so neither dictionary changes during the copy.
        Access g(x->dictionary, read);
        dictionary_clone_to_existing(read, x->dictionary);
    }
    object_free(read);
    notify_modified(x->dictionary);
    notify_modified(x);
}

// Runs deferred. A given name gets its suffix fixed and is located; with no name a dialog limited
// to JSON and YAML asks for one, and cancelling does nothing.
void dictobj_doimport(t_dictobj *x, t_symbol *s, long, t_atom *)
{
    if (!x->dictionary)
        return;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    uint32_t suffixtype = 0;
    if (s && s->name[0]) {
        strncpy_zero(name, s->name, sizeof name);
        // suffixtype starts at 0, so a name with no known ending gets ".json" appended and JSON is
        // chosen; "data" is looked up as "data.json".
        dictobj_enforce_filesuffix(name, sizeof name, &suffixtype);
        if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) {
            object_error(&x->ob, "file not found: %s", s->name);
            return;
        }
    } else {
        const uint32_t types[2] = {DICTOBJ_TYPE_JSON, DICTOBJ_TYPE_YAML};
        if (open_dialog(name, &path, &type, types, 2) != 0)
            return;
        dictobj_enforce_filesuffix(name, sizeof name, &suffixtype);
    }
    // The lookup knows no dictionary types of its own: the name's ending decides when it reports
    // neither.
    if (type != DICTOBJ_TYPE_JSON && type != DICTOBJ_TYPE_YAML)
        type = suffixtype;
    t_dictionary *read = nullptr;
    t_noxerr err = type == DICTOBJ_TYPE_YAML ? dictionary_read_yaml(name, path, &read) : dictionary_read(name, path, &read);
    // A reader that claims success but returns nothing is treated as a failure.
    if (err == NOX_ERR_NONE && !read)
        err = NOX_ERR_GENERIC;
    if (err != NOX_ERR_NONE) {
        if (read)
            object_free(read);
        object_error(&x->ob, "cannot read dictionary: %ld", static_cast<long>(err));
        return;
    }
    take_contents(x, read);
}

// A given name starts with type 0, so its ending decides the format; the dialog's choice decides
// it otherwise.
t_noxerr dictobj_doexport(t_dictobj *x, t_symbol *s, long, t_atom *)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    if (s && s->name[0]) {
        strncpy_zero(name, s->name, sizeof name);
    } else {
        const uint32_t types[2] = {DICTOBJ_TYPE_JSON, DICTOBJ_TYPE_YAML};
        saveas_promptset("Export as file...");
        // A non-zero dialog answer (cancel) is returned as the error and nothing is written.
        if (const short cancelled = saveasdialog_extended(name, &path, &type, types, 2))
            return static_cast<t_noxerr>(cancelled);
    }
    dictobj_enforce_filesuffix(name, sizeof name, &type);
    // The file is written from a copy, so the lock is not held while the disk is written.
    t_dictionary *copy = nullptr;
    {
        Access g(x->dictionary);
        copy = dictionary_clone(x->dictionary);
    }
    if (!copy)
        return NOX_ERR_GENERIC;
    const t_noxerr err = type == DICTOBJ_TYPE_YAML ? dictionary_write_yaml(copy, name, path) : dictionary_write(copy, name, path);
    object_free(copy);
    if (err != NOX_ERR_NONE)
        object_error(&x->ob, "cannot write dictionary: %ld", static_cast<long>(err));
    return err;
}

void dictobj_import(t_dictobj *x, t_symbol *s)
{
    // An empty name is passed as null, which makes the deferred call open a dialog.
    defer_medium(x, as_method(dictobj_doimport), s && s->name[0] ? s : nullptr, 0, nullptr);
}

void dictobj_export(t_dictobj *x, t_symbol *s)
{
    defer_medium(x, as_method(dictobj_doexport), s && s->name[0] ? s : nullptr, 0, nullptr);
}

// ---- coll exchange -------------------------------------------------------------------------------
//
// A coll is reached only through messages: the thing bound to its name answers the private
// message "getrows" (t_noxerr getrows(coll, t_dictionary *out)) by storing each row, in its list
// order, under its key (a symbol key, or an integer key written with "%i"; rows with neither are
// left out); a coll box made by name takes "store" with a key and atoms.

t_object *dictobj_getcollref(t_dictobj *x, t_symbol *name)
{
    // The coll is reached through the object bound to its name symbol.
    t_object *thing = name ? name->thing : nullptr;
    if (!thing) {
        object_error(&x->ob, "%s is not an object reference", name ? name->name : "");
        return nullptr;
    }
    // Anything that does not answer "getrows" is rejected before a method is sent to it.
    if (!live(thing) || !zgetfn(thing, S("getrows"))) {
        object_error(&x->ob, "%s is not a valid coll reference", name->name);
        return nullptr;
    }
    return thing;
}

void dictobj_dopullcoll(t_dictobj *x, t_symbol *name, long, t_atom *)
{
    if (!x->dictionary)
        return;
    t_object *coll = dictobj_getcollref(x, name);
    if (!coll)
        return;
    // Rows are gathered into a scratch dictionary without holding this dictionary's lock, then
    // copied under it.
    t_dictionary *rows = dictionary_new();
    if (!rows)
        return;
    // Any non-null answer from getrows is treated as failure.
    if (object_method(coll, S("getrows"), rows) != nullptr) {
        object_error(&x->ob, "%s: cannot read its rows", name->name);
        object_free(rows);
        return;
    }
    long count = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(rows, &count, &keys);
    {
        Access g(x->dictionary);
        for (long i = 0; i < count; i++) {
            long n = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(rows, keys[i], &n, &av) != NOX_ERR_NONE)
                continue;
            // Deleted and stored again, so the key moves to the end of the order.
            dictionary_deleteentry(x->dictionary, keys[i]);
            dictionary_appendatoms(x->dictionary, keys[i], n, av);
        }
    }
    dictionary_freekeys(rows, count, keys);
    object_free(rows);
    notify_modified(x->dictionary);
    notify_modified(x);
}

// Rows are built under the lock and sent to the coll only after it is released. A dictionary value
// becomes "dictionary" plus its name, or just "dictionary" when it has none.
void dictobj_dopushcoll(t_dictobj *x, t_symbol *name, long, t_atom *)
{
    if (!x->dictionary || !name)
        return;
    // The rows, read under the lock: a dictionary value becomes "dictionary" and its name.
    std::vector<std::vector<t_atom>> rows;
    {
        Access g(x->dictionary);
        long count = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys_ordered(x->dictionary, &count, &keys);
        for (long i = 0; i < count; i++) {
            long n = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(x->dictionary, keys[i], &n, &av) != NOX_ERR_NONE || n < 1)
                continue;
            std::vector<t_atom> row(1);
            atom_setsym(&row[0], keys[i]);
            for (long k = 0; k < n; k++) {
                t_atom a = av[k];
                if (a.type == atomtype_obj && is_class(a.value.w_obj, "dictionary")) {
                    t_atom word;
                    atom_setsym(&word, S("dictionary"));
                    row.push_back(word);
                    if (t_symbol *dn = dictobj_namefromptr(reinterpret_cast<t_dictionary *>(a.value.w_obj))) {
                        atom_setsym(&word, dn);
                        row.push_back(word);
                    }
                    continue;
                }
                dictobj_atom_safety(&a);
                row.push_back(a);
            }
            rows.push_back(std::move(row));
        }
        dictionary_freekeys(x->dictionary, count, keys);
    }
    t_atom args[2];
    atom_setsym(args, name);
    atom_setlong(args + 1, 1);
    auto *coll = static_cast<t_object *>(object_new_typed(S("box"), S("coll"), 2, args));
    if (!coll) {
        object_error(&x->ob, "cannot make a coll named %s", name->name);
        return;
    }
    for (std::vector<t_atom> &row : rows)
        typedmess(coll, S("store"), short_count(row.size()), row.data());
    // The coll box exists only to take the stores and is freed at once.
    object_free(coll);
}

void dictobj_pullcoll(t_dictobj *x, t_symbol *name)
{
    // Both coll exchanges run deferred rather than in the calling thread.
    defer(x, as_method(dictobj_dopullcoll), name, 0, nullptr);
}

void dictobj_pushcoll(t_dictobj *x, t_symbol *name)
{
    defer(x, as_method(dictobj_dopushcoll), name, 0, nullptr);
}

// ---- the editor ----------------------------------------------------------------------------------

void dictobj_dblclick(t_dictobj *x)
{
    // A second request shows the open editor again rather than opening another.
    if (!x->dictionary)
        return;
    if (x->editor) {
        object_attr_setchar(x->editor, S("visible"), 1);
        return;
    }
    t_handle text = nullptr;
    t_noxerr err = NOX_ERR_NONE;
    {
        Access g(x->dictionary);
        // The JSON text is written under the lock; the editor is made after the lock is released.
        err = jsonwriter_writetohandle(&x->dictionary->ob, jsonwriter_writedictionary, &text);
    }
    if (err != NOX_ERR_NONE || !text) {
        object_error(&x->ob, "cannot show the dictionary in the editor: %ld", static_cast<long>(err));
        return;
    }
    auto *ed = static_cast<t_object *>(object_new(S("nobox"), S("jed"), &x->ob, static_cast<t_ptr_int>(0)));
    if (!ed) {
        sysmem_freehandle(text);
        object_error(&x->ob, "cannot open the dictionary editor");
        return;
    }
    x->editor = ed;
    object_attr_setsym(ed, S("title"), S("Dictionary Editor"));
    object_attr_setchar(ed, S("scratch"), 1);
    // The editor is given the handle's text, then the handle is freed here.
    object_method(ed, S("settext"), *text, S("utf-8"));
    sysmem_freehandle(text);
}

void *dictobj_getsyntax(t_dictobj *, t_symbol **out)
{
    if (out)
        *out = S(".js");
    return nullptr;
}

// Empty editor text leaves the answer untouched. Parsed JSON replaces the contents; a parse error
// asks the user and sets the answer from the choice.
void *dictobj_okclose(t_dictobj *x, char *, short *answer)
{
    if (!x->editor || !answer)
        return nullptr;
    char *text = nullptr;
    object_method(x->editor, S("gettext"), &text);
    if (!text || !text[0]) {
        if (text)
            sysmem_freeptr(text);
        return nullptr;
    }
    t_dictionary *parsed = nullptr;
    char err[1024] = "";
    const t_noxerr failed = dictobj_dictionaryfromstring(&parsed, text, 1, err);
    sysmem_freeptr(text);
    if (failed == NOX_ERR_NONE && parsed) {
        *answer = 3;
        {
            Access g(x->dictionary, parsed);
            dictionary_clone_to_existing(parsed, x->dictionary);
        }
        object_free(parsed);
        return nullptr;
    }
    if (parsed)
        object_free(parsed);
    auto *wind = static_cast<t_object *>(object_attr_getobj(x->editor, S("wind")));
    const short choice = wind_advise_explain(wind, "Cannot Parse JSON: Please Fix The Errors", err,
                                             "Stop and Fix Problem", "Discard Changes and Continue", nullptr);
    if (choice == 1) {
        *answer = 4;
    } else {
        *answer = 3;
        object_error(&x->ob, "unable to parse dictionary from the editor window");
    }
    return nullptr;
}

void *dictobj_edclose(t_dictobj *x, char **, long)
{
    // Freeing the object frees its editor, which reports its closing too: nothing to tell then.
    if (!x->editor)
        return nullptr;
    // The field is cleared first, so a close reported again finds no editor and returns early.
    x->editor = nullptr;
    object_notify(x, S("editor_closed"), x->name);
    notify_modified(x->dictionary);
    notify_modified(x);
    return nullptr;
}

// ---- the patcher and presets ---------------------------------------------------------------------

void dictobj_appendtodictionary(t_dictobj *x, t_dictionary *boxd)
{
    // Saved only with embed on. A copy goes under "data" in the box dictionary and is freed if it
    // cannot be appended.
    if (!x->embed || !x->dictionary || !boxd)
        return;
    t_dictionary *copy = nullptr;
    {
        Access g(x->dictionary);
        copy = dictionary_clone(x->dictionary);
    }
    if (copy && dictionary_appenddictionary(boxd, S("data"), &copy->ob) != NOX_ERR_NONE)
        object_free(copy);
}

// Restores what "embed" saved: the sub-dictionary "data" of the box dictionary being made.
void dictobj_frompatcherdictionary(t_dictobj *x)
{
    // "#D" holds the box dictionary while a patcher is being built; anything else there is
    // ignored.
    t_object *boxd = gensym("#D")->thing;
    if (!x->dictionary || !is_class(boxd, "dictionary"))
        return;
    t_object *data = nullptr;
    if (dictionary_getdictionary(reinterpret_cast<t_dictionary *>(boxd), S("data"), &data) != NOX_ERR_NONE || !data)
        return;
    Access g(x->dictionary, data);
    dictionary_clone_to_existing(reinterpret_cast<t_dictionary *>(data), x->dictionary);
}

t_noxerr dictobj_getvalueof(t_dictobj *x, long *ac, t_atom **av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    // A single atom pointing at the dictionary itself, not a copy.
    atom_setobj(*av, x->dictionary);
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr dictobj_setvalueof(t_dictobj *x, long ac, t_atom *av)
{
    // Any value that is not a dictionary is ignored yet reported as success.
    if (ac < 1 || !av || av[0].type != atomtype_obj || !is_class(av[0].value.w_obj, "dictionary") || !x->dictionary)
        return NOX_ERR_NONE;
    if (av[0].value.w_obj != &x->dictionary->ob) {
        Access g(x->dictionary, av[0].value.w_obj);
        dictionary_clone_to_existing(reinterpret_cast<t_dictionary *>(av[0].value.w_obj), x->dictionary);
    }
    // Bangs even when the value was this object's own dictionary, so receivers are told its name.
    dictobj_bang(x);
    return NOX_ERR_NONE;
}

void dictobj_assist(t_dictobj *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    static const char *const inlets[] = {"dictionary input clones and sends, bang sends",
                                         "dictionary input clones but does not send"};
    static const char *const outlets[] = {"dictionary", "value for an invidual key in response to the 'get' message",
                                          "list of keys in response to 'getkeys' message",
                                          "list of dictionaries in response to 'getnames' message"};
    const char *t = "";
    // Kind 1 gives inlet texts and kind 2 outlet texts; anything else writes an empty string.
    if (kind == 1 && index >= 0 && index < 2)
        t = inlets[index];
    else if (kind == 2 && index >= 0 && index < 4)
        t = outlets[index];
    strncpy_zero(text, t, ASSIST_STRING_MAXSIZE);
}

// ---- life ----------------------------------------------------------------------------------------

void dictobj_readfile(t_dictobj *x, t_symbol *s, long argc, t_atom *argv) { dictobj_doimport(x, s, argc, argv); }

// Shared by dict and dictwrap; the class name chooses which class is allocated.
void *dictobj_new(t_symbol *classname, long argc, t_atom *argv)
{
    const bool wrap = classname == S("dictwrap");
    t_noxclass *c = wrap ? s_dictwrap_class : s_dict_class;
    if (!c)
        return nullptr;
    auto *x = static_cast<t_dictobj *>(object_alloc(c));
    if (!x)
        return nullptr;
    // A dictwrap gets no outlets and no proxy, so its outlet and proxy fields stay null.
    if (!wrap) {
        // Made from the rightmost to the leftmost, so they are numbered 0 to 3 from the left.
        x->outlet3 = outlet_new(x, nullptr);
        x->outlet2 = outlet_new(x, nullptr);
        x->outlet1 = outlet_new(x, nullptr);
        x->outlet0 = outlet_new(x, "dictionary");
        x->proxy = proxy_new(x, 1, &x->inletnum);
    }
    const short ac = short_count(argc < 0 ? 0 : static_cast<size_t>(argc));
    // plain counts the arguments before the first attribute. "dict foo data.json @embed 1" gives
    // 2: name foo and file data.json.
    const long plain = argv ? static_cast<long>(attr_args_offset(ac, argv)) : 0;
    t_symbol *first = nullptr, *file = nullptr;
    if (plain >= 1) {
        if (argv[0].type == atomtype_sym)
            first = argv[0].value.w_sym;
        else if (argv[0].type == atomtype_long) {
            char buf[32];
            snprintf(buf, sizeof buf, "%lld", static_cast<long long>(argv[0].value.w_long));
            first = gensym(buf);
        }
    }
    if (plain >= 2 && argv[1].type == atomtype_sym)
        file = argv[1].value.w_sym;
    // Attributes go first, so "@name x" sets the dictionary through the name setter and the plain
    // name is then not used.
    if (argv)
        attr_args_process(x, ac, argv);
    if (!x->dictionary) {
        t_atom a;
        // With no name, the empty symbol makes dictobj_setname pick a unique one.
        atom_setsym(&a, first ? first : gensym(""));
        dictobj_setname(x, nullptr, 1, &a);
    }
    if (!x->dictionary) {
        object_free(x);
        return nullptr;
    }
    // Embedded data is copied into the dictionary after naming, so it goes into a dictionary
    // shared with any other box of that name.
    dictobj_frompatcherdictionary(x);
    if (file && file->name[0])
        defer_low(x, as_method(dictobj_readfile), file, 0, nullptr);
    return x;
}

void dictobj_free(t_dictobj *x)
{
    // The field is cleared before the editor is freed, so the close the editor reports finds no
    // editor and sends nothing.
    if (t_object *ed = x->editor) {
        x->editor = nullptr;
        object_free(ed);
    }
    // Gives back this object's reference; the dictionary is freed when no other holder remains.
    if (x->dictionary)
        object_free(x->dictionary);
    x->dictionary = nullptr;
    if (x->proxy)
        object_free(x->proxy);
    x->proxy = nullptr;
}

// ---- dictwrap --------------------------------------------------------------------------------------

t_symbol *first_symbol(long argc, t_atom *argv)
{
    return argc > 0 && argv && argv[0].type == atomtype_sym ? argv[0].value.w_sym : nullptr;
}

// A new dictwrap holding a copy of the dictionary.
t_object *dictwrap_holding(t_dictionary *d)
{
    // The new dictwrap gets a unique dictionary of its own, filled with a copy; the caller owns
    // the dictwrap.
    auto *w = static_cast<t_dictobj *>(object_new_typed(S("nobox"), S("dictwrap"), 0, nullptr));
    if (!w)
        return nullptr;
    {
        // The source's lock may already be held by dictwrap_get; the lock is recursive, so the
        // same thread takes it again.
        Access g(d, w->dictionary);
        dictionary_clone_to_existing(d, w->dictionary);
    }
    return &w->ob;
}

// The answer of "get": one atom made safe, a dictwrap holding a copy of a dictionary, or an atom
// array of several atoms.
void dictwrap_atoms_rval(long argc, t_atom *argv, t_atom *rv)
{
    // One dictionary atom is answered as a dictwrap holding a copy. Other single atoms are copied
    // and made safe, and lists become a new atom array.
    if (argc == 1) {
        t_atom a = argv[0];
        if (a.type == atomtype_obj && is_class(a.value.w_obj, "dictionary")) {
            atom_setobj(rv, dictwrap_holding(reinterpret_cast<t_dictionary *>(a.value.w_obj)));
            return;
        }
        dictobj_atom_safety(&a);
        *rv = a;
        return;
    }
    std::vector<t_atom> copy(argv, argv + argc);
    for (t_atom &a : copy)
        dictobj_atom_safety(&a);
    atom_setobj(rv, atomarray_new(argc, copy.data()));
}

// The dictwrap forms of the box's operations: each answers 0, or -1 when the object has no
// dictionary, and passes on the first atom as a symbol (when there is one, or always), or the
// whole message.
template <void (*Op)(t_dictobj *)> t_noxerr wrap_plain(t_dictobj *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    Op(x);
    return NOX_ERR_NONE;
}

// With Required, a call without a symbol does nothing but still succeeds; import and export pass
// null instead, which opens a dialog.
template <void (*Op)(t_dictobj *, t_symbol *), bool Required>
t_noxerr wrap_symbol(t_dictobj *x, t_symbol *, long argc, t_atom *argv, t_atom *)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    t_symbol *k = first_symbol(argc, argv);
    if (k || !Required)
        Op(x, k);
    return NOX_ERR_NONE;
}

template <void (*Op)(t_dictobj *, t_symbol *, long, t_atom *)>
t_noxerr wrap_message(t_dictobj *x, t_symbol *s, long argc, t_atom *argv, t_atom *)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    Op(x, s, argc, argv);
    return NOX_ERR_NONE;
}

// Each constant instantiates one wrapper, so the method table below can take its address.
constexpr auto dictwrap_clear = wrap_plain<dictobj_clear>;
constexpr auto dictwrap_remove = wrap_symbol<dictobj_remove, true>;
constexpr auto dictwrap_clone = wrap_symbol<dictobj_clone, true>;
constexpr auto dictwrap_set = wrap_message<dictobj_set>;
constexpr auto dictwrap_append = wrap_message<dictobj_append>;
constexpr auto dictwrap_import = wrap_symbol<dictobj_import, false>;
constexpr auto dictwrap_export = wrap_symbol<dictobj_export, false>;
constexpr auto dictwrap_pullcoll = wrap_symbol<dictobj_pullcoll, true>;
constexpr auto dictwrap_pushcoll = wrap_symbol<dictobj_pushcoll, true>;

t_noxerr dictwrap_get(t_dictobj *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    if (argc < 1 || !argv || !rv)
        return NOX_ERR_GENERIC;
    // The lock is held until the answer is built, so the atoms read stay valid while they are
    // copied.
    Access g(x->dictionary);
    t_dictionary *d = nullptr;
    t_symbol *key = nullptr;
    long index = -1;
    if (dictobj_key_parse(x, x->dictionary, argv, false, &d, &key, &index) != 0)
        return NOX_ERR_GENERIC;
    long n = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &n, &av) != NOX_ERR_NONE || n < 1 || !av)
        return NOX_ERR_GENERIC;
    if (index >= 0) {
        // An index past the last atom fails instead of returning the whole entry.
        if (index >= n)
            return NOX_ERR_GENERIC;
        dictwrap_atoms_rval(1, av + index, rv);
    } else {
        dictwrap_atoms_rval(n, av, rv);
    }
    return NOX_ERR_NONE;
}

t_noxerr dictwrap_keys(t_dictobj *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    // Keys come in dictionary order, unsorted; with no keys an empty atom array is returned.
    t_atomarray *a = keys_array(x, false);
    if (rv)
        atom_setobj(rv, a ? a : atomarray_new(0, nullptr));
    else if (a)
        object_free(a);
    return NOX_ERR_NONE;
}

t_noxerr dictwrap_contains(t_dictobj *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    // A missing or non-symbol first argument answers 0.
    if (rv)
        atom_setlong(rv, contains_key(x, first_symbol(argc, argv)) ? 1 : 0);
    return NOX_ERR_NONE;
}

t_noxerr dictwrap_names(t_dictobj *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    if (!x->dictionary)
        return NOX_ERR_GENERIC;
    // A non-zero first argument includes the generated names of unnamed dictionaries.
    const bool all = argc > 0 && argv && atom_getlong(argv) != 0;
    t_atomarray *a = names_array(all);
    if (rv)
        atom_setobj(rv, a);
    else if (a)
        object_free(a);
    return NOX_ERR_NONE;
}


// Setting "name" goes through dictobj_setname, which switches dictionaries rather than writing
// only the field.
void add_name_attribute(t_noxclass *c)
{
    class_addattr(c, attr_offset_new("name", S("symbol"), 0, nullptr, as_method(dictobj_setname), offsetof(t_dictobj, name)));
}

} // namespace

// A JSON or YAML type appends ".json" or ".yaml" unless the name already ends right (".yml" is
// accepted). Type 0 is taken from the ending: "set.yml" becomes YAML unchanged, "set" becomes JSON
// and "set.json". Other types are left alone.
void dictobj_enforce_filesuffix(char *name, size_t size, uint32_t *type)
{
    if (!name || !type || !size)
        return;
    switch (*type) {
    case DICTOBJ_TYPE_JSON:
        if (!ends_with(name, ".json"))
            append_bounded(name, size, ".json");
        break;
    case DICTOBJ_TYPE_YAML:
        if (!ends_with(name, ".yaml") && !ends_with(name, ".yml"))
            append_bounded(name, size, ".yaml");
        break;
    case 0:
        if (ends_with(name, ".json"))
            *type = DICTOBJ_TYPE_JSON;
        else if (ends_with(name, ".yaml") || ends_with(name, ".yml"))
            *type = DICTOBJ_TYPE_YAML;
        else {
            *type = DICTOBJ_TYPE_JSON;
            append_bounded(name, size, ".json");
        }
        break;
    default: break;
    }
}

// The atoms are copied before sending, so the array may change during output. A leading symbol
// becomes the selector: a 1 sends "a 1", a leading number sends a list, no atoms sends a bare
// "list".
void *outlet_atomarray(void *outlet, t_atomarray *array)
{
    if (!outlet)
        return nullptr;
    long n = 0;
    t_atom *av = nullptr;
    if (array)
        atomarray_getatoms(array, &n, &av);
    std::vector<t_atom> copy;
    if (n > 0 && av)
        copy.assign(av, av + n);
    if (copy.empty())
        return outlet_anything(outlet, S("list"), 0, nullptr);
    if (copy[0].type == atomtype_sym && copy[0].value.w_sym)
        return outlet_anything(outlet, copy[0].value.w_sym, short_count(copy.size() - 1), copy.data() + 1);
    return outlet_list(outlet, S("list"), short_count(copy.size()), copy.data());
}

void dictwrap_initclass(void)
{
    // The class pointer, set last, shows whether the class was already made.
    if (s_dictwrap_class)
        return;
    t_noxclass *c = class_new("dictwrap", as_method(dictobj_new), as_method(dictobj_free), sizeof(t_dictobj), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    const struct {
        const char *selector;
        method fn;
    } methods[] = {
        {"clear", as_method(dictwrap_clear)},       {"remove", as_method(dictwrap_remove)},
        {"clone", as_method(dictwrap_clone)},       {"get", as_method(dictwrap_get)},
        {"set", as_method(dictwrap_set)},           {"replace", as_method(dictwrap_set)},
        {"append", as_method(dictwrap_append)},     {"getkeys", as_method(dictwrap_keys)},
        {"contains", as_method(dictwrap_contains)}, {"getnames", as_method(dictwrap_names)},
        {"import_json", as_method(dictwrap_import)}, {"export_json", as_method(dictwrap_export)},
        {"pull_from_coll", as_method(dictwrap_pullcoll)}, {"push_to_coll", as_method(dictwrap_pushcoll)},
    };
    for (const auto &m : methods)
        class_addmethod(c, m.fn, m.selector, atomtype_gimmeback, 0);
    add_name_attribute(c);
    c->flags |= kDictwrapClassFlag;
    // Registered outside the box namespace: dictwraps are made by code and not placed in patchers.
    class_register(S("nobox"), c);
    s_dictwrap_class = c;
}

void dictobj_initclass(void)
{
    // Returns at once when the dict class already exists.
    if (s_dict_class)
        return;
    t_noxclass *c = class_new("dict", as_method(dictobj_new), as_method(dictobj_free), sizeof(t_dictobj), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(dictobj_bang), "bang", 0);
    class_addmethod(c, as_method(dictobj_clear), "clear", 0);
    class_addmethod(c, as_method(dictobj_clone), "clone", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_dict), "dictionary", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_getsize), "getsize", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_get), "get", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_set), "set", atomtype_gimme, 0);
    class_addmethod(c, as_method(dictobj_set), "replace", atomtype_gimme, 0);
    class_addmethod(c, as_method(dictobj_append), "append", atomtype_gimme, 0);
    class_addmethod(c, as_method(dictobj_remove), "remove", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_contains), "contains", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_keys), "getkeys", atomtype_deflong, 0);
    class_addmethod(c, as_method(dictobj_names), "getnames", atomtype_deflong, 0);
    class_addmethod(c, as_method(dictobj_import), "read", atomtype_defsym, 0);
    class_addmethod(c, as_method(dictobj_import), "import", atomtype_defsym, 0);
    class_addmethod(c, as_method(dictobj_export), "write", atomtype_defsym, 0);
    class_addmethod(c, as_method(dictobj_export), "export", atomtype_defsym, 0);
    class_addmethod(c, as_method(dictobj_pullcoll), "pull_from_coll", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_pushcoll), "push_to_coll", atomtype_sym, 0);
    class_addmethod(c, as_method(dictobj_dblclick), "edit", 0);
    // A double-click and the "edit" message open the same editor.
    class_addmethod(c, as_method(dictobj_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_edclose), "edclose", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_okclose), "okclose", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_getsyntax), "getsyntax", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_assist), "assist", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_getvalueof), "getvalueof", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_setvalueof), "setvalueof", atomtype_private, 0);
    class_addmethod(c, as_method(dictobj_appendtodictionary), "appendtodictionary", atomtype_private, 0);

    add_name_attribute(c);
    // Attribute properties set the inspector category, label and visibility; embed is also saved
    // with the patcher.
    class_attr_addattr_parse(c, S("name"), "category", S("symbol"), 0, "Dictionary");
    class_attr_addattr_parse(c, S("name"), "label", S("symbol"), 0, "Name");
    class_attr_addattr_parse(c, S("name"), "basic", S("long"), 0, "1");
    class_addattr(c, attr_offset_new("embed", S("char"), 0, nullptr, nullptr, offsetof(t_dictobj, embed)));
    class_attr_addattr_parse(c, S("embed"), "category", S("symbol"), 0, "Storage");
    class_attr_addattr_parse(c, S("embed"), "label", S("symbol"), 0, "Embed");
    class_attr_addattr_parse(c, S("embed"), "style", S("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, S("embed"), "basic", S("long"), 0, "1");
    class_attr_addattr_parse(c, S("embed"), "save", S("long"), 0, "1");

    // The placeholders that stand for objects sent out of an outlet.
    gensym("<other-object>");
    gensym("<dictionary-object>");
    gensym("<atomarray-object>");
    gensym("<string-object>");

    class_register(S("box"), c);
    s_dict_class = c;
    // dictwrap is made right after dict, so both classes exist once this returns.
    dictwrap_initclass();
}
