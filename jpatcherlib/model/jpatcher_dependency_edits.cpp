// Undoable changes of a patcher's dependency list. Unlike the box edits, each operation changes the
// list first and opens its transaction afterwards, only to record the inverse: a change the
// patcher refuses records nothing.
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_internal.h"

namespace {

// S interns a C string through gensym, so equal texts give the same symbol pointer.
t_symbol *S(const char *s) { return gensym(s); }

// A file name atom: a symbol other than the empty one.
t_symbol *name_arg(const t_atom *a)
{
    if (atom_gettype(a) != atomtype_sym)
        return nullptr;
    t_symbol *s = atom_getsym(a);
    // Returns null for any atom that is not a symbol, and for a null symbol, a null name or an
    // empty name; every caller treats null as a rejected argument.
    return s && s->name && *s->name ? s : nullptr;
}

// A four-character file type atom: a number.
bool type_arg(t_jpatchercontroller *x, const t_atom *a, uint32_t *type, const char *message)
{
    // Floats are accepted as well as longs, and both are read through atom_getlong. The error
    // names the message so that the posted text says which message failed.
    if (atom_gettype(a) != atomtype_long && atom_gettype(a) != atomtype_float) {
        object_error(&x->c_ob, "%s: the file type must be a number", message);
        return false;
    }
    *type = static_cast<uint32_t>(atom_getlong(a));
    return true;
}

// One record of (name, type) pairs in the innermost transaction.
t_noxerr record_pairs(t_jpatchercontroller *x, const char *name, t_symbol *message,
                      std::initializer_list<std::pair<t_symbol *, uint32_t>> pairs)
{
    // Each pair takes two atoms, a symbol and then a long, so callers pass at most two pairs. For
    // example, {{b, tb}, {a, ta}} fills av as b, tb, a, ta with ac at 4.
    t_atom av[4];
    long ac = 0;
    for (const auto &[n, t] : pairs) {
        atom_setsym(av + ac++, n);
        atom_setlong(av + ac++, static_cast<t_atom_long>(t));
    }
    // The name is the label of the record, and message is the selector that reverses the change
    // when it is replayed with these atoms.
    return jpatchercontroller_record(x, name, message, ac, av);
}

} // namespace

namespace nox_model::controller {

// A lone name is accepted: "adddependency foo" adds foo with type 0.
t_noxerr m_adddependency(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    t_symbol *name = name_arg(argv);
    if (!name)
        return NOX_ERR_GENERIC;
    uint32_t type = 0;
    if (argc >= 2 && !type_arg(x, argv + 1, &type, "adddependency"))
        return NOX_ERR_GENERIC;
    if (jpatcher_adddependency(x->c_patcher, name, type) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC; // already listed
    // The inverse is removedependency with the same name and type. When the type is 0, the probe
    // in the removal matches an entry of any type.
    jpatchercontroller_begintransaction_localized(x, S("adddependency"));
    record_pairs(x, str_tr("Add Dependency"), S("removedependency"), {{name, type}});
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

// Unlike adding, removal needs both the name and the type.
t_noxerr m_removedependency(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 2 || !argv)
        return NOX_ERR_GENERIC;
    t_symbol *name = name_arg(argv);
    uint32_t type = 0;
    if (!name || !type_arg(x, argv + 1, &type, "removedependency"))
        return NOX_ERR_GENERIC;
    long index = jpatcher_getdependencyindex(x->c_patcher, name, type);
    if (index < 0)
        return NOX_ERR_GENERIC;
    // Recorded as stored: a probe of type 0 matches an entry of any type.
    t_symbol *stored = nullptr;
    uint32_t storedtype = 0;
    if (jpatcher_getdependencyat(x->c_patcher, index, &stored, &storedtype) != NOX_ERR_NONE ||
        jpatcher_removedependency(x->c_patcher, stored, storedtype) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    // Undo re-adds the exact stored pair, not the probe that found it.
    jpatchercontroller_begintransaction_localized(x, S("removedependency"));
    record_pairs(x, str_tr("Add Dependency"), S("adddependency"), {{stored, storedtype}});
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

// The four arguments are the old name, the old type, the new name and the new type, and both names
// must be non-empty.
t_noxerr m_setdependency(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 4 || !argv)
        return NOX_ERR_GENERIC;
    t_symbol *oldname = name_arg(argv), *newname = name_arg(argv + 2);
    uint32_t oldtype = 0, newtype = 0;
    if (!oldname || !newname || !type_arg(x, argv + 1, &oldtype, "setdependency") ||
        !type_arg(x, argv + 3, &newtype, "setdependency"))
        return NOX_ERR_GENERIC;
    long index = jpatcher_getdependencyindex(x->c_patcher, oldname, oldtype);
    if (index < 0)
        return NOX_ERR_GENERIC;
    if (jpatcher_setdependencyat(x->c_patcher, index, newname, newtype) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(x, S("setdependency"));
    // The pairs are swapped so that replaying setdependency finds the new entry and sets it back.
    // For example, renaming (a, ta) to (b, tb) records "setdependency b tb a ta".
    record_pairs(x, str_tr("Set Dependency"), S("setdependency"), {{newname, newtype}, {oldname, oldtype}});
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr m_restoredependencies(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // The one argument must be an object atom whose class is "dictionary"; anything else fails
    // before any transaction opens.
    if (!x || argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !atom_getobj(argv) ||
        object_classname(atom_getobj(argv)) != gensym("dictionary"))
        return NOX_ERR_GENERIC;
    // The current list is saved as this transaction's inverse before the list changes, so undo
    // brings back the list being replaced. If the save fails, the list is left as it was.
    jpatchercontroller_begintransaction_localized(x, S("restoredependencies"));
    t_noxerr err = jpatchercontroller_savedependencies(x, jpatchercontroller_toptransaction(x));
    jpatchercontroller_endtransaction(x);
    if (err != NOX_ERR_NONE)
        return err;
    // The dictionary holds the whole list: it replaces the entries there are, in its order.
    jpatcher_cleardependencies(x->c_patcher);
    jpatcher_restoredependencies(x->c_patcher, static_cast<t_dictionary *>(atom_getobj(argv)));
    return NOX_ERR_NONE;
}

} // namespace nox_model::controller

using namespace nox_model::controller;

// The value is packed as a two-atom message so that it goes through the same checks and the same
// undo record as the message form.
t_noxerr jpatchercontroller_adddependency(t_jpatchercontroller *x, t_symbol *name, long type)
{
    if (!name)
        return NOX_ERR_GENERIC;
    t_atom av[2];
    atom_setsym(av, name);
    atom_setlong(av + 1, type);
    return m_adddependency(x, S("adddependency"), 2, av);
}

// The entry stored at index is read first, so the removal probes with the exact pair. An index
// with no entry fails without opening a transaction.
t_noxerr jpatchercontroller_removedependencyat(t_jpatchercontroller *x, long index)
{
    t_symbol *name = nullptr;
    uint32_t type = 0;
    if (!x || jpatcher_getdependencyat(x->c_patcher, index, &name, &type) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    t_atom av[2];
    atom_setsym(av, name);
    atom_setlong(av + 1, static_cast<t_atom_long>(type));
    return m_removedependency(x, S("removedependency"), 2, av);
}

// The old name and type come from the stored entry, so the recorded inverse restores exactly what
// was there.
t_noxerr jpatchercontroller_setdependencyat(t_jpatchercontroller *x, long index, t_symbol *name, long type)
{
    t_symbol *oldname = nullptr;
    uint32_t oldtype = 0;
    if (!x || !name || jpatcher_getdependencyat(x->c_patcher, index, &oldname, &oldtype) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    t_atom av[4];
    atom_setsym(av, oldname);
    atom_setlong(av + 1, static_cast<t_atom_long>(oldtype));
    atom_setsym(av + 2, name);
    atom_setlong(av + 3, type);
    return m_setdependency(x, S("setdependency"), 4, av);
}

// The inverse pushed here is one restoredependencies command that holds a dictionary snapshot of
// the whole list. The command is used both by restore and by clear.
t_noxerr jpatchercontroller_savedependencies(t_jpatchercontroller *x, t_jundo_commandgroup *group)
{
    if (!x || !group)
        return NOX_ERR_GENERIC;
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_GENERIC;
    jpatcher_savedependencies(x->c_patcher, d); // nothing for an empty list or a patcher in a project
    t_atom a;
    atom_setobj(&a, d);
    t_jundo_command *c = jundo_command_new(str_tr("Restore Dependencies"), S("restoredependencies"), 1, &a);
    // If the command cannot be made, the snapshot is freed here; once the command exists, freeing
    // the command on a failed push is the only cleanup done.
    if (!c) {
        object_free(d);
        return NOX_ERR_GENERIC;
    }
    t_noxerr err = jundo_commandgroup_push(group, &c->c_ob);
    if (err != NOX_ERR_NONE)
        object_free(c);
    return err;
}

// The snapshot and the clear share one transaction, and the list is cleared only when the snapshot
// was saved, so undo can always rebuild it.
t_noxerr jpatchercontroller_cleardependencies(t_jpatchercontroller *x)
{
    if (!x)
        return NOX_ERR_GENERIC;
    jpatchercontroller_begintransaction_localized(x, S("cleardependencies"));
    t_noxerr err = jpatchercontroller_savedependencies(x, jpatchercontroller_toptransaction(x));
    if (err == NOX_ERR_NONE)
        jpatcher_cleardependencies(x->c_patcher);
    jpatchercontroller_endtransaction(x);
    return err;
}
