// The attribute classes: the record, its four kinds with their default accessors, the messages
// every attribute answers, and the clip and procedure filters.
#include "core/kernel/attr.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_internal.h"
#include "core/kernel/attr_paint.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

using namespace nox_attr;

namespace {

// M passes any function pointer through fn_cast to the kernel's generic `method` type. The typed
// handlers below can then be registered with class_addmethod, and stored accessors can be compared
// against functions such as attribute_method_get.
template <class F> method M(F f) { return fn_cast<method>(f); }

// attr_init_once sets the class pointers once. kind_of compares an object's class against them, so
// until attr_init has run, no object is recognised as any of the four attribute kinds.
t_noxclass *g_attribute_class = nullptr;

// An attribute with storage as allocated: the public record, then its mutex and room for one
// value of up to 16 bytes (any type's single element), so that an attribute holding one value is
// one block. `data` points at `one` while the value fits there, else at a block of its own.
struct AttributeBody {
    // `pub` must come first. attribute_body casts a t_attribute pointer straight to AttributeBody,
    // which is valid only because the record starts the block that object_alloc made at
    // sizeof(AttributeBody).
    t_attribute pub;
    // attr_fill_common and m_clone zero this word, so a new or cloned attribute has the known bit
    // clear and attr_paints looks the answer up afresh.
    std::atomic<uint64_t> paint; // what attr_paints last found (see PaintWord)
    // lock_init points x->lock at this mutex. free_own recognises it by address and destroys it in
    // place rather than through systhread_mutex_free.
    pthread_mutex_t mutex;
    // data_make uses this room for any request of up to 16 bytes. For example, two float64
    // elements (16 bytes) stay inline, while three (24 bytes) get a block of their own.
    alignas(8) unsigned char one[16];
};

// The other kinds as allocated: the public record, then the word attr_paints keeps.
struct OffsetBody {
    // Each body puts the public record first, so paint_word can cast the object pointer to its
    // body once kind_of has identified the class.
    t_attr_offset pub;
    std::atomic<uint64_t> paint;
};
struct OffsetArrayBody {
    t_attr_offset_array pub;
    std::atomic<uint64_t> paint;
};
struct ThreadBody {
    t_attribute_threadspecific pub;
    std::atomic<uint64_t> paint;
};

// Valid only for objects of g_attribute_class, whose instances are allocated at the size of
// AttributeBody.
inline AttributeBody *attribute_body(t_attribute *x) { return reinterpret_cast<AttributeBody *>(x); }
// Inline storage is recognised by address, not by a flag. release_data relies on this to free only
// separate blocks and never the record's own bytes.
inline bool data_inline(t_attribute *x) { return x->data == reinterpret_cast<char *>(attribute_body(x)->one); }

// Storage for `bytes` bytes, all zero: the record's own room when it fits, else a new block; null
// when that cannot be made. The old storage must be released first (release_data).
char *data_make(t_attribute *x, t_ptr_size bytes)
{
    // The whole inline room is zeroed even when fewer bytes are asked for, matching the
    // zero-filled block sysmem_newptrclear gives for larger sizes.
    if (bytes <= sizeof attribute_body(x)->one) {
        std::memset(attribute_body(x)->one, 0, sizeof attribute_body(x)->one);
        return reinterpret_cast<char *>(attribute_body(x)->one);
    }
    // Null when the allocation fails. attribute_new, attribute_method_set and m_clone then drop
    // the size to 0, while m_size_own keeps the old elements.
    return static_cast<char *>(sysmem_newptrclear(bytes));
}

void release_data(t_attribute *x)
{
    // Inline data is only forgotten. Either way `data` is null afterwards, which data_make's
    // precondition asks for.
    if (x->data && !data_inline(x))
        sysmem_freeptr(x->data);
    x->data = nullptr;
}

// The record's own mutex, made in place (a plain mutex, as systhread_mutex_new makes with no flags).
void lock_init(t_attribute *x)
{
    pthread_mutex_t *m = &attribute_body(x)->mutex;
    // When pthread_mutex_init fails, lock is left null, and free_own then has no mutex to destroy.
    x->lock = pthread_mutex_init(m, nullptr) == 0 ? m : nullptr;
}
t_noxclass *g_threadspecific_class = nullptr;
t_noxclass *g_offset_class = nullptr;
t_noxclass *g_offset_array_class = nullptr;
t_noxclass *g_clip_class = nullptr;
t_noxclass *g_proc_class = nullptr;
// Guards attr_init: concurrent first callers run attr_init_once exactly once, and the others wait
// for it to finish.
std::once_flag g_init_once;

// The class is read from the header of the object's message list. The result has meaning only for
// live objects, which kind_of checks first.
t_noxclass *class_of(const void *x) { return NOX_MESSLIST_CLASS(static_cast<const t_object *>(x)->o_messlist); }

enum class Kind { Offset, OffsetArray, Own, Thread, None };

// Identifies the storage kind by comparing class pointers. Dead objects, filters, and other
// classes that merely answer attribute messages all give None.
Kind kind_of(const void *x)
{
    if (!is_live(x))
        return Kind::None;
    t_noxclass *c = class_of(x);
    if (c == g_offset_class) return Kind::Offset;
    if (c == g_offset_array_class) return Kind::OffsetArray;
    if (c == g_attribute_class) return Kind::Own;
    if (c == g_threadspecific_class) return Kind::Thread;
    return Kind::None;
}

// The word in which an attribute of the four kinds keeps whether its own attribute "paint" is
// set: bit 1 says the word holds an answer, bit 0 is the answer, and the bits above are the
// attribute change count (its low 62 bits) when it was found. The answer holds while the count
// has not moved: everything that can change it (adding, deleting or freeing the "paint" record,
// setting or resizing its value, giving it a filter or an accessor of its own) moves the count.
// Null for any other object.
std::atomic<uint64_t> *paint_word(const void *x)
{
    // Each case casts to the body that its class was allocated with; any other object has no paint
    // word.
    switch (kind_of(x)) {
    case Kind::Offset: return &static_cast<OffsetBody *>(const_cast<void *>(x))->paint;
    case Kind::OffsetArray: return &static_cast<OffsetArrayBody *>(const_cast<void *>(x))->paint;
    case Kind::Own: return &static_cast<AttributeBody *>(const_cast<void *>(x))->paint;
    case Kind::Thread: return &static_cast<ThreadBody *>(const_cast<void *>(x))->paint;
    default: return nullptr;
    }
}
// The two low bits hold the flags. For example, a set flag found at change count 5 is stored as (5
// << 2) | 2 | 1 = 23.
constexpr uint64_t kPaintKnown = 2, kPaintSet = 1;
// Keeping only 62 bits of the count lets stamp << 2 sit beside the two flag bits without losing
// the top of the stamp.
constexpr uint64_t kPaintStampMask = (uint64_t{1} << 62) - 1;

// ---- element conversion -------------------------------------------------------------------

enum class T { Char, Long, Int32, AtomLong, Float32, Float64, Symbol, Object, Pointer, Atom, Filepath, Other };

// Symbols are interned, so they are compared by pointer. A null or unlisted type gives T::Other,
// whose element size is 0.
T type_code(t_symbol *type)
{
    const Syms &s = syms();
    if (type == s.char_) return T::Char;
    if (type == s.long_) return T::Long;
    if (type == s.int32) return T::Int32;
    if (type == s.atom_long) return T::AtomLong;
    if (type == s.float32) return T::Float32;
    if (type == s.float64) return T::Float64;
    if (type == s.symbol) return T::Symbol;
    if (type == s.object) return T::Object;
    if (type == s.pointer) return T::Pointer;
    if (type == s.atom) return T::Atom;
    if (type == s.filepath) return T::Filepath;
    return T::Other;
}

// Bytes per element in storage. The 0 for Other means attributes of an unknown type hold no data.
// The two bytes for Filepath match the int16 that read_element and write_element use.
long size_of(T t)
{
    switch (t) {
    case T::Char: return 1;
    case T::Long: case T::AtomLong: case T::Float64: case T::Symbol: case T::Object: case T::Pointer: return 8;
    case T::Int32: case T::Float32: return 4;
    case T::Atom: return static_cast<long>(sizeof(t_atom));
    case T::Filepath: return 2;
    default: return 0;
    }
}

// Element at p into an atom. Filepath elements are read only by the offset kinds.
void read_element(T t, const char *p, t_atom *a, bool offsetkind)
{
    // memcpy is used because an offset into a target object need not be aligned for the element
    // type.
    switch (t) {
    // The byte is read as unsigned, so a stored 0xff reads back as 255 rather than -1.
    case T::Char: atom_setlong(a, *reinterpret_cast<const unsigned char *>(p)); break;
    case T::Long: case T::AtomLong: { int64_t v; std::memcpy(&v, p, 8); atom_setlong(a, v); break; }
    case T::Int32: { int32_t v; std::memcpy(&v, p, 4); atom_setlong(a, v); break; }
    case T::Filepath:
        // Own-storage and thread kinds never read filepath bytes and report 0.
        if (offsetkind) { int16_t v; std::memcpy(&v, p, 2); atom_setlong(a, v); }
        else atom_setlong(a, 0);
        break;
    case T::Float32: { float v; std::memcpy(&v, p, 4); atom_setfloat(a, v); break; }
    case T::Float64: { double v; std::memcpy(&v, p, 8); atom_setfloat(a, v); break; }
    case T::Symbol: { t_symbol *v; std::memcpy(&v, p, 8); atom_setsym(a, v); break; }
    case T::Object: case T::Pointer: { void *v; std::memcpy(&v, p, 8); atom_setobj(a, v); break; }
    case T::Atom: std::memcpy(a, p, sizeof(t_atom)); break;
    default: atom_setlong(a, 0); break;
    }
}

void write_element(T t, char *p, const t_atom *a, bool offsetkind)
{
    switch (t) {
    // Only the low 8 bits are kept: 300 is stored as 44 (300 & 0xff) and reads back as 44.
    case T::Char: { unsigned char v = static_cast<unsigned char>(atom_getlong(a) & 0xff); *p = static_cast<char>(v); break; }
    case T::Long: case T::AtomLong: { int64_t v = atom_getlong(a); std::memcpy(p, &v, 8); break; }
    // The value is truncated through uint32, so it wraps: 4294967297 is stored as 1.
    case T::Int32: { int32_t v = static_cast<int32_t>(static_cast<uint32_t>(atom_getlong(a))); std::memcpy(p, &v, 4); break; }
    case T::Filepath:
        // For the non-offset kinds a filepath write stores nothing, so the storage keeps its
        // zeros.
        if (offsetkind) { int16_t v = static_cast<int16_t>(static_cast<uint16_t>(atom_getlong(a))); std::memcpy(p, &v, 2); }
        break;
    case T::Float32: { float v = static_cast<float>(atom_getfloat(a)); std::memcpy(p, &v, 4); break; }
    case T::Float64: { double v = atom_getfloat(a); std::memcpy(p, &v, 8); break; }
    case T::Symbol: { t_symbol *v = atom_getsym(a); std::memcpy(p, &v, 8); break; }
    case T::Object: case T::Pointer: { void *v = atom_getobj(a); std::memcpy(p, &v, 8); break; }
    case T::Atom: std::memcpy(p, a, sizeof(t_atom)); break;
    default: break;
    }
}

// Prepares the output array by the array conventions: the caller's array (capacity *ac) when both
// *ac and *av are non-zero, else a new one of n atoms. Returns the number of atoms to fill, or -1
// when the allocation failed (then *ac is 0).
long prepare_out(long n, long *ac, t_atom **av)
{
    // With the caller's array, at most its capacity is filled. A one-atom buffer for a
    // three-element value gets only the first atom, and the accessors then set *ac to that fill
    // count.
    if (*ac > 0 && *av)
        return std::min(*ac, n);
    // Nothing to return and no caller array: the output becomes null with count 0, and 0 is
    // returned, which is not a failure.
    if (n <= 0) {
        *av = nullptr;
        *ac = 0;
        return 0;
    }
    *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
    if (!*av) {
        *ac = 0;
        return -1;
    }
    return n;
}

// ---- thread-specific slots -------------------------------------------------------------------

// Thread keys have no destructors. Each thread remembers the keys it wrote; a clean-up registered
// with the kernel's thread wrapper clears those slots when the thread ends, as long as the key
// still belongs to the attribute that made it (a generation number tells reused keys apart).
std::mutex g_keys_mutex;
// Maps each key made by key_make to its generation. key_drop erases the entry before deleting the
// key, so a later key with the same number gets a new generation, and stale per-thread notes no
// longer match.
std::unordered_map<t_systhread_key, uint64_t> g_live_keys;
// Generations come from fetch_add, so no two keys made here ever share one.
std::atomic<uint64_t> g_key_generation{1};

// Per thread: the (key, generation) pairs this thread set to non-zero values, and whether its
// end-of-thread clean-up has been registered.
struct ThreadSlots {
    std::vector<std::pair<t_systhread_key, uint64_t>> used;
    bool registered = false;
};
thread_local ThreadSlots t_slots;

// Runs when the thread ends. It holds g_keys_mutex while clearing so that key_drop cannot delete a
// key between the generation check and setspecific. It resets `registered` so a later write
// registers the clean-up again.
void thread_slots_release(void *)
{
    std::lock_guard<std::mutex> lock(g_keys_mutex);
    for (auto &[key, gen] : t_slots.used) {
        auto it = g_live_keys.find(key);
        if (it != g_live_keys.end() && it->second == gen)
            systhread_setspecific(key, nullptr);
    }
    t_slots.used.clear();
    t_slots.registered = false;
}

// Called after a non-zero set. Keys missing from g_live_keys are ignored, and a key already noted
// with the same generation is not added twice, so repeated sets do not grow the list.
void thread_slot_note(t_systhread_key key)
{
    uint64_t gen = 0;
    {
        std::lock_guard<std::mutex> lock(g_keys_mutex);
        auto it = g_live_keys.find(key);
        if (it == g_live_keys.end())
            return;
        gen = it->second;
    }
    // This scan runs outside the lock because t_slots is thread_local and only the owning thread
    // touches it.
    for (auto &u : t_slots.used)
        if (u.first == key && u.second == gen)
            return;
    t_slots.used.emplace_back(key, gen);
    if (!t_slots.registered) {
        systhread_cleanup_register(thread_slots_release, nullptr);
        t_slots.registered = true;
    }
}

// Keys are made without a destructor and are recorded only on success.
// attribute_threadspecific_new checks the returned error and gives up when it is non-zero.
long key_make(t_systhread_key *key)
{
    long err = systhread_key_create(key, nullptr);
    if (err == 0) {
        std::lock_guard<std::mutex> lock(g_keys_mutex);
        g_live_keys[*key] = g_key_generation.fetch_add(1);
    }
    return err;
}

// The key leaves g_live_keys under the lock before it is deleted. A thread ending at the same time
// then skips it instead of writing to a deleted key.
void key_drop(t_systhread_key key)
{
    {
        std::lock_guard<std::mutex> lock(g_keys_mutex);
        g_live_keys.erase(key);
    }
    systhread_key_delete(key);
}

// ---- filtering accessors ------------------------------------------------------------------

constexpr long kFilterMax = 256;

// Stands in for a->get whenever a get filter exists (see accessor_of and m_getmethod). It runs the
// real getter, then sends "filter" to the filter object with the count, the atoms in place, the
// target and the attribute, so the filter edits what the caller receives. No atoms means no filter
// call. The getter's error is returned and the filter's result is dropped.
t_noxerr filtering_get(void *target, void *xattr, long *ac, t_atom **av)
{
    t_attr *a = static_cast<t_attr *>(xattr);
    if (!a || !a->filterget)
        return NOX_ERR_INVALID_PTR;
    t_noxerr err = a->get ? fn_cast<t_attr_getfn>(a->get)(target, a, ac, av) : t_noxerr(NOX_ERR_GENERIC);
    if (*av && *ac > 0)
        object_method(a->filterget, syms().filter, syms().filter, reinterpret_cast<void *>(*ac), *av, target, a);
    return err;
}

// Copies the incoming atoms into a local buffer so the filter can alter them without touching the
// caller's array. For example, 300 atoms become 256 for both the filter and the setter. A null or
// negative input reaches both with a count of 0.
t_noxerr filtering_set(void *target, void *xattr, long ac, t_atom *av)
{
    t_attr *a = static_cast<t_attr *>(xattr);
    if (!a || !a->filterset)
        return NOX_ERR_INVALID_PTR;
    t_atom work[kFilterMax];
    long n = ac < 0 ? 0 : std::min(ac, kFilterMax);
    if (n && av)
        std::memcpy(work, av, static_cast<size_t>(n) * sizeof(t_atom));
    else
        n = 0;
    object_method(a->filterset, syms().filter, syms().filter, reinterpret_cast<void *>(n), work, target, a);
    return a->set ? fn_cast<t_attr_setfn>(a->set)(target, a, n, work) : t_noxerr(NOX_ERR_GENERIC);
}

// ---- messages of every attribute ------------------------------------------------------------

void *m_getname(t_attr *a) { return a ? a->name : syms().empty; }
void *m_gettype(t_attr *a) { return a ? a->type : nullptr; }
// Reports the accessor callers should invoke: the filtering wrapper while a filter is installed,
// otherwise the stored get or set. Any other selector gives null.
void *m_getmethod(t_attr *a, t_symbol *which)
{
    if (!a) return nullptr;
    if (which == syms().get) return reinterpret_cast<void *>(a->filterget ? M(filtering_get) : a->get);
    if (which == syms().set) return reinterpret_cast<void *>(a->filterset ? M(filtering_set) : a->set);
    return nullptr;
}
// The default is atomtype_gimme. Flags are tested in a fixed precedence (usurp-low, usurp,
// defer-low, defer), so when several are set, the first match wins.
void *m_getmethodtype(t_attr *a, t_symbol *which)
{
    long t = atomtype_gimme;
    if (a && which == syms().get) {
        if (a->flags & ATTR_GET_USURP_LOW) t = 68;
        else if (a->flags & ATTR_GET_USURP) t = 66;
        else if (a->flags & ATTR_GET_DEFER_LOW) t = 67;
        else if (a->flags & ATTR_GET_DEFER) t = 65;
    } else if (a && which == syms().set) {
        if (a->flags & ATTR_SET_USURP_LOW) t = 68;
        else if (a->flags & ATTR_SET_USURP) t = 66;
        else if (a->flags & ATTR_SET_DEFER_LOW) t = 67;
        else if (a->flags & ATTR_SET_DEFER) t = 65;
    }
    return reinterpret_cast<void *>(t);
}
// These return 1 or 0 as a pointer. A null attribute answers 0.
void *m_canget(t_attr *a) { return reinterpret_cast<void *>(static_cast<intptr_t>(a && !(a->flags & ATTR_GET_OPAQUE))); }
void *m_canset(t_attr *a) { return reinterpret_cast<void *>(static_cast<intptr_t>(a && !(a->flags & ATTR_SET_OPAQUE))); }
void *m_usercanget(t_attr *a) { return reinterpret_cast<void *>(static_cast<intptr_t>(a && !(a->flags & ATTR_GET_OPAQUE_USER))); }
void *m_usercanset(t_attr *a) { return reinterpret_cast<void *>(static_cast<intptr_t>(a && !(a->flags & ATTR_SET_OPAQUE_USER))); }

// A filter whose "filter" lookup yields method_false is refused with a generic error. Passing null
// clears the slot. The count moves because the filter alters what the getter answers. The result
// is null on success, or an error code cast to a pointer.
void *install_filter(t_attr *a, t_object *f, bool get)
{
    if (!a)
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR));
    if (f && object_getmethod(f, syms().filter) == M(method_false))
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_GENERIC));
    // The previous filter is not freed here; freeing the attribute frees the filters it holds.
    (get ? a->filterget : a->filterset) = f;
    changed();
    return nullptr;
}
void *m_filterget(t_attr *a, t_object *f) { return install_filter(a, f, true); }
void *m_filterset(t_attr *a, t_object *f) { return install_filter(a, f, false); }
void *m_get_filterset(t_attr *a) { return a ? a->filterset : nullptr; }

// Goes through accessor_of so an installed filter applies. The accessor's error is dropped, and
// null is always returned.
void *m_get(t_attr *a, void *target, long *ac, t_atom **av)
{
    if (a && ac && av) {
        method fn = accessor_of(&a->ob, true);
        if (fn)
            fn_cast<t_attr_getfn>(fn)(target, a, ac, av);
    }
    return nullptr;
}
void *m_set(t_attr *a, void *target, long ac, t_atom *av)
{
    if (a) {
        method fn = accessor_of(&a->ob, false);
        if (fn)
            fn_cast<t_attr_setfn>(fn)(target, a, ac, av);
    }
    return nullptr;
}

// A null name becomes the empty symbol. Renaming can change which record answers to a name such as
// "paint", so the count moves and cached answers lapse.
void *m_setname(t_attr *a, t_symbol *s)
{
    if (a) {
        a->name = s ? s : syms().empty;
        changed();
    }
    return nullptr;
}
// A null or empty type becomes "atom". Existing storage is not resized here.
void *m_settype(t_attr *a, t_symbol *s) { if (a) a->type = (s && s != syms().empty) ? s : syms().atom; return nullptr; }
void *m_setflags(t_attr *a, t_atom_long f)
{
    if (a) {
        a->flags = f;
        changed();
    }
    return nullptr;
}
void *m_getflags(t_attr *a) { return a ? reinterpret_cast<void *>(a->flags) : nullptr; }

// For the four kinds this is the kind's own accessor, the same one the constructors install. Any
// other object is asked through its get_default or set_default message.
method default_accessor(t_attr *a, bool get)
{
    switch (kind_of(a)) {
    case Kind::Offset: return get ? M(attr_offset_get) : M(attr_offset_set);
    case Kind::OffsetArray: return get ? M(attr_offset_array_get) : M(attr_offset_array_set);
    case Kind::Own: return get ? M(attribute_method_get) : M(attribute_method_set);
    case Kind::Thread: return get ? M(attribute_threadspecific_method_get) : M(attribute_threadspecific_method_set);
    default: {
        method m = reinterpret_cast<method>(object_method(a, gensym(get ? "get_default" : "set_default")));
        return m;
    }
    }
}
void *m_get_default(t_attr *a) { return reinterpret_cast<void *>(default_accessor(a, true)); }
void *m_set_default(t_attr *a) { return reinterpret_cast<void *>(default_accessor(a, false)); }

// A null fn restores the default accessor rather than leaving the slot empty. An unknown selector
// changes nothing, yet the count still moves.
void *m_setmethod(t_attr *a, t_symbol *which, method fn)
{
    if (!a) return nullptr;
    if (which == syms().get) a->get = fn ? fn : default_accessor(a, true);
    else if (which == syms().set) a->set = fn ? fn : default_accessor(a, false);
    changed(); // a new getter can answer another value
    return nullptr;
}

void *m_register(t_attr *a, t_symbol *name_space, t_symbol *s) { return object_register(name_space, s, a); }

// Number of UTF-8 characters and the byte length of the first `chars` of them.
size_t utf8_cut(const std::string &s, long chars, bool *cut)
{
    long n = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) {
            if (n == chars) {
                *cut = true;
                return i;
            }
            n++;
        }
    }
    *cut = false;
    return s.size();
}

// Reads the value through attr_read, so filters apply, and renders it with atom_gettext. Types
// other than numeric, symbol and atom return null and leave *text and *size untouched. Cutting by
// atoms (numeric only) or by characters appends " ...".
void *m_gettext(t_attr *a, void *target, long *size, char **text, long maxatoms, long maxchars, long flags)
{
    auto ret = [](long v) { return reinterpret_cast<void *>(v); };
    if (!a || !target || !size || !text)
        return ret(NOX_ERR_GENERIC);
    long ac = 0;
    t_atom *av = nullptr;
    attr_read(&a->ob, target, &ac, &av);
    T t = type_code(a->type);
    bool numeric = t == T::Long || t == T::Int32 || t == T::AtomLong || t == T::Char || t == T::Float32 || t == T::Float64;
    if (!numeric && t != T::Symbol && t != T::Atom) {
        if (av) sysmem_freeptr(av);
        return nullptr;
    }
    long shown = ac;
    bool more = false;
    // Ten longs with maxatoms 4 print the first four, followed by " ...".
    if (numeric && maxatoms > 0 && ac > maxatoms) {
        shown = maxatoms;
        more = true;
    }
    long tsize = 0;
    char *raw = nullptr;
    std::string out;
    if (atom_gettext(shown, av, &tsize, &raw, flags) == 0 && raw) {
        out = raw;
        sysmem_freeptr(raw);
    }
    if (av) sysmem_freeptr(av);
    if (maxchars > 0) {
        bool cut = false;
        size_t keep = utf8_cut(out, maxchars, &cut);
        if (cut) {
            out.resize(keep);
            more = true;
        }
    }
    if (more)
        out += " ...";
    // A caller buffer of *size bytes keeps at most *size − 1 bytes plus the terminator. For
    // example, with size 10 and 20 bytes of text, 9 are copied and byte 9 becomes the terminator.
    if (*text && *size > 0) {
        size_t room = static_cast<size_t>(*size) - 1;
        std::strncpy(*text, out.c_str(), std::min(room, out.size()));
        (*text)[std::min(room, out.size())] = '\0';
        if (more && out.size() > room && room >= 4)  // keep the ellipsis visible when cut by size
            std::memcpy(*text + room - 4, " ...", 4);
    } else {
        // Otherwise a new block is made, and *size includes the terminator, so "1 2" gives a size
        // of 4.
        char *block = static_cast<char *>(sysmem_newptr(out.size() + 1));
        if (!block)
            return ret(NOX_ERR_OUT_OF_MEM);
        std::memcpy(block, out.c_str(), out.size() + 1);
        *text = block;
        *size = static_cast<long>(out.size() + 1);
    }
    return nullptr;
}

// Offset and thread kinds always hold one value. Offset arrays give their declared maximum, and
// own storage its element count. Any other object is asked through its getsize message.
long attr_getsize(t_attr *a)
{
    switch (kind_of(a)) {
    case Kind::OffsetArray: return static_cast<long>(reinterpret_cast<t_attr_offset_array *>(a)->size);
    case Kind::Own: return static_cast<long>(reinterpret_cast<t_attribute *>(a)->size);
    case Kind::Offset: case Kind::Thread: return 1;
    default: return reinterpret_cast<long>(object_method(a, syms().getsize));
    }
}

// Builds the dollar atoms $1..$n, one per element, with n clamped to 1..9. For a declared size
// over 4 the value is read and its actual count used when non-zero. For example, size 16 holding 3
// values gives $1 $2 $3, and 12 values give 9 atoms. A caller array too small for n returns null
// without writing anything.
void *m_getformat(t_attr *a, void *target, long *ac, t_atom **av)
{
    if (!a || !ac || !av)
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_GENERIC));
    long n = attr_getsize(a);
    if (n > 4) {
        long vc = 0;
        t_atom *vv = nullptr;
        attr_read(&a->ob, target, &vc, &vv);
        if (vv) sysmem_freeptr(vv);
        if (vc) n = vc;
    }
    n = std::clamp(n, 1L, 9L);
    if (*ac > 0 && *av) {
        if (*ac < n)
            return nullptr;
    } else {
        *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_OUT_OF_MEM));
        }
    }
    for (long i = 0; i < n; i++) {
        (*av)[i].type = atomtype_dollar;
        (*av)[i].value.w_long = i + 1;
    }
    *ac = n;
    return nullptr;
}

// ---- kind messages --------------------------------------------------------------------------

void *m_getsize(t_attr *a) { return reinterpret_cast<void *>(a ? attr_getsize(a) : 0L); }
// Resizes own storage under the lock, keeping the leading elements. A new size of zero releases
// the data, a separate block is resized by sysmem_resizeptrclear, and inline or missing storage
// goes through data_make. A failed allocation leaves size unchanged.
void *m_size_own(t_attribute *x, t_atom_long n)
{
    if (!x) return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR));
    if (n < 0) n = 0;
    systhread_mutex_lock(x->lock);
    if (n != x->size) {
        long el = size_of(type_code(x->attr.type));
        t_ptr_size bytes = static_cast<t_ptr_size>(n) * static_cast<t_ptr_size>(el);
        t_ptr_size had = static_cast<t_ptr_size>(x->size) * static_cast<t_ptr_size>(el);
        if (bytes == 0) {
            release_data(x);
            x->size = n;
        } else if (x->data && !data_inline(x)) {
            if (char *d = static_cast<char *>(sysmem_resizeptrclear(x->data, bytes))) {
                x->data = d;
                x->size = n;
            }
        } else {
            // From the record's own room (or nothing) to new storage, the kept elements copied.
            unsigned char keep[sizeof attribute_body(x)->one];
            t_ptr_size kept = x->data ? std::min(had, bytes) : 0;
            if (kept) std::memcpy(keep, x->data, kept);
            x->data = nullptr;
            if (char *d = data_make(x, bytes)) {
                if (kept) std::memcpy(d, keep, kept);
                x->data = d;
                x->size = n;
            } else if (kept) {
                // No room for the new size: the old elements stay where they were.
                x->data = reinterpret_cast<char *>(attribute_body(x)->one);
            }
        }
    }
    systhread_mutex_unlock(x->lock);
    // Moves even when n equals the current size.
    changed(); // the value kept here changed (an attribute's own attribute keeps its value here)
    return nullptr;
}
void *m_size_nothing(t_attr *a) { return a ? nullptr : reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR)); }
void *m_offset(t_attr_offset *x, t_atom_long v) { if (!x) return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR)); x->offset = v; return nullptr; }
void *m_getoffset(t_attr_offset *x) { return x ? reinterpret_cast<void *>(x->offset) : nullptr; }
void *m_arr_offset(t_attr_offset_array *x, t_atom_long v) { if (!x) return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR)); x->offset = v; return nullptr; }
void *m_arr_getoffset(t_attr_offset_array *x) { return x ? reinterpret_cast<void *>(x->offset) : nullptr; }
void *m_arr_offsetcount(t_attr_offset_array *x, t_atom_long v) { if (!x) return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR)); x->offsetcount = v; return nullptr; }
void *m_arr_getoffsetcount(t_attr_offset_array *x) { return x ? reinterpret_cast<void *>(x->offsetcount) : nullptr; }
// A negative size is clamped to 0. The offset array keeps no storage, so nothing else changes.
void *m_arr_size(t_attr_offset_array *x, t_atom_long v) { if (!x) return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR)); x->size = v < 0 ? 0 : v; return nullptr; }

// Clone: the record is copied (object_clone_generic also clones the attribute's own
// attributes), then each filter gets its own copy, own storage its own data and lock, and a
// thread-specific copy its own atom array and key.
t_object *m_clone(t_attr *a)
{
    if (!is_live(a))
        return nullptr;
    t_object *y = object_clone_generic(&a->ob);
    if (!y)
        return nullptr;
    t_attr *b = reinterpret_cast<t_attr *>(y);
    b->filterget = a->filterget ? object_clone(static_cast<t_object *>(a->filterget)) : nullptr;
    b->filterset = a->filterset ? object_clone(static_cast<t_object *>(a->filterset)) : nullptr;
    if (std::atomic<uint64_t> *w = paint_word(b)) // the copy finds its own answer
        w->store(0, std::memory_order_relaxed);
    switch (kind_of(a)) {
    case Kind::Own: {
        t_attribute *src = reinterpret_cast<t_attribute *>(a), *dst = reinterpret_cast<t_attribute *>(b);
        // The copied record still points at the source's data and lock, and inline data would
        // point into the source's own body. Both are reset so the copy never shares or frees them.
        // The source is locked only while its bytes are copied.
        dst->data = nullptr;
        lock_init(dst);
        systhread_mutex_lock(src->lock);
        t_ptr_size bytes = static_cast<t_ptr_size>(src->size) * static_cast<t_ptr_size>(size_of(type_code(src->attr.type)));
        if (bytes && src->data) {
            dst->data = data_make(dst, bytes);
            if (dst->data) std::memcpy(dst->data, src->data, bytes);
            else dst->size = 0;
        }
        systhread_mutex_unlock(src->lock);
        break;
    }
    case Kind::Thread: {
        t_attribute_threadspecific *src = reinterpret_cast<t_attribute_threadspecific *>(a);
        t_attribute_threadspecific *dst = reinterpret_cast<t_attribute_threadspecific *>(b);
        // The copy gets its own atom array and a new key, so no thread's slot value carries over
        // to it.
        dst->atoms = src->atoms ? object_clone(src->atoms) : nullptr;
        key_make(&dst->key);
        break;
    }
    default: break;
    }
    return y;
}

// The count moves first because the freed record may have been some attribute's "paint" record.
// The filters are owned here and freed with the attribute.
void attr_free_common(t_attr *a)
{
    changed();
    if (a->filterget) object_free(a->filterget);
    if (a->filterset) object_free(a->filterset);
    a->filterget = a->filterset = nullptr;
}
void free_offset(t_attr *a) { attr_free_common(a); }
void free_own(t_attribute *x)
{
    attr_free_common(&x->attr);
    release_data(x);
    // The lock is either the in-place mutex or one from systhread, and is told apart by address.
    if (x->lock == &attribute_body(x)->mutex) pthread_mutex_destroy(&attribute_body(x)->mutex);
    else if (x->lock) systhread_mutex_free(x->lock);
    x->lock = nullptr;
}
// key_drop takes the key out of g_live_keys before deleting it, so threads ending later skip it.
void free_thread(t_attribute_threadspecific *x)
{
    attr_free_common(&x->attr);
    if (x->atoms) object_free(x->atoms);
    x->atoms = nullptr;
    key_drop(x->key);
}

// All four kinds answer the same private messages. "class_attribute" answers through method_true,
// which attr_isattribute uses to recognise objects outside the four kinds.
void add_common_methods(t_noxclass *c)
{
    const int P = atomtype_private;
    class_addmethod(c, M(m_getname), "getname", P, 0);
    class_addmethod(c, M(m_gettype), "gettype", P, 0);
    class_addmethod(c, M(m_getmethod), "getmethod", P, 0);
    class_addmethod(c, M(m_getmethodtype), "getmethodtype", P, 0);
    class_addmethod(c, M(m_canget), "canget", P, 0);
    class_addmethod(c, M(m_canset), "canset", P, 0);
    class_addmethod(c, M(m_usercanget), "usercanget", P, 0);
    class_addmethod(c, M(m_usercanset), "usercanset", P, 0);
    class_addmethod(c, M(m_filterget), "filterget", P, 0);
    class_addmethod(c, M(m_filterset), "filterset", P, 0);
    class_addmethod(c, M(m_get_filterset), "get_filterset", P, 0);
    class_addmethod(c, M(m_get), "get", P, 0);
    class_addmethod(c, M(m_set), "set", P, 0);
    class_addmethod(c, M(m_gettext), "gettext", P, 0);
    class_addmethod(c, M(m_setname), "setname", P, 0);
    class_addmethod(c, M(m_settype), "settype", P, 0);
    class_addmethod(c, M(m_setmethod), "setmethod", P, 0);
    class_addmethod(c, M(m_setflags), "setflags", P, 0);
    class_addmethod(c, M(m_getflags), "getflags", P, 0);
    class_addmethod(c, M(m_getformat), "getformat", P, 0);
    class_addmethod(c, M(m_register), "register", P, 0);
    class_addmethod(c, M(method_true), "class_attribute", P, 0);
    class_addmethod(c, M(m_clone), "object_clone", P, 0);
    class_addmethod(c, M(m_get_default), "get_default", P, 0);
    class_addmethod(c, M(m_set_default), "set_default", P, 0);
}

// A null name becomes the empty symbol. The type is stored as given, and the own and thread
// constructors substitute "atom" beforehand. The paint word is reset only for the four kinds.
void attr_fill_common(t_attr *a, const char *name, t_symbol *type, long flags, method get, method set)
{
    a->name = name ? gensym(name) : syms().empty;
    a->type = type;
    a->flags = flags;
    a->get = get;
    a->set = set;
    a->filterget = a->filterset = a->reserved = nullptr;
    if (std::atomic<uint64_t> *w = paint_word(a))
        w->store(0, std::memory_order_relaxed);
}

// ---- filters ----------------------------------------------------------------------------------

void *proc_filter(t_attr_filter_proc *f, t_symbol *, long ac, t_atom *av, void *target, void *attr)
{
    if (!f || !target || !f->proc || !attr)
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR));
    return reinterpret_cast<void *>(fn_cast<t_attr_filterproc>(f->proc)(target, attr, ac, av));
}
void *proc_setproc(t_attr_filter_proc *f, method p) { if (f) f->proc = p; return nullptr; }
void *proc_getproc(t_attr_filter_proc *f) { return f ? reinterpret_cast<void *>(f->proc) : nullptr; }
// Registered as "object_clone" for both filter classes, so a filter's copy is its record copied as
// a whole.
t_object *plain_clone(t_object *x) { return object_clone_generic(x); }

void *clip_filter(t_attr_filter_clip *f, t_symbol *, long ac, t_atom *av, void *, void *)
{
    if (!f)
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_INVALID_PTR));
    T t = type_code(f->type);
    bool integral = t == T::Char || t == T::Long || t == T::Int32 || t == T::AtomLong;
    bool floating = t == T::Float32 || t == T::Float64;
    for (long i = 0; av && i < ac; i++) {
        double x = atom_getfloat(av + i);
        if (f->usescale) x *= f->scale;
        if (f->usemin && x < f->min) x = f->min;
        if (f->usemax && x > f->zaz) x = f->zaz;
        if (integral) atom_setlong(av + i, static_cast<t_atom_long>(x));
        else if (floating) atom_setfloat(av + i, x);
    }
    return nullptr;
}

void *new_clip_by_name() { return attr_filter_clip_new(); }
void *new_proc_by_name(method p) { return attr_filter_proc_new(p); }

// Every attribute class is private, uses the generic constructor signature, and gets the common
// messages.
t_noxclass *make_attr_class(const char *name, method newfn, method freefn, long size)
{
    t_noxclass *c = class_new(name, newfn, freefn, size, nullptr, atomtype_private, 0);
    add_common_methods(c);
    return c;
}

// Order matters. The four kind classes are registered before the clip class, so the
// attr_offset_new calls below find g_offset_class set and skip calling attr_init again from inside
// attr_init_once.
void attr_init_once()
{
    const int P = atomtype_private;
    t_symbol *nobox = syms().nobox;

    t_noxclass *c = make_attr_class("attribute", M(attribute_new), M(free_own), sizeof(AttributeBody));
    class_addmethod(c, M(m_getsize), "getsize", P, 0);
    class_addmethod(c, M(m_size_own), "size", P, 0);
    class_register(nobox, c);
    g_attribute_class = c;

    // Thread-specific attributes always hold a single value, so their "size" message does nothing.
    c = make_attr_class("attribute_threadspecific", M(attribute_threadspecific_new), M(free_thread),
                        sizeof(ThreadBody));
    class_addmethod(c, M(m_getsize), "getsize", P, 0);
    class_addmethod(c, M(m_size_nothing), "size", P, 0);
    class_register(nobox, c);
    g_threadspecific_class = c;

    c = make_attr_class("attr_offset", M(attr_offset_new), M(free_offset), sizeof(OffsetBody));
    class_addmethod(c, M(m_getsize), "getsize", P, 0);
    class_addmethod(c, M(m_offset), "offset", P, 0);
    class_addmethod(c, M(m_getoffset), "getoffset", P, 0);
    class_register(nobox, c);
    g_offset_class = c;

    c = make_attr_class("attr_offset_array", M(attr_offset_array_new), M(free_offset), sizeof(OffsetArrayBody));
    class_addmethod(c, M(m_arr_offset), "offset", P, 0);
    class_addmethod(c, M(m_arr_getoffset), "getoffset", P, 0);
    class_addmethod(c, M(m_arr_offsetcount), "offsetcount", P, 0);
    class_addmethod(c, M(m_arr_getoffsetcount), "getoffsetcount", P, 0);
    class_addmethod(c, M(m_arr_size), "size", P, 0);
    class_addmethod(c, M(m_getsize), "getsize", P, 0);
    class_register(nobox, c);
    g_offset_array_class = c;

    // The clip filter's settings are offset attributes of its own class.
    c = class_new("attr_filter_clip", M(new_clip_by_name), nullptr, sizeof(t_attr_filter_clip), nullptr, 0);
    class_addmethod(c, M(clip_filter), "filter", P, 0);
    class_addmethod(c, M(plain_clone), "object_clone", P, 0);
    g_clip_class = c;  // set before the attributes below are made (class_addattr needs the kinds)
    class_addattr(c, attr_offset_new("type", syms().symbol, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, type)));
    class_addattr(c, attr_offset_new("scale", syms().float64, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, scale)));
    class_addattr(c, attr_offset_new("min", syms().float64, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, min)));
    class_addattr(c, attr_offset_new("zaz", syms().float64, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, zaz)));
    class_addattr(c, attr_offset_new("usescale", syms().char_, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, usescale)));
    class_addattr(c, attr_offset_new("usemin", syms().char_, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, usemin)));
    class_addattr(c, attr_offset_new("usemax", syms().char_, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, usemax)));
    class_register(nobox, c);

    c = class_new("attr_filter_proc", M(new_proc_by_name), nullptr, sizeof(t_attr_filter_proc), nullptr, atomtype_private, 0);
    class_addmethod(c, M(proc_filter), "filter", P, 0);
    class_addmethod(c, M(proc_setproc), "setproc", P, 0);
    class_addmethod(c, M(proc_getproc), "getproc", P, 0);
    class_addmethod(c, M(plain_clone), "object_clone", P, 0);
    class_register(nobox, c);
    g_proc_class = c;

    gensym("atom_long");
    // Installs object_attr_getdump and object_attr_setvalueof as the functions of the shared
    // message records g_mess_attr_getdump and g_mess_attr_set.
    g_mess_attr_getdump.m_fun = M(object_attr_getdump);
    g_mess_attr_set.m_fun = M(object_attr_setvalueof);
}

}  // namespace

namespace nox_attr {

// Built on first use; C++ static initialisation makes concurrent first calls wait. The interned
// pointers make comparisons such as type_code's pointer tests valid.
const Syms &syms()
{
    static const Syms s = [] {
        Syms v{};
        v.empty = gensym("");
        v.char_ = gensym("char"); v.long_ = gensym("long"); v.int32 = gensym("int32");
        v.atom_long = gensym("atom_long"); v.float32 = gensym("float32"); v.float64 = gensym("float64");
        v.symbol = gensym("symbol"); v.object = gensym("object"); v.pointer = gensym("pointer");
        v.atom = gensym("atom"); v.filepath = gensym("filepath"); v.get = gensym("get"); v.set = gensym("set");
        v.attributes = gensym("attributes"); v.attr_modified = gensym("attr_modified");
        v.attr_added = gensym("attr_added"); v.attr_deleted = gensym("attr_deleted");
        v.sticky_attr = gensym("sticky_attr"); v.filter = gensym("filter"); v.typedfun = gensym("typedfun");
        v.dumpout = gensym("dumpout"); v.usercanget = gensym("usercanget"); v.usercanset = gensym("usercanset");
        v.getname = gensym("getname"); v.gettype = gensym("gettype"); v.getmethod = gensym("getmethod");
        v.object_clone = gensym("object_clone"); v.frozen = gensym("frozen"); v.freezevalue = gensym("freezevalue");
        v.invisible = gensym("invisible"); v.disabled = gensym("disabled"); v.attr_freeze = gensym("attr_freeze");
        v.attr_setinvisible = gensym("attr_setinvisible"); v.attr_setdisabled = gensym("attr_setdisabled");
        v.commandtab = gensym("commandtab"); v.enablertab = gensym("enablertab"); v.atomarray = gensym("atomarray");
        v.class_attribute = gensym("class_attribute"); v.filterget = gensym("filterget");
        v.filterset = gensym("filterset"); v.getsize = gensym("getsize"); v.nobox = gensym("nobox");
        v.attr_filter_clip = gensym("attr_filter_clip"); v.attr_filter_proc = gensym("attr_filter_proc");
        return v;
    }();
    return s;
}

// Only the four storage kinds count here. attr_isattribute also accepts other objects that answer
// "class_attribute".
bool is_attr(const void *x) { return kind_of(x) != Kind::None; }

namespace {
std::atomic<uint64_t> g_changecount{0};
}

// Acquire pairs with the acq_rel increment, so a reader who sees a new count also sees the writes
// made before that change.
uint64_t changecount() { return g_changecount.load(std::memory_order_acquire); }
void changed() { g_changecount.fetch_add(1, std::memory_order_acq_rel); }

// For the four kinds the fields are read directly, giving the filtering wrapper when a filter is
// installed. Any other live object is asked through its "getmethod" message. Dead objects give
// null.
method accessor_of(t_object *ob, bool get)
{
    if (is_attr(ob)) {
        t_attr *a = reinterpret_cast<t_attr *>(ob);
        if (get) return a->filterget ? M(filtering_get) : a->get;
        return a->filterset ? M(filtering_set) : a->set;
    }
    if (!is_live(ob))
        return nullptr;
    return reinterpret_cast<method>(object_method(ob, syms().getmethod, get ? syms().get : syms().set));
}

// No accessor means a generic error. Otherwise the accessor's own result is returned, and the
// caller frees *av when the accessor allocated it.
t_noxerr attr_read(t_object *attr, void *target, long *ac, t_atom **av)
{
    method fn = accessor_of(attr, true);
    if (!fn)
        return NOX_ERR_GENERIC;
    return fn_cast<t_attr_getfn>(fn)(target, attr, ac, av);
}

}  // namespace nox_attr

// ---- public functions --------------------------------------------------------------------------

void attr_init(void) { std::call_once(g_init_once, attr_init_once); }

// An unknown type is logged but still returns 0, which the constructors and setters treat as
// having no storage.
long attribute_sizeof(t_symbol *type)
{
    long n = size_of(type_code(type));
    if (n == 0)
        error("attribute: unknown type '%s'", type && type->name ? type->name : "NULL");
    return n;
}

long attr_isattribute(void *x)
{
    if (is_attr(x))
        return 1;
    return is_live(x) && object_getmethod(x, syms().class_attribute) != M(method_false);
}

// A known type starts with one zeroed element, inline up to 16 bytes. A type of size 0 keeps size
// 1 but null data, and attribute_method_get then reports no atoms, since it counts only when data
// exists.
t_object *attribute_new(const char *name, t_symbol *type, long flags, method get, method set)
{
    if (!g_attribute_class)  // made by attr_init (the clip class uses offset attributes while it is made)
        attr_init();
    t_attribute *x = static_cast<t_attribute *>(object_alloc(g_attribute_class));
    if (!x)
        return nullptr;
    if (!type || type == syms().empty)
        type = syms().atom;
    attr_fill_common(&x->attr, name, type, flags, get ? get : M(attribute_method_get),
                     set ? set : M(attribute_method_set));
    lock_init(x);
    long el = attribute_sizeof(type);
    x->size = 1;
    x->data = el ? data_make(x, static_cast<t_ptr_size>(el)) : nullptr;
    if (el && !x->data)
        x->size = 0;
    return &x->attr.ob;
}

t_object *attr_offset_new(const char *name, t_symbol *type, long flags, method get, method set, long offset)
{
    if (!g_offset_class)  // made by attr_init (the clip class uses offset attributes while it is made)
        attr_init();
    t_attr_offset *x = static_cast<t_attr_offset *>(object_alloc(g_offset_class));
    if (!x)
        return nullptr;
    attr_fill_common(&x->attr, name, type, flags, get ? get : M(attr_offset_get), set ? set : M(attr_offset_set));
    // The offset is a byte distance from the start of the target object, where the accessors read
    // and write the single element.
    x->offset = offset;
    return &x->attr.ob;
}

// An offsetcount of 0 means the element count is fixed at `size`. A non-zero offsetcount is the
// byte offset, in the target, of a t_atom_long that holds the current count.
t_object *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags, method get,
                                method set, long offsetcount, long offset)
{
    if (!g_offset_array_class)  // made by attr_init (the clip class uses offset attributes while it is made)
        attr_init();
    t_attr_offset_array *x = static_cast<t_attr_offset_array *>(object_alloc(g_offset_array_class));
    if (!x)
        return nullptr;
    attr_fill_common(&x->attr, name, type, flags, get ? get : M(attr_offset_array_get),
                     set ? set : M(attr_offset_array_set));
    x->offset = offset;
    x->size = size < 0 ? 0 : size;
    x->offsetcount = offsetcount;
    return &x->attr.ob;
}

t_object *attribute_threadspecific_new(const char *name, t_symbol *type, long flags, method get, method set)
{
    if (!g_threadspecific_class)  // made by attr_init (the clip class uses offset attributes while it is made)
        attr_init();
    t_attribute_threadspecific *x =
        static_cast<t_attribute_threadspecific *>(object_alloc(g_threadspecific_class));
    if (!x)
        return nullptr;
    if (!type || type == syms().empty)
        type = syms().atom;
    attr_fill_common(&x->attr, name, type, flags, get ? get : M(attribute_threadspecific_method_get),
                     set ? set : M(attribute_threadspecific_method_set));
    // The array's constructor reads a count and atoms: both are passed (object_new cannot know
    // how many words a caller gave, so a constructor reading more than that reads garbage).
    x->atoms = static_cast<t_object *>(object_new(syms().nobox, syms().atomarray, static_cast<t_atom_long>(0),
                                                  static_cast<t_atom *>(nullptr)));
    // A key that cannot be made frees the half-built object and reports null.
    if (key_make(&x->key) != 0) {
        object_free(x);
        return nullptr;
    }
    return &x->attr.ob;
}

t_object *attr_filter_proc_new(method proc)
{
    if (!g_proc_class)  // made by attr_init (the clip class uses offset attributes while it is made)
        attr_init();
    t_attr_filter_proc *f = static_cast<t_attr_filter_proc *>(object_alloc(g_proc_class));
    if (f)
        f->proc = proc;
    return f ? &f->ob : nullptr;
}

t_object *attr_filter_clip_new(void)
{
    if (!g_clip_class)  // made by attr_init (the clip class uses offset attributes while it is made)
        attr_init();
    t_attr_filter_clip *f = static_cast<t_attr_filter_clip *>(object_alloc(g_clip_class));
    if (!f)
        return nullptr;
    // Defaults: float64, clamped to 0..1, with no scaling.
    f->type = syms().float64;
    f->scale = 1.0;
    f->min = 0.0;
    f->zaz = 1.0;
    f->usescale = 0;
    f->usemin = 1;
    f->usemax = 1;
    return &f->ob;
}

// ---- default accessors --------------------------------------------------------------------------

t_noxerr attr_offset_get(void *target, void *xattr, long *ac, t_atom **av)
{
    // Reads the one element at target + offset. With a caller array, only its first slot is
    // written.
    t_attr_offset *x = static_cast<t_attr_offset *>(xattr);
    if (!x || !target || !ac || !av)
        return NOX_ERR_INVALID_PTR;
    long n = prepare_out(1, ac, av);
    if (n < 0)
        return NOX_ERR_OUT_OF_MEM;
    read_element(type_code(x->attr.type), static_cast<char *>(target) + x->offset, *av, true);
    *ac = 1;
    return NOX_ERR_NONE;
}

// Only the first atom is used; any further atoms are ignored.
t_noxerr attr_offset_set(void *target, void *xattr, long ac, t_atom *av)
{
    t_attr_offset *x = static_cast<t_attr_offset *>(xattr);
    if (ac <= 0 || !av || !x || !target)
        return NOX_ERR_INVALID_PTR;
    write_element(type_code(x->attr.type), static_cast<char *>(target) + x->offset, av, true);
    return NOX_ERR_NONE;
}

t_noxerr attr_offset_array_get(void *target, void *xattr, long *ac, t_atom **av)
{
    t_attr_offset_array *x = static_cast<t_attr_offset_array *>(xattr);
    if (!x || !target || !ac || !av)
        return NOX_ERR_INVALID_PTR;
    char *base = static_cast<char *>(target);
    long count = static_cast<long>(x->size);
    if (x->offsetcount) {
        t_atom_long stored;
        std::memcpy(&stored, base + x->offsetcount, sizeof stored);
        // The stored count is clamped to 0..size. For example, with size 8, a stored 12 reads 8
        // elements and a stored -1 reads none.
        count = static_cast<long>(std::clamp<t_atom_long>(stored, 0, x->size));
    }
    long n = prepare_out(count, ac, av);
    if (n < 0)
        return NOX_ERR_OUT_OF_MEM;
    T t = type_code(x->attr.type);
    long el = size_of(t);
    for (long i = 0; i < n; i++)
        read_element(t, base + x->offset + i * el, *av + i, true);
    *ac = n;
    return NOX_ERR_NONE;
}

// Writes at most `size` elements. With a count slot, the number written is recorded there.
// Otherwise the unused tail is zeroed, except for atom arrays. For example, size 4 float32 given 2
// atoms writes bytes 0..7 and zeroes bytes 8..15.
t_noxerr attr_offset_array_set(void *target, void *xattr, long ac, t_atom *av)
{
    t_attr_offset_array *x = static_cast<t_attr_offset_array *>(xattr);
    if (!x || !target)
        return NOX_ERR_INVALID_PTR;
    if (!av || ac < 0)
        ac = 0;
    char *base = static_cast<char *>(target);
    T t = type_code(x->attr.type);
    long el = size_of(t);
    long n = static_cast<long>(std::min<t_atom_long>(ac, x->size));
    for (long i = 0; i < n; i++)
        write_element(t, base + x->offset + i * el, av + i, true);
    if (x->offsetcount) {
        t_atom_long stored = n;
        std::memcpy(base + x->offsetcount, &stored, sizeof stored);
    } else if (t != T::Atom && el > 0 && x->size > n) {
        std::memset(base + x->offset + n * el, 0, static_cast<size_t>((x->size - n) * el));
    }
    return NOX_ERR_NONE;
}

// The target is unused because the value lives in the attribute. The lock is held across the copy
// so a concurrent set cannot swap `data` mid-read.
t_noxerr attribute_method_get(void *, void *xattr, long *ac, t_atom **av)
{
    t_attribute *x = static_cast<t_attribute *>(xattr);
    if (!x || !ac || !av)
        return NOX_ERR_INVALID_PTR;
    systhread_mutex_lock(x->lock);
    T t = type_code(x->attr.type);
    long el = size_of(t);
    long count = x->data ? static_cast<long>(x->size) : 0;
    long n = prepare_out(count, ac, av);
    if (n < 0) {
        systhread_mutex_unlock(x->lock);
        return NOX_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < n; i++)
        read_element(t, x->data + i * el, *av + i, false);
    *ac = n;
    systhread_mutex_unlock(x->lock);
    return NOX_ERR_NONE;
}

// Storage is remade only when the count changes or no data exists; the same count overwrites in
// place. For example, a float64 attribute holding 1 value set to 3 releases the inline room, makes
// a 24-byte block, and sets size 3. A type of size 0 ends with null data and size 0.
t_noxerr attribute_method_set(void *target, void *xattr, long ac, t_atom *av)
{
    t_attribute *x = static_cast<t_attribute *>(xattr);
    if (!x)
        return NOX_ERR_INVALID_PTR;
    t_noxerr err = NOX_ERR_NONE;
    systhread_mutex_lock(x->lock);
    T t = type_code(x->attr.type);
    long el = size_of(t);
    if (ac <= 0 || !av) {
        release_data(x); // a value in the record's own room is not a block of its own
        x->size = 0;
    } else {
        if (ac != x->size || !x->data) {
            release_data(x);
            x->data = el ? data_make(x, static_cast<t_ptr_size>(ac) * static_cast<t_ptr_size>(el)) : nullptr;
            if (el && !x->data) {
                x->size = 0;
                err = NOX_ERR_OUT_OF_MEM;
            } else {
                x->size = el ? ac : 0;
            }
        }
        if (x->data)
            for (long i = 0; i < ac; i++)
                write_element(t, x->data + i * el, av + i, false);
    }
    systhread_mutex_unlock(x->lock);
    if (is_attr(target)) // an attribute's own attribute (a label, a style) keeps its value here
        changed();
    return err;
}

// Returns the calling thread's slot, stored as a pointer-sized integer, as a long.
t_noxerr attribute_threadspecific_method_get(void *, void *xattr, long *ac, t_atom **av)
{
    t_attribute_threadspecific *x = static_cast<t_attribute_threadspecific *>(xattr);
    if (!x || !ac || !av)
        return NOX_ERR_INVALID_PTR;
    long n = prepare_out(1, ac, av);
    if (n < 0)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, static_cast<t_atom_long>(reinterpret_cast<intptr_t>(systhread_getspecific(x->key))));
    *ac = 1;
    return NOX_ERR_NONE;
}

// Stores the first atom's long in the calling thread's slot, or 0 when no atoms are given. Only
// non-zero values are noted for clearing at thread end.
t_noxerr attribute_threadspecific_method_set(void *target, void *xattr, long ac, t_atom *av)
{
    t_attribute_threadspecific *x = static_cast<t_attribute_threadspecific *>(xattr);
    if (!x)
        return NOX_ERR_INVALID_PTR;
    if (is_attr(target)) // an attribute's own attribute
        changed();
    t_atom_long v = (ac > 0 && av) ? atom_getlong(av) : 0;
    systhread_setspecific(x->key, reinterpret_cast<void *>(static_cast<intptr_t>(v)));
    if (v)
        thread_slot_note(x->key);
    return NOX_ERR_NONE;
}

// A non-null value is freed as an object.
void attribute_threadspecific_key_delete(void *value)
{
    if (value)
        object_free(value);
}

// ---- the "paint" flag ---------------------------------------------------------------------------

long attr_paints(void *attr)
{
    // Interned once, on the first call.
    static t_symbol *const paint = gensym("paint");
    std::atomic<uint64_t> *word = paint_word(attr);
    // Objects outside the four kinds keep no word and are asked every time.
    if (!word)
        return attr && object_attr_getlong(attr, paint) ? 1 : 0;
    // The count is read before the flag, so an answer found while the flag changes is stamped
    // with a count that has moved on by the time the change is done: it is never used again.
    uint64_t stamp = changecount() & kPaintStampMask;
    uint64_t seen = word->load(std::memory_order_relaxed);
    // The kept answer is used only when its known bit is set and its stamp equals the current
    // count's low 62 bits.
    if ((seen & kPaintKnown) && (seen >> 2) == stamp)
        return static_cast<long>(seen & kPaintSet);
    // Null when the attribute has no "paint" attribute of its own; that absence is itself an
    // answer the count follows.
    t_object *flag = object_attr_get(attr, paint);
    long set = flag && object_attr_getlong(attr, paint) ? 1 : 0;
    // Only an answer the count follows is kept: none ("paint" absent), or a value in the
    // record's own storage read by the kind's own getter without a filter. A thread's own value,
    // an offset into the attribute, or a getter of its own can change without the count moving.
    bool kept = !flag;
    if (flag && kind_of(flag) == Kind::Own) {
        const t_attr *f = reinterpret_cast<const t_attr *>(flag);
        kept = f->get == M(attribute_method_get) && !f->filterget;
    }
    if (kept)
        word->store((stamp << 2) | kPaintKnown | (set ? kPaintSet : 0), std::memory_order_relaxed);
    return set;
}
