// Where attributes are kept, how one is found by name for an object, value access by name with
// the notifications that follow, listing, removal and printing.
#include <atomic>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_internal.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "core/kernel/attr_owner.h"

using namespace nox_attr;

namespace {

// Turns any function pointer into the kernel's generic method through fn_cast; used here to
// register object_attr_dumpout as a message handler.
template <class F> method M(F f) { return fn_cast<method>(f); }

// Slot count passed to hashtab_new for a table created on an object by object_addattr; class
// tables are made with 0.
constexpr t_atom_long kOwnTableSlots = 13;

// The two box hooks installed by object_attr_setboxhooks. Until both are non-null, box_object
// answers null, so value access by name never reaches into a box's object.
std::atomic<long (*)(void *)> g_isnewex{nullptr};
std::atomic<void *(*)(void *)> g_jbox_get_object{nullptr};

// x must be non-null and have a message list, so callers check is_live or is_obex_object first.
t_noxclass *class_of(const void *x)
{
    return NOX_MESSLIST_CLASS(static_cast<const t_object *>(x)->o_messlist);
}

// An obex object is a live object whose message-list tag, compared on its low 32 bits, equals
// NOX_OBEX_TAG. Only these can hold a table of their own and take part in name lookup through
// object_attr_get.
bool is_obex_object(const void *x)
{
    return is_live(x) && (NOX_MESSLIST_TAG(static_cast<const t_object *>(x)->o_messlist) & 0xffffffffu) == NOX_OBEX_TAG;
}

// The object a box holds, when x is an object box holding one; else null.
t_object *box_object(void *x)
{
    // The acquire loads pair with the release stores in object_attr_setboxhooks. The held object
    // is returned only when the first hook says x is a box and what the second hook gives back is
    // itself live.
    auto isbox = g_isnewex.load(std::memory_order_acquire);
    auto get = g_jbox_get_object.load(std::memory_order_acquire);
    if (!isbox || !get || !isbox(x))
        return nullptr;
    void *o = get(x);
    return is_live(o) ? static_cast<t_object *>(o) : nullptr;
}

// For the attribute classes the name field is read directly. Any other object used as an attribute
// is asked with the getname message, whose result is taken as a symbol.
t_symbol *attr_name(t_object *attr)
{
    if (is_attr(attr))
        return reinterpret_cast<t_attr *>(attr)->name;
    return static_cast<t_symbol *>(object_method(attr, syms().getname));
}

// Returns 1 unless the user-opaque flag for the asked direction is set: flags holding only
// ATTR_SET_OPAQUE_USER give 1 for get and 0 for set. Other attribute objects answer the usercanget
// or usercanset message.
long attr_usercan(t_object *attr, bool get)
{
    if (is_attr(attr)) {
        auto *a = reinterpret_cast<t_attr *>(attr);
        return !(a->flags & (get ? ATTR_GET_OPAQUE_USER : ATTR_SET_OPAQUE_USER));
    }
    return reinterpret_cast<long>(object_method(attr, get ? syms().usercanget : syms().usercanset));
}

// Looks up a per-class cached instance method (0 not looked up, -1 none, else the function).
method cached_method(t_noxclass *c, t_atom_long *cache, const char *selector)
{
    // After the first call the cache holds the function or -1, so a class without the method pays
    // for class_mess only once instead of on every attribute lookup.
    t_atom_long v = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (v == 0) {
        t_messlist *m = class_mess(c, gensym(selector));
        v = (m && m->m_fun) ? reinterpret_cast<t_atom_long>(m->m_fun) : -1;
        __atomic_store_n(cache, v, __ATOMIC_RELEASE);
    }
    return v == -1 ? nullptr : reinterpret_cast<method>(v);
}

// A null table gives null, so callers can pass object_own_attrs straight in, even for objects
// without a table.
t_object *table_lookup(t_hashtab *t, t_symbol *name)
{
    t_object *v = nullptr;
    if (t && hashtab_lookup(t, name, &v) == 0)
        return v;
    return nullptr;
}

// Gives the target a clone of every attribute object in the table as an attribute of its own.
void sticky_apply(t_object *target, t_hashtab *table) { object_attrhash_apply(target, table); }

void print_attr(t_object *attr, void *target, int level);

// Takes a key snapshot and looks each key up again, skipping any that no longer resolves; the key
// array is freed with sysmem_freeptr.
void print_table(t_hashtab *t, void *target, int level)
{
    if (!t)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(t, &n, &keys);
    for (t_atom_long i = 0; i < n; i++)
        if (t_object *a = table_lookup(t, keys[i]))
            print_attr(a, target, level);
    if (keys)
        sysmem_freeptr(keys);
}

// Indents five spaces per level, so level 2 gives ten. A value is appended only when a target is
// given and both the read and the text conversion succeed. The attribute's own attributes are
// printed one level deeper with no target, so they show name and type only.
void print_attr(t_object *attr, void *target, int level)
{
    std::string indent(static_cast<size_t>(5 * level), ' ');
    t_symbol *name = attr_name(attr);
    t_symbol *type = static_cast<t_symbol *>(object_method(attr, syms().gettype));
    std::string line = indent + "attribute: name=" + (name && name->name ? name->name : "") +
                       " type=" + (type && type->name ? type->name : "undefined");
    if (target) {
        long ac = 0;
        t_atom *av = nullptr;
        if (attr_read(attr, target, &ac, &av) == 0) {
            long size = 0;
            char *text = nullptr;
            if (atom_gettext(ac, av, &size, &text, 0) == 0 && text) {
                line += std::string(" value=") + text;
                sysmem_freeptr(text);
            }
        }
        // The list is freed whenever the read left one, whether or not the read succeeded.
        if (av)
            sysmem_freeptr(av);
    }
    cpost("%s\n", line.c_str());
    print_table(object_own_attrs(attr), nullptr, level + 1);
}

// Maps the atom's type to the attribute type: long to long, float to float64, symbol to symbol,
// object to object, and any other to atom. The new attribute is added to x with flags 0 and the
// single value.
t_noxerr hook_addattr_value(t_object *x, t_symbol *name, t_atom *value)
{
    if (!value || !name)
        return NOX_ERR_INVALID_PTR;
    t_symbol *type = syms().atom;
    switch (value->type) {
    case atomtype_long: type = syms().long_; break;
    case atomtype_float: type = syms().float64; break;
    case atomtype_sym: type = syms().symbol; break;
    case atomtype_obj: type = syms().object; break;
    default: break;
    }
    return object_addattr_atoms(x, name->name, type, 0, 1, value);
}

// Reads attribute attribute attrname of attr into one local atom, with attr itself as the target.
// Gives null when attr has no such attribute, the read fails or it yields no atom.
t_symbol *hook_attrgetsym(t_object *attr, t_symbol *attrname)
{
    t_object *aa = table_lookup(object_own_attrs(attr), attrname);
    if (!aa)
        return nullptr;
    t_atom one;
    long ac = 1;
    t_atom *av = &one;
    if (attr_read(aa, attr, &ac, &av) != 0 || ac < 1)
        return nullptr;
    return atom_getsym(&one);
}

// Clones each attribute in the class's sticky_method table onto the method object mo; nothing
// happens when the class has no such table.
void hook_sticky_method(t_noxclass *c, t_object *mo)
{
    if (!c)
        return;
    if (auto *t = static_cast<t_hashtab *>(class_extra_lookup(c, gensym("sticky_method"))))
        sticky_apply(mo, t);
}

}  // namespace

namespace nox_attr {

// Null for a non-obex object, for one without an obex record, or for a record whose attribute
// table was never made.
t_hashtab *object_own_attrs(t_object *x)
{
    if (!is_obex_object(x))
        return nullptr;
    t_obex_record *r = object_obex_record(x);
    return r ? r->attributes : nullptr;
}

}  // namespace nox_attr

t_atom_long attr_changecount(void) { return static_cast<t_atom_long>(nox_attr::changecount()); }

// Both hooks are stored with release order, so box_object, which loads with acquire, sees fully
// installed functions. Passing null for either turns box reach-through off.
void object_attr_setboxhooks(long (*isnewex)(void *x), void *(*jbox_get_object)(void *box))
{
    g_isnewex.store(isnewex, std::memory_order_release);
    g_jbox_get_object.store(jbox_get_object, std::memory_order_release);
}

// Fills the kernel's object hook table with this module's functions, so the object core reaches
// attribute handling through these pointers. attr_args_dictionary is cast because the table's slot
// takes a t_object * where the function takes a void *.
void attr_install_hooks(void)
{
    t_nox_objecthooks &h = g_nox_objecthooks;
    h.class_addattr = class_addattr;
    h.object_addattr = object_addattr;
    h.attr_attrgetsym = hook_attrgetsym;
    h.class_sticky_apply_method = hook_sticky_method;
    h.object_addattr_value = hook_addattr_value;
    h.attr_args_offset = attr_args_offset;
    h.attr_args_dictionary = reinterpret_cast<void (*)(t_object *, short, t_atom *)>(attr_args_dictionary);
    h.init_attributes = attr_init;
}

// The class's table is made on the first attribute. Sticky attribute attributes are cloned into
// the attribute before it is stored. A repeated name stores the new record under that name and
// keeps the name's first place in the registration order; the change count moves either way.
t_noxerr class_addattr(t_noxclass *c, t_object *attr)
{
    if (!c || !attr)
        return NOX_ERR_INVALID_PTR;
    t_symbol *name = attr_name(attr);
    if (!name)
        return NOX_ERR_INVALID_PTR;
    if (!c->attributes)
        c->attributes = hashtab_new(0);
    if (!c->attributes)
        return NOX_ERR_GENERIC;
    if (auto *sticky = static_cast<t_hashtab *>(class_extra_lookup(c, syms().sticky_attr)))
        sticky_apply(attr, sticky);
    // Computed before the store, since afterwards the name is always present.
    bool added = !table_lookup(c->attributes, name);
    hashtab_store(c->attributes, name, attr);
    changed();
    if (added) {
        // The registration order, kept beside the table (whose order is its slots').
        t_symbol *key = gensym("attr_order");
        auto *order = static_cast<t_linklist *>(class_extra_lookup(c, key));
        // The order list is made on first need and kept as a class extra. It is flagged NOMETHODS
        // because its items are symbols, not objects to message or free.
        if (!order) {
            order = linklist_new();
            if (order) {
                linklist_flags(order, LINKLIST_FLAG_NOMETHODS);
                class_extra_store(c, key, &order->ob);
            }
        }
        if (order)
            linklist_append(order, name);
    }
    return NOX_ERR_NONE;
}

// The caller frees *names with sysmem_freeptr. Names come in first-registration order, and a name
// whose class-table lookup now fails is dropped: order a, b, c with b gone gives a, c and count 2,
// in a block sized for three. With every name gone the block is still returned, with count 0.
t_noxerr class_attr_getnames_ordered(t_noxclass *c, long *count, t_symbol ***names)
{
    if (!c || !count || !names)
        return NOX_ERR_INVALID_PTR;
    *count = 0;
    *names = nullptr;
    auto *order = static_cast<t_linklist *>(class_extra_lookup(c, gensym("attr_order")));
    long n = order ? static_cast<long>(linklist_getsize(order)) : 0;
    if (n == 0)
        return NOX_ERR_NONE;
    auto **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_symbol *)));
    if (!out)
        return NOX_ERR_OUT_OF_MEM;
    long k = 0;
    for (long i = 0; i < n; i++) {
        auto *s = static_cast<t_symbol *>(linklist_getindex(order, i));
        if (s && table_lookup(c->attributes, s)) // a name deleted since is left out
            out[k++] = s;
    }
    *count = k;
    *names = out;
    return NOX_ERR_NONE;
}

// Only an obex object can be given a table: its obex record is enforced and the new table is
// stored there under attributes. A repeated name stores over the earlier entry. The change count
// moves before attr_added is sent, so a listener that reads through attributes sees the new count.
t_noxerr object_addattr(t_object *x, t_object *attr)
{
    if (!is_live(x) || !attr)
        return NOX_ERR_INVALID_PTR;
    t_symbol *name = attr_name(attr);
    if (!name)
        return NOX_ERR_INVALID_PTR;
    t_hashtab *t = object_own_attrs(x);
    if (!t) {
        if (!is_obex_object(x) || !object_obex_enforce(x))
            return NOX_ERR_GENERIC;
        t = hashtab_new(kOwnTableSlots);
        if (!t)
            return NOX_ERR_GENERIC;
        object_obex_store(x, syms().attributes, &t->ob);
    }
    hashtab_store(t, name, attr);
    changed();
    object_notify(x, syms().attr_added, attr);
    return NOX_ERR_NONE;
}

// attr_deleted is sent before the entry is deleted, so listeners still get the attribute. An
// absent name sends nothing, but the call still returns no error and moves the change count.
t_noxerr object_deleteattr(t_object *x, t_symbol *name)
{
    if (!is_live(x) || !name)
        return NOX_ERR_INVALID_PTR;
    t_hashtab *t = object_own_attrs(x);
    if (!t)
        return NOX_ERR_GENERIC;
    if (t_object *attr = table_lookup(t, name))
        object_notify(x, syms().attr_deleted, attr);
    hashtab_delete(t, name);
    changed();
    return NOX_ERR_NONE;
}

// Takes the name out with hashtab_chuckkey instead of hashtab_delete and sends no attr_deleted
// notification.
t_noxerr object_chuckattr(t_object *x, t_symbol *name)
{
    if (!is_live(x) || !name)
        return NOX_ERR_INVALID_PTR;
    t_hashtab *t = object_own_attrs(x);
    if (!t)
        return NOX_ERR_GENERIC;
    hashtab_chuckkey(t, name);
    changed();
    return NOX_ERR_NONE;
}

t_object *class_attr_get(t_noxclass *c, t_symbol *name)
{
    if (!c || !name)
        return nullptr;
    return table_lookup(c->attributes, name);
}

// The object's own table is searched first, so an own copy shadows the class's record of the same
// name. The class table comes next. Last comes the class's attr_get method, if it has one, whose
// answer is returned as the attribute.
t_object *object_attr_get(void *x, t_symbol *name)
{
    if (!is_obex_object(x) || !name)
        return nullptr;
    t_object *ob = static_cast<t_object *>(x);
    if (t_object *a = table_lookup(object_own_attrs(ob), name))
        return a;
    t_noxclass *c = class_of(ob);
    if (t_object *a = table_lookup(c->attributes, name))
        return a;
    if (method fn = cached_method(c, &c->attrget_cache, "attr_get"))
        return static_cast<t_object *>(fn(ob, name));
    return nullptr;
}

// Where the value lives: the class's attr_gettarget method decides when it has one; otherwise, and
// for any non-obex x, it is x itself.
void *object_attr_gettarget(void *x, t_symbol *name)
{
    if (!is_obex_object(x))
        return x;
    t_noxclass *c = class_of(x);
    if (method fn = cached_method(c, &c->attrgettarget_cache, "attr_gettarget"))
        return fn(x, name);
    return x;
}

namespace {
// A selector starting with get names a read of the rest, so getcolor reads color; any other
// selector names a write of itself. The class table is searched before the object's own, the
// reverse of object_attr_get. *get and *attr are written only when an attribute is found.
method attr_method_for(t_noxclass *c, t_object *ob, t_symbol *s, void **attr, long *get)
{
    if (get) *get = 0;
    if (!c || !s || !s->name || (c->flags & CLASS_FLAG_NOATTRIBUTES))
        return nullptr;
    const char *text = s->name;
    bool isget = std::strncmp(text, "get", 3) == 0;
    t_symbol *name = isget ? gensym(text + 3) : s;
    t_object *a = table_lookup(c->attributes, name);
    if (!a && ob)
        a = table_lookup(object_own_attrs(ob), name);
    if (!a)
        return nullptr;
    if (get) *get = isget;
    if (attr) *attr = a;
    return accessor_of(a, isget);
}
}  // namespace

method class_attr_method(t_noxclass *c, t_symbol *s, void **attr, long *get)
{
    return attr_method_for(c, nullptr, s, attr, get);
}

method object_attr_method(t_object *x, t_symbol *s, void **attr, long *get)
{
    if (get) *get = 0;
    if (!is_obex_object(x))
        return nullptr;
    return attr_method_for(class_of(x), x, s, attr, get);
}

// When x has no such attribute but is a box holding an object, the held object is used for both
// the lookup and the target. The getter, reached through accessor_of, fills ac and av.
t_noxerr object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av)
{
    if (!is_live(x) || !ac || !av)
        return NOX_ERR_GENERIC;
    t_object *attr = object_attr_get(x, name);
    if (!attr) {
        if (t_object *held = box_object(x)) {
            x = held;
            attr = object_attr_get(x, name);
        }
    }
    if (!attr)
        return NOX_ERR_GENERIC;
    void *target = object_attr_gettarget(x, name);
    method fn = accessor_of(attr, true);
    if (!fn)
        return NOX_ERR_GENERIC;
    return fn_cast<t_attr_getfn>(fn)(target, attr, ac, av);
}

namespace {
// The setting common to the public call, which refuses an attribute without a setter (flag
// ATTR_SET_OPAQUE: read-only through the kernel's interface), and the owner's internal write.
t_noxerr setvalueof(void *x, t_symbol *name, long ac, t_atom *av, bool owner)
{
    // When the attribute is found only on the object a box holds, the write goes to that object,
    // but attr_modified goes to the box, not to the held object or the target.
    if (!is_live(x))
        return NOX_ERR_GENERIC;
    t_object *box = nullptr;
    t_object *attr = object_attr_get(x, name);
    if (!attr) {
        if (t_object *held = box_object(x)) {
            attr = object_attr_get(held, name);
            if (attr) {
                box = static_cast<t_object *>(x);
                x = held;
            }
        }
    }
    if (!attr)
        return NOX_ERR_GENERIC;
    // The opaque-set refusal applies only to records of the attribute classes, and only to the
    // public call.
    if (!owner && is_attr(attr) && (reinterpret_cast<t_attr *>(attr)->flags & ATTR_SET_OPAQUE))
        return NOX_ERR_GENERIC;
    method fn = accessor_of(attr, false);
    if (!fn)
        return NOX_ERR_GENERIC;
    void *target = object_attr_gettarget(x, name);
    t_noxerr err = fn_cast<t_attr_setfn>(fn)(target, attr, ac, av);
    // x is itself an attribute here, so the value sits in an attribute record and the change count
    // has to move.
    if (is_attr(x))
        changed(); // an attribute of an attribute, whatever keeps its value
    // Notifications are sent whatever the setter returned; its error is passed back afterwards.
    if (box) {
        object_notify(box, syms().attr_modified, attr);
    } else {
        object_notify(x, syms().attr_modified, attr);
        if (target != x && is_live(target))
            object_notify(target, syms().attr_modified, attr);
    }
    return err;
}
} // namespace

t_noxerr object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av)
{
    return setvalueof(x, name, ac, av, false);
}

t_noxerr object_attr_setvalueof_internal(void *x, t_symbol *name, long ac, t_atom *av)
{
    return setvalueof(x, name, ac, av, true);
}

// 0 when x has no attribute of that name.
long object_attr_usercanget(void *x, t_symbol *name)
{
    t_object *a = object_attr_get(x, name);
    return a ? attr_usercan(a, true) : 0;
}

long object_attr_usercanset(void *x, t_symbol *name)
{
    t_object *a = object_attr_get(x, name);
    return a ? attr_usercan(a, false) : 0;
}

// Sends attr_modified with the attribute without touching its value; fails when the name is not
// found.
t_noxerr object_attr_touch(void *x, t_symbol *name)
{
    t_object *a = object_attr_get(x, name);
    if (!a)
        return NOX_ERR_GENERIC;
    return object_notify(x, syms().attr_modified, a);
}

// Parses at most 256 atoms and touches each symbol among them as an attribute name, skipping other
// atoms: the text color 3 size touches color and size.
t_noxerr object_attr_touch_parse(void *x, const char *text)
{
    if (!text)
        return NOX_ERR_GENERIC;
    t_atom atoms[256];
    short n = 256;
    if (text_toatoms(text, &n, atoms) != 0 && n <= 0)
        return NOX_ERR_GENERIC;
    for (short i = 0; i < n; i++)
        if (atoms[i].type == atomtype_sym)
            object_attr_touch(x, atoms[i].value.w_sym);
    return NOX_ERR_NONE;
}

// When the class has an attr_getnames method, that method alone answers. Otherwise class names
// come first, then the object's own names that are not in the class table: class a, b and own b, c
// give a, b, c. The caller frees *names with sysmem_freeptr.
t_noxerr object_attr_getnames(void *x, long *count, t_symbol ***names)
{
    if (!is_obex_object(x) || !count || !names)
        return NOX_ERR_GENERIC;
    t_noxclass *c = class_of(x);
    if (c->flags & CLASS_FLAG_NOATTRIBUTES)
        return NOX_ERR_NONE;
    if (method fn = cached_method(c, &c->attrgetnames_cache, "attr_getnames"))
        return reinterpret_cast<t_noxerr>(fn(x, count, names));
    t_atom_long cc = 0, oc = 0;
    t_symbol **ck = nullptr, **ok = nullptr;
    if (c->attributes)
        hashtab_getkeys(c->attributes, &cc, &ck);
    t_hashtab *own = object_own_attrs(static_cast<t_object *>(x));
    if (own)
        hashtab_getkeys(own, &oc, &ok);
    // With no own names, the class's key array is handed back as it is, or freed when it is empty.
    if (!oc) {
        if (ok) sysmem_freeptr(ok);
        *count = static_cast<long>(cc);
        *names = cc ? ck : nullptr;
        if (!cc && ck) sysmem_freeptr(ck);
        return NOX_ERR_NONE;
    }
    t_symbol **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(cc + oc) * sizeof(t_symbol *)));
    long n = 0;
    if (out) {
        for (t_atom_long i = 0; i < cc; i++)
            out[n++] = ck[i];
        for (t_atom_long i = 0; i < oc; i++)
            if (!table_lookup(c->attributes, ok[i]))
                out[n++] = ok[i];
        if (n == 0) {
            sysmem_freeptr(out);
            out = nullptr;
        }
    }
    if (ck) sysmem_freeptr(ck);
    if (ok) sysmem_freeptr(ok);
    *count = n;
    *names = out;
    return out || n == 0 ? NOX_ERR_NONE : NOX_ERR_OUT_OF_MEM;
}

// Drops the first three characters of the selector, whatever they are, and sends the value to the
// object's dumpout function. That function is called even when the read fails, then with zero
// atoms.
t_noxerr object_attr_getdump(void *x, t_symbol *s, long, t_atom *)
{
    if (!is_live(x) || !s || !s->name || std::strlen(s->name) < 3)
        return NOX_ERR_GENERIC;
    method dump = zgetfn(static_cast<t_object *>(x), syms().dumpout);
    if (!dump)
        return NOX_ERR_GENERIC;
    t_symbol *name = gensym(s->name + 3);
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(x, name, &ac, &av);
    dump(x, name, ac, av);
    if (av)
        sysmem_freeptr(av);
    return NOX_ERR_NONE;
}

// Accepts only selectors made of get followed by at least one character: getcolor dumps color. A
// failed read returns an error and sends nothing.
t_noxerr object_attr_dumpout(void *x, t_symbol *s)
{
    if (!s || !s->name || std::strlen(s->name) <= 3 || std::strncmp(s->name, "get", 3) != 0)
        return NOX_ERR_GENERIC;
    t_symbol *name = gensym(s->name + 3);
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != 0) {
        if (av) sysmem_freeptr(av);
        return NOX_ERR_GENERIC;
    }
    object_method(x, syms().dumpout, name, reinterpret_cast<void *>(ac), av);
    if (av)
        sysmem_freeptr(av);
    return NOX_ERR_NONE;
}

// Gives the class a get<name> message bound to object_attr_dumpout for each attribute that has a
// non-empty name and that the user may get, so color gains getcolor.
t_noxerr class_dumpout_wrap(t_noxclass *c)
{
    if (!c || !c->attributes)
        return NOX_ERR_GENERIC;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(c->attributes, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *a = table_lookup(c->attributes, keys[i]);
        t_symbol *name = a ? attr_name(a) : nullptr;
        if (!name || !name->name || !*name->name || !attr_usercan(a, true))
            continue;
        std::string sel = std::string("get") + name->name;
        class_addmethod(c, M(object_attr_dumpout), sel.c_str(), atomtype_gimme, 0);
    }
    if (keys)
        sysmem_freeptr(keys);
    return NOX_ERR_NONE;
}

// Each attribute in the table is cloned and added to x; a clone that cannot be added is freed. The
// keys are taken once, up front, by TableKeys. A null x or table does nothing and is not an error.
t_noxerr object_attrhash_apply(t_object *x, t_hashtab *attrhash)
{
    if (!x || !attrhash)
        return NOX_ERR_NONE;
    nox_kernel_internal::TableKeys keys(attrhash);
    for (t_atom_long i = 0; i < keys.count; i++) {
        t_object *a = table_lookup(attrhash, keys.keys[i]);
        if (!a)
            continue;
        if (t_object *copy = object_clone(a))
            if (object_addattr(x, copy) != 0)
                object_free(copy);
    }
    return NOX_ERR_NONE;
}

// The attribute's typedfun attribute attribute holds a method object as an object value. Its
// message-list entry is called on x with the entry's own symbol and the given atoms. A missing or
// dead holder posts an error but still returns no error.
t_noxerr attr_typedfun_set(void *x, void *attr, long ac, t_atom *av)
{
    if (!attr)
        return NOX_ERR_INVALID_PTR;
    t_object *mo = table_lookup(object_own_attrs(static_cast<t_object *>(attr)), syms().typedfun);
    t_object *holder = nullptr;
    if (mo) {
        // The attribute attribute "typedfun" holds the method object as an object value.
        t_atom one;
        long n = 1;
        t_atom *p = &one;
        if (attr_read(mo, attr, &n, &p) == 0 && n > 0)
            holder = static_cast<t_object *>(atom_getobj(&one));
    }
    if (!is_live(holder)) {
        error("attr_typedfun_set: no method object");
        return NOX_ERR_NONE;
    }
    t_messlist *entry = method_object_getmesslist(reinterpret_cast<t_method_object *>(holder));
    if (entry)
        object_method_typedfun(x, entry, entry->m_sym, ac, av, nullptr);
    return NOX_ERR_NONE;
}

// Compares symbol pointers, which match exactly when both names are the same symbol.
long attr_symcompare(void *attr, t_symbol *name)
{
    return attr && attr_name(static_cast<t_object *>(attr)) == name;
}

// Own attributes print before class ones, both with their values read from x. Class attributes are
// listed only for obex objects.
void object_print_attrs(void *x)
{
    if (!is_live(x))
        return;
    t_symbol *cn = is_obex_object(x) ? class_of(x)->name : nullptr;
    cpost("OBJECT: ptr=%p class=%s\n", x, cn && cn->name ? cn->name : "undefined");
    cpost("     OBJECT LOCAL ATTRIBUTES:\n");
    print_table(object_own_attrs(static_cast<t_object *>(x)), x, 1);
    cpost("     CLASS ATTRIBUTES:\n");
    if (is_obex_object(x))
        print_table(class_of(x)->attributes, x, 1);
}

// No target is given, so only names and types are printed.
void class_print_attrs(t_noxclass *c)
{
    if (!c)
        return;
    cpost("CLASS: %s\n", c->name && c->name->name ? c->name->name : "undefined");
    print_table(c->attributes, nullptr, 1);
}
