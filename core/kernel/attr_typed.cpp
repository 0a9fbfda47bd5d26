// Typed access to one attribute, filter short-hands, "@" arguments, the typed-call families,
// attributes of attributes, freezing/hiding/disabling and class commands.
#include "core/kernel/attr_typed.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary_internal.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

using namespace nox_attr;

namespace {

// Casts a typed function pointer to the generic method, here to hand dictionary_apply_entry to the
// dictionary walk.
template <class F> method M(F f) { return fn_cast<method>(f); }

// x must be non-null with a message list, so callers check liveness first.
t_noxclass *class_of(const void *x) { return NOX_MESSLIST_CLASS(static_cast<const t_object *>(x)->o_messlist); }

// Gives (null) for a dead object or for a class without a name, for use in error text.
const char *class_name_of(void *x)
{
    if (!is_live(x))
        return "(null)";
    t_symbol *n = class_of(x)->name;
    return n && n->name ? n->name : "(null)";
}

// ---- atom lists from values --------------------------------------------------------------------

constexpr long kStackAtoms = 2048;

// A list of atoms built from a value: one atom or up to 2,048 on the stack, else on the heap.
struct Atoms {
    // ac and av are what a caller passes on; an empty list is 0 and null.
    long ac = 0;
    t_atom *av = nullptr;
    // True only when av was allocated for this list, which the destructor then frees.
    bool heap = false;
    t_noxerr err = NOX_ERR_NONE;
    t_atom *local = nullptr;  // the caller's stack list (kStackAtoms atoms) or null
    static constexpr long kFew = 8;
    t_atom few[kFew];         // a short parsed text's atoms

    explicit Atoms(t_atom *stack = nullptr) : local(stack) {}
    // A copy would free the same heap block twice, so copying is forbidden.
    Atoms(const Atoms &) = delete;
    ~Atoms()
    {
        if (heap && av)
            sysmem_freeptr(av);
    }
    // Writes into the caller's stack list, which must hold at least one atom; each one-value
    // source gives a one-atom list.
    void one(const t_atom &a)
    {
        local[0] = a;
        av = local;
        ac = 1;
    }
    // A count of 0 or less gives an empty list. Up to 2,048 atoms use the caller's stack list when
    // there is one; more atoms, or no stack list, take a heap block, so 3,000 atoms go on the
    // heap. A failed allocation leaves ac at 0 and err set.
    t_atom *room(long n)
    {
        if (n <= 0) {
            ac = 0;
            av = nullptr;
            return nullptr;
        }
        if (n <= kStackAtoms && local) {
            av = local;
        } else {
            av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
            if (!av) {
                err = NOX_ERR_OUT_OF_MEM;
                ac = 0;
                return nullptr;
            }
            heap = true;
        }
        ac = n;
        return av;
    }
    // Takes an allocated list from a builder that uses the array conventions.
    void adopt(t_noxerr e, long n, t_atom *p)
    {
        err = e;
        // A null list counts as empty, whatever count the builder reported; a non-null one becomes
        // this list's to free.
        ac = p ? n : 0;
        av = p;
        heap = p != nullptr;
    }
};

// One-atom makers used by the single-value setters and sources.
t_atom mk_long(t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; }
t_atom mk_float(double v) { t_atom a; atom_setfloat(&a, v); return a; }
t_atom mk_sym(t_symbol *v) { t_atom a; atom_setsym(&a, v); return a; }
t_atom mk_obj(void *v) { t_atom a; atom_setobj(&a, v); return a; }

void fill_parse(Atoms &A, const char *text)
{
    // A short text (the usual label or default) is parsed into the list's own few atoms; a text
    // that may have more is parsed again into a block of its size.
    long n = Atoms::kFew;
    t_atom *p = A.few;
    atom_setparse(&n, &p, text ? text : "");
    // Fewer than eight atoms means the whole text fit: 1 2 3 gives three atoms in few. Exactly
    // eight may mean the text was cut off there, so it is parsed again.
    if (n < Atoms::kFew) {
        A.err = NOX_ERR_NONE;
        A.ac = n;
        A.av = n > 0 ? A.few : nullptr;
        return;
    }
    // A count of 0 and a null pointer ask atom_setparse for a list of its own size, which adopt
    // then takes over.
    n = 0;
    p = nullptr;
    t_noxerr e = atom_setparse(&n, &p, text ? text : "");
    A.adopt(e, n, p);
}
// This builder and the three below follow one pattern: the builder allocates, adopt takes
// ownership, and the destructor frees the list after the call.
void fill_binbuf(Atoms &A, void *b)
{
    long n = 0;
    t_atom *p = nullptr;
    t_noxerr e = atom_setbinbuf(&n, &p, b);
    A.adopt(e, n, p);
}
void fill_objval(Atoms &A, void *o)
{
    long n = 0;
    t_atom *p = nullptr;
    t_noxerr e = object_getvalueof(o, &n, &p);
    A.adopt(e, n, p);
}
void fill_attrval(Atoms &A, t_symbol *name, void *o)
{
    long n = 0;
    t_atom *p = nullptr;
    t_noxerr e = object_attr_getvalueof(o, name, &n, &p);
    A.adopt(e, n, p);
}
void fill_format(Atoms &A, const char *fmt, va_list args)
{
    long n = 0;
    t_atom *p = nullptr;
    t_noxerr e = atom_setformat_va(&n, &p, fmt, args);
    A.adopt(e, n, p);
}

// A null array, or a count of 0 or less, leaves the list empty. Otherwise room picks stack or heap
// and the setter converts count values into it.
template <class V, class Setter> void fill_array(Atoms &A, long count, const V *vals, Setter set)
{
    if (!vals || count <= 0) {
        A.ac = 0;
        return;
    }
    if (t_atom *p = A.room(count))
        set(count, p, count, vals);
}

// Calls fn as a typed method with (x, s, ac, av, rv) and returns its result as an error code; a
// null fn is an invalid pointer.
t_noxerr call_typed(method fn, void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!fn)
        return NOX_ERR_INVALID_PTR;
    return reinterpret_cast<t_noxerr>(fn(x, s, ac, av, rv));
}

// The value of one attribute read into a caller list of one atom.
bool read_first(void *x, t_symbol *name, t_atom *out)
{
    if (!x || !name)
        return false;
    // The caller's atom is offered as a one-atom array, so a getter can fill it in place. If the
    // getter returns its own array instead, its first atom is copied out and that array is freed.
    long ac = 1;
    t_atom *av = out;
    if (object_attr_getvalueof(x, name, &ac, &av) != 0 || ac < 1)
        return false;
    if (av != out) {  // a getter that ignored the caller's array
        *out = av[0];
        sysmem_freeptr(av);
    }
    return true;
}

// Copies up to limit converted values but returns the attribute's full count, so a caller can tell
// it got fewer: limit 4 on a six-value attribute fills four and returns 6. Any read failure
// returns 0.
template <class V, class Conv> long get_array(void *x, t_symbol *name, long limit, V *vals, Conv conv)
{
    if (!x || !name || !vals)
        return 0;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != 0) {
        if (av) sysmem_freeptr(av);
        return 0;
    }
    for (long i = 0; i < std::min(limit, ac); i++)
        vals[i] = conv(av + i);
    if (av)
        sysmem_freeptr(av);
    return ac;
}

// At most 256 values are sent: a count of 300 sets the first 256, and a negative count sets an
// empty list.
template <class V, class Setter>
t_noxerr set_array(void *x, t_symbol *name, long count, const V *vals, Setter set)
{
    if (!x || !name || !vals)
        return NOX_ERR_GENERIC;
    t_atom work[256];
    long n = std::clamp(count, 0L, 256L);
    set(n, work, n, vals);
    return object_attr_setvalueof(x, name, n, work);
}

// ---- filters ----------------------------------------------------------------------------------

t_noxerr add_clip(void *attr, bool get, long usemin, long usemax, bool usescale, double scale, double min, double max)
{
    if (!attr)
        return NOX_ERR_GENERIC;
    // Makes a clip filter object typed like the attribute, or float64 when the attribute reports
    // no type, and sets its bounds and use flags. A scale is set only when asked for.
    t_object *f = static_cast<t_object *>(object_new(syms().nobox, syms().attr_filter_clip));
    if (!f)
        return NOX_ERR_GENERIC;
    t_symbol *type = static_cast<t_symbol *>(object_method(attr, syms().gettype));
    object_attr_setsym(f, gensym("type"), type ? type : syms().float64);
    object_attr_setfloat(f, gensym("min"), min);
    object_attr_setfloat(f, gensym("zaz"), max);
    object_attr_setlong(f, gensym("usemin"), usemin);
    object_attr_setlong(f, gensym("usemax"), usemax);
    if (usescale) {
        object_attr_setfloat(f, gensym("scale"), scale);
        object_attr_setlong(f, gensym("usescale"), 1);
    }
    // A non-zero answer to filterget or filterset means the attribute did not take the filter, so
    // it is freed here; otherwise the attribute holds it.
    if (object_method(attr, get ? syms().filterget : syms().filterset, f)) {
        object_free(f);
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

t_noxerr add_proc(void *attr, bool get, method proc)
{
    if (!attr)
        return NOX_ERR_GENERIC;
    // The proc filter wraps the given function; as with clipping, it is freed when the attribute
    // refuses it.
    t_object *f = static_cast<t_object *>(object_new(syms().nobox, syms().attr_filter_proc, proc));
    if (!f)
        return NOX_ERR_GENERIC;
    if (object_method(attr, get ? syms().filterget : syms().filterset, f)) {
        object_free(f);
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

// A symbol starting with @. The @ alone counts too, naming the empty attribute.
bool is_at(const t_atom &a) { return a.type == atomtype_sym && a.value.w_sym && a.value.w_sym->name && a.value.w_sym->name[0] == '@'; }

// Walks the "@name values..." groups of a list: fn(name, count, values).
template <class F> void for_each_group(short ac, t_atom *av, F fn)
{
    if (!av)
        return;
    long n = static_cast<unsigned short>(ac) > 0x7fff ? 0 : ac;  // a 16-bit count; negative counts nothing
    long i = 0;
    // Atoms before the first @ group belong to no attribute and are skipped.
    while (i < n && !is_at(av[i]))
        i++;
    while (i < n) {
        t_symbol *name = gensym(av[i].value.w_sym->name + 1);
        long start = ++i;
        while (i < n && !is_at(av[i]))
            i++;
        // For 1 @size 3 4 @color red, fn gets size with 2 values, then color with 1. A trailing
        // @name with nothing after it gets 0 values.
        fn(name, i - start, av + start);
    }
}

// The atom with a string object replaced by the symbol of its text (the string stays where it is).
t_atom string_as_symbol(const t_atom &a)
{
    // Only a live object of class string is converted; every other atom comes back unchanged.
    if (a.type == atomtype_obj && is_live(a.value.w_obj) && object_classname(a.value.w_obj) == gensym("string")) {
        const char *text = string_getptr(reinterpret_cast<t_string *>(a.value.w_obj));
        return mk_sym(gensym(text ? text : ""));
    }
    return a;
}

// Applies one dictionary entry to the attribute of the same name on x. Entries with no such
// attribute, or whose attribute flags hold ATTR_DICTIONARY_NOTRESTORED, are skipped.
void *dictionary_apply_entry(t_dictionary_entry *e, void *x)
{
    t_symbol *key = dictionary_entry_getkey(e);
    t_object *attr = object_attr_get(x, key);
    if (!attr)
        return nullptr;
    t_atom_long flags = reinterpret_cast<t_atom_long>(object_method(attr, gensym("getflags")));
    if (flags & ATTR_DICTIONARY_NOTRESTORED)
        return nullptr;
    t_atom v;
    dictionary_entry_getvalue(e, &v);
    // An atom array goes in as the object itself when the attribute's atomarray attribute
    // attribute is non-zero. Otherwise its atoms are expanded, each string object as its symbol.
    if (v.type == atomtype_obj && is_live(v.value.w_obj) && object_classname(v.value.w_obj) == syms().atomarray) {
        t_atom_long wantobj = object_attr_attr_getlong(x, key, syms().atomarray);
        if (wantobj) {
            object_attr_setvalueof(x, key, 1, &v);
            return nullptr;
        }
        long n = 0;
        t_atom *p = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(v.value.w_obj), &n, &p);
        Atoms A;
        if (t_atom *w = A.room(n))
            for (long i = 0; i < n; i++)
                w[i] = string_as_symbol(p[i]);
        object_attr_setvalueof(x, key, A.ac, A.av);
        return nullptr;
    }
    v = string_as_symbol(v);
    // A null symbol becomes the empty symbol before the set.
    if (v.type == atomtype_sym && !v.value.w_sym)
        v.value.w_sym = syms().empty;
    object_attr_setvalueof(x, key, 1, &v);
    return nullptr;
}

// ---- attributes of attributes -------------------------------------------------------------------

t_object *attr_of_attr(t_object *attr, t_symbol *attrname)
{
    // Looks the attribute attribute up on the attribute record as an object, so the record's own
    // table comes before its class's.
    return attr ? object_attr_get(attr, attrname) : nullptr;
}

// Takes ownership of aa: it is freed when adding fails. aaname is not used.
t_noxerr add_attrattr(t_object *x, t_symbol *name, const char *aaname, t_object *aa)
{
    (void)aaname;
    if (!aa)
        return NOX_ERR_GENERIC;
    t_noxerr e = object_attr_addattr(x, name, aa);
    if (e != 0)
        object_free(aa);
    return e;
}
// The same for a class's attribute record, which every instance without an own copy shares.
t_noxerr add_class_attrattr(t_noxclass *c, t_symbol *name, t_object *aa)
{
    if (!aa)
        return NOX_ERR_GENERIC;
    t_noxerr e = class_attr_addattr(c, name, aa);
    if (e != 0)
        object_free(aa);
    return e;
}

// Sets attribute attribute `aaname` of the object's own copy of `name`, adding it when missing.
t_noxerr set_or_add_char(void *x, t_symbol *name, t_symbol *aaname, long flag, t_symbol *note)
{
    t_object *attr = object_attr_get(x, name);
    if (!attr)
        return NOX_ERR_GENERIC;
    t_atom v = mk_long(flag);
    // An existing attribute attribute is set on whichever record object_attr_get found. A missing
    // one is made as a char and added through object_attr_addattr, which first gives x its own
    // copy of the attribute.
    if (attr_of_attr(attr, aaname)) {
        object_attr_setvalueof(attr, aaname, 1, &v);
    } else {
        t_object *aa = attribute_new_atoms(aaname->name, syms().char_, 0, 1, &v);
        if (!aa || object_attr_addattr(x, name, aa) != 0) {
            if (aa) object_free(aa);
            return NOX_ERR_GENERIC;
        }
        // Looked up again because the notified attribute must be the object's own copy, made by
        // the add.
        attr = object_attr_get(x, name);
    }
    object_notify(x, note, attr);
    return NOX_ERR_NONE;
}

// Finds a class's function table by key. On request it makes one, as a read-only NOMETHODS table
// kept as a class extra.
t_hashtab *class_table(t_noxclass *c, t_symbol *key, bool make)
{
    auto *t = static_cast<t_hashtab *>(class_extra_lookup(c, key));
    if (!t && make) {
        t = hashtab_new(0);
        if (!t)
            return nullptr;
        // Functions, not objects: the table must never free or message its values.
        hashtab_flags(t, HASHTAB_FLAG_NOMETHODS);
        hashtab_readonly(t, 1);
        class_extra_store(c, key, &t->ob);
    }
    return t;
}

t_noxerr table_function(void *x, t_symbol *key, t_symbol *name, method *out)
{
    // out is cleared first, so a failure always leaves it null. Only the class's table is
    // searched, never the object.
    if (out) *out = nullptr;
    if (!is_live(x) || !name)
        return NOX_ERR_GENERIC;
    t_hashtab *t = class_table(class_of(x), key, false);
    if (!t)
        return NOX_ERR_GENERIC;
    t_object *v = nullptr;
    t_noxerr e = hashtab_lookup(t, name, &v);
    if (out) *out = reinterpret_cast<method>(v);
    return e;
}

}  // namespace

// ---- one attribute as a plain value -------------------------------------------------------------

#define NOX_ATTR_SET_ONE(NAME, CTYPE, MAKE)                                         \
    t_noxerr NAME(void *x, t_symbol *name, CTYPE v)                                 \
    {                                                                               \
        if (!x || !name)                                                            \
            return NOX_ERR_GENERIC;                                                 \
        t_atom a = MAKE(v);                                                         \
        return object_attr_setvalueof(x, name, 1, &a);                              \
    }
// Each setter wraps one value in one atom: char and long both go as long atoms, float and double
// both go as float. A null x or name fails.
NOX_ATTR_SET_ONE(object_attr_setlong, t_atom_long, mk_long)
NOX_ATTR_SET_ONE(object_attr_setchar, char, mk_long)
NOX_ATTR_SET_ONE(object_attr_setfloat, double, mk_float)
NOX_ATTR_SET_ONE(object_attr_setsym, t_symbol *, mk_sym)
NOX_ATTR_SET_ONE(object_attr_setobj, void *, mk_obj)
#undef NOX_ATTR_SET_ONE

t_atom_long object_attr_getlong(void *x, t_symbol *name) { t_atom a; return read_first(x, name, &a) ? atom_getlong(&a) : 0; }
// Only the low byte is kept, so 300 reads as 44. Like the other one-value getters, a failed read
// gives 0 or null, which cannot be told apart from a stored 0.
char object_attr_getchar(void *x, t_symbol *name) { t_atom a; return read_first(x, name, &a) ? static_cast<char>(atom_getlong(&a) & 0xff) : 0; }
double object_attr_getfloat(void *x, t_symbol *name) { t_atom a; return read_first(x, name, &a) ? atom_getfloat(&a) : 0.0; }
t_symbol *object_attr_getsym(void *x, t_symbol *name) { t_atom a; return read_first(x, name, &a) ? atom_getsym(&a) : nullptr; }
void *object_attr_getobj(void *x, t_symbol *name) { t_atom a; return read_first(x, name, &a) ? atom_getobj(&a) : nullptr; }

// Array setters send at most 256 values; see set_array.
t_noxerr object_attr_setlong_array(void *x, t_symbol *name, long count, t_atom_long *vals) { return set_array(x, name, count, vals, atom_setlong_array); }
t_noxerr object_attr_setchar_array(void *x, t_symbol *name, long count, unsigned char *vals) { return set_array(x, name, count, vals, atom_setchar_array); }
t_noxerr object_attr_setfloat_array(void *x, t_symbol *name, long count, float *vals) { return set_array(x, name, count, vals, atom_setfloat_array); }
t_noxerr object_attr_setdouble_array(void *x, t_symbol *name, long count, double *vals) { return set_array(x, name, count, vals, atom_setdouble_array); }
t_noxerr object_attr_setsym_array(void *x, t_symbol *name, long count, t_symbol **vals) { return set_array(x, name, count, vals, atom_setsym_array); }

// Array getters return the attribute's full count, which may exceed limit.
long object_attr_getlong_array(void *x, t_symbol *name, long limit, t_atom_long *vals) { return get_array(x, name, limit, vals, atom_getlong); }
long object_attr_getchar_array(void *x, t_symbol *name, long limit, unsigned char *vals)
{
    return get_array(x, name, limit, vals, [](const t_atom *a) { return static_cast<unsigned char>(atom_getlong(a) & 0xff); });
}
long object_attr_getfloat_array(void *x, t_symbol *name, long limit, float *vals)
{
    return get_array(x, name, limit, vals, [](const t_atom *a) { return static_cast<float>(atom_getfloat(a)); });
}
long object_attr_getdouble_array(void *x, t_symbol *name, long limit, double *vals) { return get_array(x, name, limit, vals, atom_getfloat); }
long object_attr_getsym_array(void *x, t_symbol *name, long limit, t_symbol **vals) { return get_array(x, name, limit, vals, atom_getsym); }

// ---- filters ----------------------------------------------------------------------------------

t_noxerr attr_addfilterset_clip(void *a, long umin, long umax, double min, double max) { return add_clip(a, false, umin, umax, false, 1.0, min, max); }
// The get form filters values as they are read.
t_noxerr attr_addfilterget_clip(void *a, long umin, long umax, double min, double max) { return add_clip(a, true, umin, umax, false, 1.0, min, max); }
t_noxerr attr_addfilter_clip(void *a, long umin, long umax, double min, double max) { return add_clip(a, false, umin, umax, false, 1.0, min, max); }
t_noxerr attr_addfilterset_clip_scale(void *a, long umin, long umax, double scale, double min, double max) { return add_clip(a, false, umin, umax, true, scale, min, max); }
t_noxerr attr_addfilterget_clip_scale(void *a, long umin, long umax, double scale, double min, double max) { return add_clip(a, true, umin, umax, true, scale, min, max); }
// Clips and scales on set, then scales by the reciprocal on get with no clipping: scale 4 gives
// 0.25, and scale 0 gives 0 instead of dividing. The get filter is added only when the set filter
// was taken.
t_noxerr attr_addfilter_clip_scale(void *a, long umin, long umax, double scale, double min, double max)
{
    t_noxerr e = add_clip(a, false, umin, umax, true, scale, min, max);
    if (e == 0)
        e = add_clip(a, true, 0, 0, true, scale != 0.0 ? 1.0 / scale : 0.0, 0.0, 0.0);
    return e;
}
// Procedure filters for the set side and the get side.
t_noxerr attr_addfilterset_proc(void *a, method proc) { return add_proc(a, false, proc); }
t_noxerr attr_addfilterget_proc(void *a, method proc) { return add_proc(a, true, proc); }

// ---- "@" arguments --------------------------------------------------------------------------

t_atom_long attr_args_offset(short ac, t_atom *av)
{
    // Index of the first @ atom, or ac when there is none or av is null: for 5 x @foo 1 the answer
    // is 2.
    if (!av)
        return ac;
    for (short i = 0; i < ac; i++)
        if (is_at(av[i]))
            return i;
    return ac;
}

// Each group is sent to x as a message named after the attribute, with its count and values, or
// null values when the count is 0. A name the user may not set posts an error, and the walk goes
// on.
void attr_args_process(void *x, short ac, t_atom *av)
{
    for_each_group(ac, av, [x](t_symbol *name, long n, t_atom *vals) {
        if (object_attr_usercanset(x, name))
            object_method(x, name, reinterpret_cast<void *>(n), n ? vals : nullptr);
        else
            error("%s: \"%s\" is not a valid attribute argument", class_name_of(x), name->name);
    });
}

// One value is appended as an atom and several as an atom list; a group with no values adds
// nothing.
void attr_args_dictionary(void *d, short ac, t_atom *av)
{
    for_each_group(ac, av, [d](t_symbol *name, long n, t_atom *vals) {
        if (n == 1)
            dictionary_appendatom(static_cast<t_dictionary *>(d), name, vals);
        else if (n > 1)
            dictionary_appendatoms(static_cast<t_dictionary *>(d), name, n, vals);
    });
}

void attr_dictionary_process(void *x, void *d)
{
    // Both x and d must be live objects.
    if (!is_live(x) || !is_live(d))
        return;
    // Only read, except for an atom array the attribute takes as the object itself: the
    // dictionary's own copy is handed to it then.
    nox_kernel_internal::dictionary_funall_reading(static_cast<t_dictionary *>(d), M(dictionary_apply_entry), x,
                                                   [](t_dictionary_entry *e, void *obj) {
                                                       // The predicate marks entries whose value is an
                                                       // object and whose attribute takes an atom array as
                                                       // the object itself; only those entries hand over
                                                       // the dictionary's copy.
                                                       t_atom v;
                                                       dictionary_entry_getvalue(e, &v);
                                                       return v.type == atomtype_obj && object_attr_get(obj, e->key) &&
                                                              object_attr_attr_getlong(obj, e->key, syms().atomarray) != 0;
                                                   });
}

// ---- typed-call families ----------------------------------------------------------------------

// Each source: its parameter list, and how it fills an Atoms `A` (whose stack list is `stack`).
#define NOX_SRC_long (t_atom_long v), A.one(mk_long(v))
#define NOX_SRC_char (char v), A.one(mk_long(v))
#define NOX_SRC_float (float v), A.one(mk_float(v))
#define NOX_SRC_double (double v), A.one(mk_float(v))
#define NOX_SRC_sym (t_symbol * v), A.one(mk_sym(v))
#define NOX_SRC_obj (void *v), A.one(mk_obj(v))
#define NOX_SRC_long_array (long count, t_atom_long *vals), fill_array(A, count, vals, atom_setlong_array)
#define NOX_SRC_char_array (long count, unsigned char *vals), fill_array(A, count, vals, atom_setchar_array)
#define NOX_SRC_float_array (long count, float *vals), fill_array(A, count, vals, atom_setfloat_array)
#define NOX_SRC_double_array (long count, double *vals), fill_array(A, count, vals, atom_setdouble_array)
#define NOX_SRC_sym_array (long count, t_symbol **vals), fill_array(A, count, vals, atom_setsym_array)
#define NOX_SRC_obj_array (long count, void **vals), fill_array(A, count, vals, atom_setobj_array)
#define NOX_SRC_parse (const char *text), fill_parse(A, text)
#define NOX_SRC_binbuf (void *buf), fill_binbuf(A, buf)
#define NOX_SRC_objval (void *source), fill_objval(A, source)
#define NOX_SRC_attrval (t_symbol * sourcename, void *source), fill_attrval(A, sourcename, source)

// Together these split a source: NOX_CALL2(NOX_PARAMS, NOX_SRC_long) becomes t_atom_long v, the
// parameters without their parentheses, and NOX_CALL2(NOX_FILL, NOX_SRC_long) becomes
// A.one(mk_long(v)).
#define NOX_UNPAREN(...) __VA_ARGS__
#define NOX_PARAMS(P, ...) NOX_UNPAREN P
#define NOX_FILL(P, ...) __VA_ARGS__
#define NOX_CALL2(M, ...) M(__VA_ARGS__)

// Arrays need the 2,048-atom stack list; one-value sources use its first atom; heap sources
// ignore it. Only array sources pay for the big list.
#define NOX_STACK_FOR(SRC) t_atom stack[NOX_STACKSIZE_##SRC];
// One atom for each one-value source and each heap source, 2,048 for each array source.
#define NOX_STACKSIZE_long 1
#define NOX_STACKSIZE_char 1
#define NOX_STACKSIZE_float 1
#define NOX_STACKSIZE_double 1
#define NOX_STACKSIZE_sym 1
#define NOX_STACKSIZE_obj 1
#define NOX_STACKSIZE_long_array kStackAtoms
#define NOX_STACKSIZE_char_array kStackAtoms
#define NOX_STACKSIZE_float_array kStackAtoms
#define NOX_STACKSIZE_double_array kStackAtoms
#define NOX_STACKSIZE_sym_array kStackAtoms
#define NOX_STACKSIZE_obj_array kStackAtoms
#define NOX_STACKSIZE_parse 1
#define NOX_STACKSIZE_binbuf 1
#define NOX_STACKSIZE_objval 1
#define NOX_STACKSIZE_attrval 1

// Defines object_method_X, which sends the list to x by selector, and call_method_X, which calls
// fn directly. A's destructor frees a heap list once the call returns.
#define NOX_DEFINE_METHOD_FAMILIES(SRC)                                                              \
    t_noxerr object_method_##SRC(void *x, t_symbol *s, NOX_CALL2(NOX_PARAMS, NOX_SRC_##SRC), t_atom *rv) \
    {                                                                                                \
        NOX_STACK_FOR(SRC)                                                                           \
        Atoms A(stack);                                                                              \
        NOX_CALL2(NOX_FILL, NOX_SRC_##SRC);                                                          \
        return object_method_typed(x, s, A.ac, A.av, rv);                                            \
    }                                                                                                \
    t_noxerr call_method_##SRC(method fn, void *x, t_symbol *s, NOX_CALL2(NOX_PARAMS, NOX_SRC_##SRC),  \
                               t_atom *rv)                                                           \
    {                                                                                                \
        if (!fn)                                                                                     \
            return NOX_ERR_INVALID_PTR;                                                              \
        NOX_STACK_FOR(SRC)                                                                           \
        Atoms A(stack);                                                                              \
        NOX_CALL2(NOX_FILL, NOX_SRC_##SRC);                                                          \
        return call_typed(fn, x, s, A.ac, A.av, rv);                                                 \
    }

// Sixteen sources, each giving both functions.
NOX_DEFINE_METHOD_FAMILIES(long)
NOX_DEFINE_METHOD_FAMILIES(char)
NOX_DEFINE_METHOD_FAMILIES(float)
NOX_DEFINE_METHOD_FAMILIES(double)
NOX_DEFINE_METHOD_FAMILIES(sym)
NOX_DEFINE_METHOD_FAMILIES(obj)
NOX_DEFINE_METHOD_FAMILIES(long_array)
NOX_DEFINE_METHOD_FAMILIES(char_array)
NOX_DEFINE_METHOD_FAMILIES(float_array)
NOX_DEFINE_METHOD_FAMILIES(double_array)
NOX_DEFINE_METHOD_FAMILIES(sym_array)
NOX_DEFINE_METHOD_FAMILIES(obj_array)
NOX_DEFINE_METHOD_FAMILIES(parse)
NOX_DEFINE_METHOD_FAMILIES(binbuf)
NOX_DEFINE_METHOD_FAMILIES(objval)
NOX_DEFINE_METHOD_FAMILIES(attrval)

t_noxerr call_method_typed(method fn, void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // The typed call without building a list; a null fn is an invalid pointer.
    return call_typed(fn, x, s, ac, av, rv);
}

t_noxerr object_method_format(void *x, t_symbol *s, t_atom *rv, const char *fmt, ...)
{
    Atoms A;
    va_list args;
    // The variable arguments are read into the list before va_end, and the list outlives the call
    // it feeds.
    va_start(args, fmt);
    fill_format(A, fmt, args);
    va_end(args);
    return object_method_typed(x, s, A.ac, A.av, rv);
}

t_noxerr call_method_format(method fn, void *x, t_symbol *s, t_atom *rv, const char *fmt, ...)
{
    if (!fn)
        return NOX_ERR_INVALID_PTR;
    Atoms A;
    va_list args;
    va_start(args, fmt);
    fill_format(A, fmt, args);
    va_end(args);
    return call_typed(fn, x, s, A.ac, A.av, rv);
}

// Sinks taking the five heap sources: attribute setters, object makers, attribute makers.
#define NOX_DEFINE_HEAP_SINKS(SRC)                                                                   \
    t_noxerr object_attr_set##SRC(void *x, t_symbol *name, NOX_CALL2(NOX_PARAMS, NOX_SRC_##SRC))     \
    {                                                                                                \
        Atoms A;                                                                                     \
        NOX_CALL2(NOX_FILL, NOX_SRC_##SRC);                                                          \
        return object_attr_setvalueof(x, name, A.ac, A.av);                                          \
    }                                                                                                \
    void *object_new_##SRC(t_symbol *name_space, t_symbol *classname,                                \
                           NOX_CALL2(NOX_PARAMS, NOX_SRC_##SRC))                                     \
    {                                                                                                \
        Atoms A;                                                                                     \
        NOX_CALL2(NOX_FILL, NOX_SRC_##SRC);                                                          \
        return object_new_typed(name_space, classname, A.ac, A.av);                                  \
    }                                                                                                \
    t_object *attribute_new_##SRC(const char *name, t_symbol *type, long flags,                      \
                                  NOX_CALL2(NOX_PARAMS, NOX_SRC_##SRC))                              \
    {                                                                                                \
        Atoms A;                                                                                     \
        NOX_CALL2(NOX_FILL, NOX_SRC_##SRC);                                                          \
        return attribute_new_atoms(name, type, flags, A.ac, A.av);                                   \
    }

// Each line gives an attribute setter, an object maker and an attribute maker, so
// attribute_new_parse comes from the parse line.
NOX_DEFINE_HEAP_SINKS(parse)
NOX_DEFINE_HEAP_SINKS(binbuf)
NOX_DEFINE_HEAP_SINKS(objval)
NOX_DEFINE_HEAP_SINKS(attrval)

t_noxerr object_attr_setformat(void *x, t_symbol *name, const char *fmt, ...)
{
    Atoms A;
    va_list args;
    va_start(args, fmt);
    fill_format(A, fmt, args);
    va_end(args);
    return object_attr_setvalueof(x, name, A.ac, A.av);
}

void *object_new_format(t_symbol *name_space, t_symbol *classname, const char *fmt, ...)
{
    Atoms A;
    va_list args;
    va_start(args, fmt);
    fill_format(A, fmt, args);
    va_end(args);
    return object_new_typed(name_space, classname, A.ac, A.av);
}

t_object *attribute_new_atoms(const char *name, t_symbol *type, long flags, long ac, t_atom *av)
{
    // The attribute is made with no accessors, then given its initial value through its set
    // message, with a null selector argument.
    t_object *a = attribute_new(name, type, flags, nullptr, nullptr);
    if (!a)
        return nullptr;
    t_symbol *t = static_cast<t_symbol *>(object_method(a, syms().gettype));
    // A symbol attribute with no initial value gets one empty symbol instead of an empty list. A
    // null av counts as no value whatever ac says.
    if ((ac <= 0 || !av) && t == syms().symbol) {
        t_atom e = mk_sym(syms().empty);
        object_method(a, syms().set, nullptr, reinterpret_cast<void *>(1L), &e);
    } else {
        object_method(a, syms().set, nullptr, reinterpret_cast<void *>(av ? ac : 0L), av);
    }
    return a;
}

t_object *attribute_new_format(const char *name, t_symbol *type, long flags, const char *fmt, ...)
{
    Atoms A;
    va_list args;
    va_start(args, fmt);
    fill_format(A, fmt, args);
    va_end(args);
    return attribute_new_atoms(name, type, flags, A.ac, A.av);
}

// New attributes added to an object or a class, and attribute attributes added to an attribute.
#define NOX_ADD_WITH(ADD, LEADP, NAMEARG, ...)                                                       \
    t_noxerr ADD##_atoms(NOX_UNPAREN LEADP, t_symbol *type, long flags, long ac, t_atom *av)         \
    {                                                                                                \
        return ADD##_made(__VA_ARGS__, attribute_new_atoms(NAMEARG, type, flags, ac, av));           \
    }                                                                                                \
    t_noxerr ADD##_parse(NOX_UNPAREN LEADP, t_symbol *type, long flags, const char *text)            \
    {                                                                                                \
        return ADD##_made(__VA_ARGS__, attribute_new_parse(NAMEARG, type, flags, text));             \
    }                                                                                                \
    t_noxerr ADD##_format(NOX_UNPAREN LEADP, t_symbol *type, long flags, const char *fmt, ...)       \
    {                                                                                                \
        Atoms A;                                                                                     \
        va_list args;                                                                                \
        va_start(args, fmt);                                                                         \
        fill_format(A, fmt, args);                                                                   \
        va_end(args);                                                                                \
        return ADD##_made(__VA_ARGS__, attribute_new_atoms(NAMEARG, type, flags, A.ac, A.av));       \
    }

namespace {
// These take ownership of a new attribute: a null one is an error, and one that cannot be added is
// freed.
t_noxerr object_addattr_made(t_object *x, t_object *a)
{
    if (!a)
        return NOX_ERR_GENERIC;
    t_noxerr e = object_addattr(x, a);
    if (e != 0)
        object_free(a);
    return e;
}
t_noxerr class_addattr_made(t_noxclass *c, t_object *a)
{
    if (!a)
        return NOX_ERR_GENERIC;
    t_noxerr e = class_addattr(c, a);
    if (e != 0)
        object_free(a);
    return e;
}
// The attribute-attribute forms pass no name to add_attrattr, which does not use it.
t_noxerr object_attr_addattr_made(t_object *x, t_symbol *name, t_object *a) { return add_attrattr(x, name, nullptr, a); }
t_noxerr class_attr_addattr_made(t_noxclass *c, t_symbol *name, t_object *a) { return add_class_attrattr(c, name, a); }
}  // namespace

// The first line gives object_addattr_atoms(t_object *x, const char *name, type, flags, ac, av),
// which makes the attribute named name and hands it to object_addattr_made(x, ...); the _parse and
// _format forms work the same way. The attribute-attribute lines name the new attribute after
// attrattrname.
NOX_ADD_WITH(object_addattr, (t_object * x, const char *name), name, x)
NOX_ADD_WITH(class_addattr, (t_noxclass * c, const char *name), name, c)
NOX_ADD_WITH(object_attr_addattr, (t_object * x, t_symbol *name, const char *attrattrname), attrattrname, x, name)
NOX_ADD_WITH(class_attr_addattr, (t_noxclass * c, t_symbol *name, const char *attrattrname), attrattrname, c, name)

// ---- attributes of attributes -------------------------------------------------------------------

t_object *object_attr_attr_get(void *x, t_symbol *name, t_symbol *attrname)
{
    // The object's own or class record of name, then that record's attribute attrname; null when
    // either is missing.
    return attr_of_attr(object_attr_get(x, name), attrname);
}
t_object *class_attr_attr_get(t_noxclass *c, t_symbol *name, t_symbol *attrname)
{
    return attr_of_attr(class_attr_get(c, name), attrname);
}
// The attribute record is treated as an object whose attributes are read and written by name. When
// it is a record of the attribute classes, a write moves the change count, because the value is
// kept in the record.
t_noxerr object_attr_attr_getvalueof(void *x, t_symbol *name, t_symbol *attrname, long *ac, t_atom **av)
{
    t_object *a = object_attr_get(x, name);
    return a ? object_attr_getvalueof(a, attrname, ac, av) : t_noxerr(NOX_ERR_GENERIC);
}
t_noxerr object_attr_attr_setvalueof(void *x, t_symbol *name, t_symbol *attrname, long ac, t_atom *av)
{
    t_object *a = object_attr_get(x, name);
    return a ? object_attr_setvalueof(a, attrname, ac, av) : t_noxerr(NOX_ERR_GENERIC);
}
t_noxerr class_attr_attr_getvalueof(t_noxclass *c, t_symbol *name, t_symbol *attrname, long *ac, t_atom **av)
{
    t_object *a = class_attr_get(c, name);
    return a ? object_attr_getvalueof(a, attrname, ac, av) : t_noxerr(NOX_ERR_GENERIC);
}
t_noxerr class_attr_attr_setvalueof(t_noxclass *c, t_symbol *name, t_symbol *attrname, long ac, t_atom *av)
{
    t_object *a = class_attr_get(c, name);
    return a ? object_attr_setvalueof(a, attrname, ac, av) : t_noxerr(NOX_ERR_GENERIC);
}
// 0 when either the attribute or its attribute attribute cannot be read.
t_atom_long object_attr_attr_getlong(void *x, t_symbol *name, t_symbol *attrname)
{
    t_object *a = object_attr_get(x, name);
    return a ? object_attr_getlong(a, attrname) : 0;
}

// Gives x its own copy of a class attribute. There is nothing to do when its table already holds
// the name; otherwise the record found by name is cloned and added. A failed clone or add frees
// the copy, posts an error and fails.
t_noxerr object_attr_enforcelocal(void *x, t_symbol *name)
{
    t_hashtab *own = is_live(x) ? object_own_attrs(static_cast<t_object *>(x)) : nullptr;
    t_object *v = nullptr;
    if (own && name && hashtab_lookup(own, name, &v) == 0)
        return NOX_ERR_NONE;
    t_object *a = object_attr_get(x, name);
    t_object *copy = a ? object_clone(a) : nullptr;
    t_noxerr e = copy ? object_addattr(static_cast<t_object *>(x), copy) : t_noxerr(NOX_ERR_GENERIC);
    if (e != 0) {
        if (copy)
            object_free(copy);
        error("object_attr_enforcelocal: could not enforce %s in %s", name && name->name ? name->name : "(null)",
              class_name_of(x));
        return NOX_ERR_GENERIC;
    }
    return NOX_ERR_NONE;
}

t_noxerr object_attr_addattr(void *x, t_symbol *name, t_object *attr)
{
    // The attribute attribute goes onto the object's own copy, so the class's shared record, and
    // with it other instances, are left alone.
    if (object_attr_enforcelocal(x, name) != 0)
        return NOX_ERR_GENERIC;
    t_object *local = object_attr_get(x, name);
    return local ? object_addattr(local, attr) : t_noxerr(NOX_ERR_GENERIC);
}

t_noxerr class_attr_addattr(t_noxclass *c, t_symbol *name, t_object *attr)
{
    // Unlike the object form, the attribute attribute is added to the class record itself, so it
    // reaches every instance that has no own copy.
    t_object *a = class_attr_get(c, name);
    if (!a)
        return NOX_ERR_GENERIC;
    return object_addattr(a, attr);
}

// ---- freezing, hiding, disabling ----------------------------------------------------------------

t_noxerr object_attr_freeze(void *x, t_symbol *name, long flag)
{
    t_object *attr = object_attr_get(x, name);
    if (!attr)
        return NOX_ERR_GENERIC;
    // The current value is read first so it can become the frozen value.
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, name, &ac, &av);
    t_noxerr result = NOX_ERR_NONE;
    // With a frozen attribute attribute already present, the flag is set and, when freezing, the
    // value is saved; unfreezing leaves the saved value. With none present, unfreezing is an
    // error, and freezing adds freezevalue then frozen, freeing whatever was not added.
    if (attr_of_attr(attr, syms().frozen)) {
        t_atom f = mk_long(flag);
        object_attr_setvalueof(attr, syms().frozen, 1, &f);
        if (flag)
            object_attr_setvalueof(attr, syms().freezevalue, ac, av);
    } else if (!flag) {
        result = NOX_ERR_GENERIC;
    } else {
        t_atom f = mk_long(flag);
        t_object *fv = attribute_new_atoms("freezevalue", syms().atom, 0, ac, av);
        t_object *fz = attribute_new_atoms("frozen", syms().char_, 0, 1, &f);
        if (!fv || !fz || object_attr_addattr(x, name, fv) != 0) {
            if (fv) object_free(fv);
            if (fz) object_free(fz);
            result = NOX_ERR_GENERIC;
        } else if (object_attr_addattr(x, name, fz) != 0) {
            object_free(fz);
            result = NOX_ERR_GENERIC;
        }
    }
    if (av)
        sysmem_freeptr(av);
    // The notification carries the attribute as found again, since freezing may have given x its
    // own copy.
    if (result == 0)
        object_notify(x, syms().attr_freeze, object_attr_get(x, name));
    return result;
}

// Gives the saved value when the frozen attribute attribute reads non-zero. Otherwise it is an
// error when frozenonly is set, else the live value.
t_noxerr object_attr_getvalueof_frozen(void *x, t_symbol *name, long frozenonly, long *ac, t_atom **av)
{
    t_object *attr = object_attr_get(x, name);
    if (attr && attr_of_attr(attr, syms().frozen) && object_attr_getlong(attr, syms().frozen))
        return object_attr_getvalueof(attr, syms().freezevalue, ac, av);
    if (frozenonly)
        return NOX_ERR_GENERIC;
    return object_attr_getvalueof(x, name, ac, av);
}

// Writes the frozen value back as the live value; nothing is written when the attribute is not
// frozen or the saved value is empty.
t_noxerr object_attr_copyfrozenvalue(void *x, t_symbol *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_noxerr e = object_attr_getvalueof_frozen(x, name, 1, &ac, &av);
    if (e == 0 && ac > 0 && av)
        object_attr_setvalueof(x, name, ac, av);
    if (av)
        sysmem_freeptr(av);
    return e;
}

// Hiding and disabling set or add a char attribute attribute and send their own notification; see
// set_or_add_char.
t_noxerr object_attr_setinvisible(void *x, t_symbol *name, long flag)
{
    return set_or_add_char(x, name, syms().invisible, flag, syms().attr_setinvisible);
}

t_noxerr object_attr_setdisabled(void *x, t_symbol *name, long flag)
{
    return set_or_add_char(x, name, syms().disabled, flag, syms().attr_setdisabled);
}

// ---- commands ---------------------------------------------------------------------------------

t_noxerr class_addcommand(t_noxclass *c, method fn, method enabler, method wrapper, const char *name)
{
    // The wrapper, when given, is what answers the message. The command table keeps fn itself, and
    // the enabler goes into its own table only when given. A failure to make a table comes after
    // the message has been added.
    if (!c || !name)
        return NOX_ERR_INVALID_PTR;
    t_symbol *s = gensym(name);
    class_addmethod(c, wrapper ? wrapper : fn, name, atomtype_gimmeback, 0);
    t_hashtab *cmds = class_table(c, syms().commandtab, true);
    if (!cmds)
        return NOX_ERR_OUT_OF_MEM;
    // Function pointers are stored as table values, which the NOMETHODS flag keeps from being
    // messaged or freed.
    hashtab_store(cmds, s, reinterpret_cast<t_object *>(fn));
    if (enabler) {
        t_hashtab *en = class_table(c, syms().enablertab, true);
        if (!en)
            return NOX_ERR_OUT_OF_MEM;
        hashtab_store(en, s, reinterpret_cast<t_object *>(enabler));
    }
    return NOX_ERR_NONE;
}

// Both read the class's tables by command name; see table_function.
t_noxerr object_getcommand(void *x, t_symbol *name, method *out) { return table_function(x, syms().commandtab, name, out); }
t_noxerr object_getenabler(void *x, t_symbol *name, method *out) { return table_function(x, syms().enablertab, name, out); }

t_noxerr object_handlecommand(void *x, t_symbol *name, long ac, t_atom *av, t_atom *rv)
{
    method fn = nullptr;
    // A name without a command is not an error: nothing runs and no error is returned.
    if (object_getcommand(x, name, &fn) != 0 || !fn)
        return NOX_ERR_NONE;
    return reinterpret_cast<t_noxerr>(fn(x, name, ac, av, rv));
}

long object_commandenabled(void *x, t_symbol *name)
{
    method fn = nullptr;
    // No enabler means disabled, so the answer is 0.
    if (object_getenabler(x, name, &fn) != 0 || !fn)
        return 0;
    return reinterpret_cast<long>(fn(x, name));
}
