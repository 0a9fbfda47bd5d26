// Shared inside the attribute module (not a public header).
#ifndef NOX_KERNEL_ATTR_INTERNAL_H
#define NOX_KERNEL_ATTR_INTERNAL_H

#include "core/kernel/attr.h"
#include "core/kernel/class.h"

#include <cstdint>

namespace nox_attr {

// Function pointer casts between the kernel's generic `method` and typed signatures.
template <class To, class From> inline To fn_cast(From f)
{
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

struct Syms {
    t_symbol *empty, *char_, *long_, *int32, *atom_long, *float32, *float64, *symbol, *object,
        *pointer, *atom, *filepath, *get, *set, *attributes, *attr_modified, *attr_added,
        *attr_deleted, *sticky_attr, *filter, *typedfun, *dumpout, *usercanget, *usercanset,
        *getname, *gettype, *getmethod, *object_clone, *frozen, *freezevalue, *invisible,
        *disabled, *attr_freeze, *attr_setinvisible, *attr_setdisabled, *commandtab, *enablertab,
        *atomarray, *class_attribute, *filterget, *filterset, *getsize, *nobox,
        *attr_filter_clip, *attr_filter_proc;
};
const Syms &syms();

inline bool is_live(const void *x)
{
    auto *o = static_cast<const t_object *>(x);
    return o && o->o_magic == OB_MAGIC && o->o_messlist;
}

// True when x is an instance of one of the four attribute classes.
bool is_attr(const void *x);

// The accessor a message name or a value access reaches: the getter (or its filtering form),
// or the setter (or its filtering form). Null when the attribute has none.
method accessor_of(t_object *attr, bool get);

// Reads an attribute's value (through its get accessor) for the target.
t_noxerr attr_read(t_object *attr, void *target, long *ac, t_atom **av);

// Each class's attribute table and the object's own (null when none).
struct _hashtab *object_own_attrs(t_object *x);

// The change count of what an attribute lookup can answer: it moves whenever an attribute is
// added to or taken from a class or an object, an attribute record is freed, renamed or given a
// filter or an accessor, or a value kept in an attribute record is set or resized (an attribute's
// own attributes, such as labels, keep their values inside their records); an object's values,
// wherever kept, leave it alone. A reader may keep what it read through attributes (a label, say)
// while the count stays the same.
uint64_t changecount();
void changed();

}  // namespace nox_attr

#endif
