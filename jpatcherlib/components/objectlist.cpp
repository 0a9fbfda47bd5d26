// Lists of inspected objects: making, comparing, acting on every object, and the questions about
// one attribute across a list; the symbol holder "symobj".
#include "jpatcherlib/components/objectlist.h"

#include <cstring>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/defaults.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

using nox_kernel_internal::as_method;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_listclass = nullptr;
t_noxclass *s_symobjclass = nullptr;

// A null list, a null array or a count of zero or below all count as no objects, so every loop
// below can take a freed or empty list. After objectlist_free, for example, count is 0 and objects
// is null, so count_of answers 0.
long count_of(const t_objectlist *x) { return x && x->objects && x->count > 0 ? x->count : 0; }

// Null for an empty list, but also when slot 0 itself is null, as after objectlist_new(n,
// nullptr).
t_object *first_of(const t_objectlist *x) { return count_of(x) ? x->objects[0] : nullptr; }

// The patcher an object is in: a patcher is its own, a box's is the box's patcher, an object in
// a box is in the box's patcher, any other object answers the patcher it was made in ("#P").
t_jpatcher *patcher_of(t_object *o)
{
    if (!o)
        return nullptr;
    // A patcher answers itself before any obex lookup is made.
    if (jpatcher_is_patcher(o))
        return reinterpret_cast<t_jpatcher *>(o);
    t_object *box = nullptr;
    // The box's patcher must also pass jpatcher_is_patcher; if it fails, the "#P" entry is tried
    // next.
    if (object_obex_lookup(o, S("#B"), &box) == NOX_ERR_NONE && box) {
        t_object *p = jbox_get_patcher(reinterpret_cast<t_jbox *>(box));
        if (p && jpatcher_is_patcher(p))
            return reinterpret_cast<t_jpatcher *>(p);
    }
    t_object *p = nullptr;
    if (object_obex_lookup(o, S("#P"), &p) == NOX_ERR_NONE && p && jpatcher_is_patcher(p))
        return reinterpret_cast<t_jpatcher *>(p);
    return nullptr;
}

t_jpatchercontroller *controller_of(t_jpatcher *p)
{
    // The controller is the patcher's p_controller field, cast. It is null for a null patcher and
    // may be null for a patcher too.
    return p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
}

// A null object is never settable, so the helpers built on can_set skip null slots.
bool can_set(t_object *o, t_symbol *name) { return o && object_attr_usercanset(o, name) != 0; }

// Atoms of the objects of the list that let the user set the attribute.
std::vector<t_atom> settable_atoms(t_objectlist *x, t_symbol *name)
{
    // Object atoms in list order, in the form the controller calls take. Objects the user cannot
    // set are left out, so the vector may be shorter than the list, or empty.
    std::vector<t_atom> v;
    for (long i = 0; i < count_of(x); i++) {
        if (!can_set(x->objects[i], name))
            continue;
        t_atom a;
        atom_setobj(&a, x->objects[i]);
        v.push_back(a);
    }
    return v;
}

template <typename F> long all_of(t_objectlist *x, F f)
{
    long n = count_of(x);
    // Null slots reach f as they stand; a predicate that needs an object checks for null itself.
    for (long i = 0; i < n; i++)
        if (!f(x->objects[i]))
            return 0;
    // An empty list answers 0, not 1. A count of 0 skips the loop and answers 0; a count of 2 with
    // both objects passing answers 1.
    return n > 0 ? 1 : 0;
}

template <typename F> long any_of(t_objectlist *x, F f)
{
    // Stops at the first object that passes, and an empty list answers 0. Null slots reach f here
    // too.
    for (long i = 0; i < count_of(x); i++)
        if (f(x->objects[i]))
            return 1;
    return 0;
}

template <typename F> void each(t_objectlist *x, F f)
{
    // Unlike all_of and any_of, this skips null slots, so the callbacks passed to each need no
    // null check.
    for (long i = 0; i < count_of(x); i++)
        if (x->objects[i])
            f(x->objects[i]);
}

} // namespace

void objectlist_initclass(void)
{
    // Each class is made only while its pointer is null. objectlist_new and symbol_new call this
    // every time, yet each class is made once.
    if (!s_listclass)
        s_listclass = class_new("objectlist", nullptr, as_method(objectlist_free), sizeof(t_objectlist), nullptr, 0);
    if (!s_symobjclass)
        s_symobjclass = class_new("symobj", nullptr, nullptr, sizeof(t_symobj), nullptr, 0);
}

// ---- making and comparing ---------------------------------------------------------------------------

t_objectlist *objectlist_new(long count, t_object **objects)
{
    if (count < 0)
        return nullptr;
    objectlist_initclass();
    auto *x = static_cast<t_objectlist *>(object_alloc(s_listclass));
    if (!x)
        return nullptr;
    // These are set before any early return, so the free method sees an empty list even when the
    // array allocation below fails and object_free runs.
    x->count = 0;
    x->objects = nullptr;
    if (count == 0)
        return x;
    // The array is cleared memory, so without objects every slot is null. The size is worked out
    // in t_ptr_size.
    x->objects = static_cast<t_object **>(sysmem_newptrclear(static_cast<t_ptr_size>(count) * sizeof(t_object *)));
    if (!x->objects) {
        object_free(x);
        return nullptr;
    }
    x->count = count;
    if (objects)
        std::memcpy(x->objects, objects, static_cast<size_t>(count) * sizeof(t_object *));
    return x;
}

t_objectlist *objectlist_new_fromatoms(long count, t_atom *atoms, long flag)
{
    // The list is sized for every atom and then shortened to kept. A null atoms pointer answers
    // count null slots.
    t_objectlist *x = objectlist_new(count, nullptr);
    if (!x || !atoms)
        return x;
    // kept trails i, so a refused atom leaves no gap. With three atoms where the second is no live
    // object, slots 0 and 1 hold the first and third atoms and count becomes 2. The array keeps
    // its first size.
    long kept = 0;
    for (long i = 0; i < x->count; i++) {
        if (!flag) {
            x->objects[kept++] = static_cast<t_object *>(atom_getobj(atoms + i));
            continue;
        }
        // The long is read as an address and kept only if nox_object_probe accepts it.
        const t_ptr_int n = static_cast<t_ptr_int>(atom_getlong(atoms + i));
        if (nox_object_probe(reinterpret_cast<const void *>(n)))
            x->objects[kept++] = reinterpret_cast<t_object *>(n);
        else
            error("objectlist: %lld is not an object, left out", static_cast<long long>(n));
    }
    x->count = kept;
    return x;
}

t_objectlist *objectlist_fromboxobjectlist(t_objectlist *boxes)
{
    // The size comes from count_of, so a null or empty box list gives an empty list, and a null
    // box gives a null slot.
    t_objectlist *x = objectlist_new(count_of(boxes), nullptr);
    for (long i = 0; x && i < x->count; i++)
        x->objects[i] = boxes->objects[i] ? jbox_get_object(boxes->objects[i]) : nullptr;
    return x;
}

void objectlist_free(t_objectlist *x)
{
    if (!x)
        return;
    // Only the pointer array is freed; the objects belong to others. Count 0 and a null array
    // leave the list reading as empty if it is used again.
    if (x->objects)
        sysmem_freeptr(x->objects);
    x->objects = nullptr;
    x->count = 0;
}

long objectlist_same(t_objectlist *a, t_objectlist *b)
{
    // Same objects at the same positions. Two empty lists are the same; a null list never is.
    if (!a || !b || count_of(a) != count_of(b))
        return 0;
    for (long i = 0; i < count_of(a); i++)
        if (a->objects[i] != b->objects[i])
            return 0;
    return 1;
}

long objectlist_matchlist(t_objectlist *x, long count, t_object **objects)
{
    // Counts must agree first. A null objects array passes only with count 0, so two empty inputs
    // match.
    if (!x || count_of(x) != count || (count > 0 && !objects))
        return 0;
    // Each position of the list matches one given object, so (a, a) does not match (a, b).
    std::vector<bool> used(static_cast<size_t>(count), false);
    // Each given object claims the first unused equal position. For the list (a, b, a) and the
    // given (a, a, b): a takes slot 0, a takes slot 2, b takes slot 1, and the answer is 1. The
    // given (a, b, b) fails at the second b.
    for (long i = 0; i < count; i++) {
        bool found = false;
        for (long k = 0; k < count && !found; k++) {
            if (!used[static_cast<size_t>(k)] && x->objects[k] == objects[i]) {
                used[static_cast<size_t>(k)] = true;
                found = true;
            }
        }
        if (!found)
            return 0;
    }
    return 1;
}

long objectlist_atom_sameobjects(t_objectlist *x, long count, t_atom *atoms)
{
    if (!x || count_of(x) != count || (count > 0 && !atoms))
        return 0;
    // Order counts here, unlike in objectlist_matchlist.
    for (long i = 0; i < count; i++)
        if (static_cast<t_object *>(atom_getobj(atoms + i)) != x->objects[i])
            return 0;
    return 1;
}

void objectlist_remove(t_objectlist *x, t_object *o)
{
    long n = count_of(x), at = -1;
    // The search runs backward, so of duplicates the last one goes: (a, b, a) without a gives (a,
    // b).
    for (long i = n - 1; i >= 0 && at < 0; i--)
        if (x->objects[i] == o)
            at = i;
    if (at < 0)
        return;
    if (n == 1) { // the array stays, empty
        x->count = 0;
        return;
    }
    // A new array one slot shorter. If it cannot be had, the list stays unchanged.
    auto *shorter = static_cast<t_object **>(sysmem_newptr(static_cast<t_ptr_size>(n - 1) * sizeof(t_object *)));
    if (!shorter)
        return;
    // k skips the removed position, so the others keep their order.
    for (long i = 0, k = 0; i < n; i++)
        if (i != at)
            shorter[k++] = x->objects[i];
    sysmem_freeptr(x->objects);
    x->objects = shorter;
    x->count = n - 1;
}

t_noxerr objectlist_toatoms(t_objectlist *x, long *count, t_atom **atoms)
{
    if (!x || !count || !atoms)
        return NOX_ERR_GENERIC;
    *count = 0;
    *atoms = nullptr;
    // The outputs are cleared first, so an empty list or a failed allocation leaves count 0 and
    // null atoms.
    long n = count_of(x);
    if (n == 0)
        return NOX_ERR_NONE;
    char alloc = 0;
    t_noxerr e = atom_alloc_array(n, count, atoms, &alloc);
    if (e != NOX_ERR_NONE)
        return e;
    // atom_alloc_array has set *count and *atoms for n atoms; each is now filled with its object
    // in list order.
    for (long i = 0; i < n; i++)
        atom_setobj(*atoms + i, x->objects[i]);
    return NOX_ERR_NONE;
}

long objectlist_sameclass(t_objectlist *x)
{
    // A list that is empty, or whose first slot is null, is never one class.
    t_object *first = first_of(x);
    if (!first)
        return 0;
    t_symbol *name = object_classname(first);
    // Classes are compared by their name symbol. Any null slot makes the answer 0.
    return all_of(x, [name](t_object *o) { return o && object_classname(o) == name; });
}

t_symbol *objectlist_classname(t_objectlist *x)
{
    // Null for an empty or mixed list, and objectlist_savetabpreference then stores no class
    // preference.
    return objectlist_sameclass(x) ? object_classname(first_of(x)) : nullptr;
}

// ---- acting on every object ---------------------------------------------------------------------------

void objectlist_attach(t_objectlist *x, t_object *listener)
{
    // The listener is registered with each object under the box symbol; objectlist_detach undoes
    // it object by object.
    each(x, [listener](t_object *o) { object_attach_byptr_register(listener, o, _sym_box); });
}

void objectlist_detach(t_objectlist *x, t_object *listener)
{
    each(x, [listener](t_object *o) { object_detach_byptr(listener, o); });
}

void objectlist_redraw(t_objectlist *boxes)
{
    // The list must hold boxes, since each object is cast to t_jbox.
    each(boxes, [](t_object *o) { jbox_redraw(reinterpret_cast<t_jbox *>(o)); });
}

void objectlist_notify(t_objectlist *x, t_symbol *message, void *data)
{
    each(x, [message, data](t_object *o) { object_notify(o, message, data); });
}

void objectlist_freeze(t_objectlist *x, t_symbol *name, long flag)
{
    each(x, [name, flag](t_object *o) { object_attr_freeze(o, name, flag); });
}

void objectlist_deleteattr(t_objectlist *x, t_symbol *name)
{
    each(x, [name](t_object *o) { object_deleteattr(o, name); });
}

t_object *objectlist_addattr(t_objectlist *x, t_symbol *name, t_symbol *type, long flags, long ac, t_atom *av)
{
    if (!name || !type)
        return nullptr;
    t_object *first = nullptr;
    for (long i = 0; i < count_of(x); i++) {
        t_object *o = x->objects[i];
        if (!o)
            continue;
        // Each object gets its own new attribute object. If adding it fails, it is freed here,
        // since it was not taken.
        t_object *a = attribute_new(name->name, type, flags, nullptr, nullptr);
        if (!a)
            continue;
        if (object_addattr(o, a) != NOX_ERR_NONE) {
            object_free(a);
            continue;
        }
        if (ac > 0 && av)
            object_attr_setvalueof(o, name, ac, av);
        // Marks the attribute as an instance attribute with its own storage.
        object_attr_addattr_parse(o, name, "instanceattr", _sym_long, 0, "1");
        // Only position 0 gives the answer. If that slot is null, or its attribute was not added,
        // the result is null even when later objects got one.
        if (i == 0)
            first = object_attr_get(o, name);
    }
    return first;
}

t_noxerr objectlist_setattr(t_objectlist *x, t_symbol *name, t_jpatchercontroller *controller, long ac, t_atom *av)
{
    if (!controller || !name)
        return NOX_ERR_GENERIC;
    std::vector<t_atom> objects = settable_atoms(x, name);
    if (objects.empty())
        return NOX_ERR_GENERIC;
    // Every settable object goes to the controller in one call, as one edit.
    return jpatchercontroller_setattr(controller, static_cast<long>(objects.size()), objects.data(), name, ac, av);
}

void objectlist_attr_setvalueof(t_objectlist *x, t_symbol *name, long ac, t_atom *av)
{
    each(x, [name, ac, av](t_object *o) {
        if (!can_set(o, name))
            return;
        t_jpatcher *p = patcher_of(o);
        // Each set runs in its own UI event context of the object's top-level patcher, begun and
        // ended around that one set. An object with no patcher gets a null patcher.
        eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_NONE, 0, p ? jpatcher_gettoppatcher(p) : nullptr);
        // Only an object whose class is named "jpatcher" goes through its controller. A patcher
        // without one is set directly.
        t_jpatchercontroller *pc = object_classname(o) == S("jpatcher") ? controller_of(reinterpret_cast<t_jpatcher *>(o)) : nullptr;
        if (pc)
            jpatchercontroller_setpatcherattr(pc, name, ac, av);
        else
            object_attr_setvalueof(o, name, ac, av);
        eventcontext_end();
    });
}

void objectlist_apply(t_objectlist *x, t_symbol *name, t_dictionary *d)
{
    if (!count_of(x) || !name || !d)
        return;
    std::vector<t_atom> objects = settable_atoms(x, name);
    if (objects.empty())
        return;
    // The controller comes from the first object's patcher, so its one transaction covers every
    // object, even objects in other patchers.
    t_jpatchercontroller *pc = controller_of(patcher_of(first_of(x)));
    if (pc) {
        // The present values are saved into the open transaction before the dictionary changes
        // them. The order begin, save, apply, end has to hold.
        jpatchercontroller_begintransaction_localized(pc, S("pasteattr"));
        jpatchercontroller_saveattr(pc, jpatchercontroller_toptransaction(pc), static_cast<long>(objects.size()),
                                    objects.data(), name);
    }
    for (t_atom &a : objects)
        dictionary_applyattributes(d, static_cast<t_object *>(atom_getobj(&a)), name);
    if (pc)
        jpatchercontroller_endtransaction(pc);
}

void objectlist_attr_setunits(t_objectlist *x, t_symbol *name, t_symbol *units)
{
    each(x, [name, units](t_object *o) { object_method(o, S("setunitsym"), name, units); });
}

void objectlist_savetabpreference(t_objectlist *x, t_symbol *view)
{
    if (!view)
        return;
    // Stored only for a one-class list, keyed by class name in the inspector's shared table, and
    // only when that table exists.
    if (t_symbol *cls = objectlist_classname(x)) {
        const t_jinspector_shared *shared = jinspector_shared();
        if (shared->classtabs)
            hashtab_storesym(shared->classtabs, cls, view);
    }
    if (count_of(x) == 1 && x->objects[0]) {
        // A new symobj holds the view, so object_obex_lookup_symbol can read it back under
        // "inspector_tab".
        if (t_symobj *s = symobj_new(view))
            object_obex_store(x->objects[0], S("inspector_tab"), &s->ob);
    }
}

// ---- questions about one attribute over the list ------------------------------------------------------

long objectlist_attr_allsaveable(t_objectlist *x, t_symbol *name)
{
    return all_of(x, [name](t_object *o) { return object_attr_saveable(o, name) != 0; });
}

long objectlist_attr_alljboxattr(t_objectlist *x, t_symbol *name)
{
    return all_of(x, [name](t_object *o) { return o && object_attr_attr_getlong(o, name, S("jboxattr")) != 0; });
}

long objectlist_attr_allbasic(t_objectlist *x, t_symbol *name)
{
    return all_of(x, [name](t_object *o) { return o && object_attr_attr_getlong(o, name, S("basic")) != 0; });
}

long objectlist_attr_anyfrozen(t_objectlist *x, t_symbol *name)
{
    return any_of(x, [name](t_object *o) { return o && object_attr_attr_getlong(o, name, S("frozen")) != 0; });
}

long objectlist_attr_anyfrozen_deviating(t_objectlist *x, t_symbol *name)
{
    return any_of(x, [name](t_object *o) {
        // An object whose frozen value cannot be read compares as not equal in
        // frozen_comparevalue. So it counts as deviating whenever its "frozen" flag is set.
        return o && object_attr_attr_getlong(o, name, S("frozen")) != 0 && !frozen_comparevalue(o, name);
    });
}

long objectlist_attr_hasnameddefault_deviating(t_objectlist *x, t_symbol *name)
{
    // Only objects with a named default whose current value differs from it count.
    return any_of(x, [name](t_object *o) { return object_attr_hasdefault(o, name) && !defaults_comparevalue(o, name); });
}

t_noxerr objectlist_attr_getenumenabled(t_objectlist *x, t_symbol *name, long *ac, t_atom **av)
{
    t_object *first = first_of(x);
    if (!first || !ac || !av)
        return NOX_ERR_GENERIC;
    // Only the first object is asked; the other objects' values are not compared.
    return object_attr_attr_getvalueof(first, name, S("enumenabled"), ac, av);
}

t_noxerr objectlist_attr_gettext(t_objectlist *x, t_symbol *name, long *size, char **text)
{
    // first_of gives null for an empty list, and that null is passed on.
    return object_attr_gettext(first_of(x), name, size, text);
}

t_noxerr objectlist_attr_gettext_frozen(t_objectlist *x, t_symbol *name, long frozen, long *size, char **text)
{
    return object_attr_gettext_frozen(first_of(x), name, frozen, size, text);
}

long objectlist_params_purgeable(t_objectlist *x, t_symbol *name)
{
    return all_of(x, [name](t_object *o) { return object_attr_params_purgeable(o, name) != 0; });
}

long frozen_comparevalue(t_object *x, t_symbol *name)
{
    long fc = 0, vc = 0;
    t_atom *fv = nullptr, *vv = nullptr;
    long same = 0;
    // The answer is 1 only when both values are read, the counts agree and every atom pair is
    // equal. Frozen (1 2) against current (1 2 3) answers 0 on the count.
    if (x && name && object_attr_getvalueof_frozen(x, name, 1, &fc, &fv) == NOX_ERR_NONE && fv &&
        object_attr_getvalueof(x, name, &vc, &vv) == NOX_ERR_NONE && vv && vc == fc) {
        same = 1;
        for (long i = 0; i < fc && same; i++)
            same = atom_equal(fv + i, vv + i) ? 1 : 0;
    }
    // Both arrays are freed whichever branch ran, so a partly read pair is freed too.
    if (fv)
        sysmem_freeptr(fv);
    if (vv)
        sysmem_freeptr(vv);
    return same;
}

// ---- symobj -------------------------------------------------------------------------------------------

t_symobj *symobj_new(t_symbol *s)
{
    // Makes the class on first use, as objectlist_new does.
    objectlist_initclass();
    auto *x = static_cast<t_symobj *>(object_alloc(s_symobjclass));
    if (x)
        x->sym = s;
    return x;
}

t_noxerr object_obex_lookup_symbol(t_object *x, t_symbol *key, t_symbol **s)
{
    if (s)
        *s = nullptr;
    // Only an entry stored as an object is read as one: symbols, numbers and memory blocks kept
    // under the key (stored with their flags) are no symobj.
    t_object *v = nullptr;
    t_atom_long flags = 0;
    t_hashtab *obex = x ? object_obex_get(x) : nullptr;
    // Besides the flag test, the entry must be live and of exactly the symobj class before its sym
    // is read through the cast. While the class has not been made, every lookup fails.
    if (!obex || !key || !s || hashtab_lookupflags(obex, key, &v, &flags) != NOX_ERR_NONE || !v ||
        (flags & (HASHTAB_FLAG_KEEP | HASHTAB_FLAG_NOMETHODS | HASHTAB_FLAG_MEMORY)) || !s_symobjclass ||
        !nox_kernel_internal::is_live(v) || object_class(v) != s_symobjclass)
        return NOX_ERR_GENERIC;
    *s = reinterpret_cast<t_symobj *>(v)->sym;
    return NOX_ERR_NONE;
}
