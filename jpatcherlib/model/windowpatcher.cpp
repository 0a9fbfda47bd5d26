// The patcher of a tool window (see windowpatcher.h).
#include "jpatcherlib/model/windowpatcher.h"

#include "core/kernel/atom.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"

// Passes the dictionary as the one object atom to a new "jpatcher" in "nobox" and frees it
// straight after, before the result is checked, so it goes whether or not the patcher was made. A
// made patcher is locked, loses both scroll bars when scroll is 0, gets a unique name only when it
// has none, and has the owner attached to it.
t_object *windowpatcher_new(t_dictionary *d, t_object *owner, long scroll)
{
    if (!d)
        return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &a));
    object_free(d);
    if (!p)
        return nullptr;
    object_attr_setlong_internal(p, gensym("locked"), 1);
    if (!scroll) {
        object_attr_setlong(p, gensym("enablehscroll"), 0);
        object_attr_setlong(p, gensym("enablevscroll"), 0);
    }
    t_symbol *ns = nullptr, *name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, p) != NOX_ERR_NONE)
        object_register(_sym_nobox, symbol_unique(), p);
    if (owner)
        object_attach_byptr(owner, p);
    return p;
}
