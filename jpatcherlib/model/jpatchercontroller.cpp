// The patcher controller: the class "jpatchercontroller", its open transactions and how they fold
// into each other or into the undo manager, the begin and end notifications to the views, undo and
// redo with the patcher's dirty state, the history on the clipboard, callers' settings and monikers.
// The edit operations live beside it (jpatcher_dependency_edits.cpp and the edit families).
#include "jpatcherlib/model/jpatchercontroller.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_internal.h"

using namespace nox_model::controller;

#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f))

namespace {

t_noxclass *s_class = nullptr;

// The name of a transaction given by a key of the localization table "transactions". There is
// no such table yet: the key itself names the transaction.
std::string localized_transaction(t_symbol *key) { return key && key->name ? key->name : ""; }

// The label of a menu command (or of a menu, for a null command) in the shell's command model.
// There is no command model yet: every label is the empty text.
std::string command_label(t_symbol *menu, t_symbol *command)
{
    (void)menu;
    (void)command;
    return "";
}

bool registered(t_symbol *classname)
{
    t_object *c = nullptr;
    t_hashtab *nobox = class_namespace_fromsym(_sym_nobox);
    return nobox && hashtab_lookup(nobox, classname, &c) == NOX_ERR_NONE && c;
}

long open_count(t_jpatchercontroller *x)
{
    return x && x->c_transactions ? static_cast<long>(linklist_getsize(x->c_transactions)) : 0;
}

// The code messages ("begintransaction" and the others) answer through object_method.
void *as_result(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
void *m_begintransaction(t_jpatchercontroller *x, const char *name)
{
    return as_result(jpatchercontroller_begintransaction(x, name));
}
void *m_endtransaction(t_jpatchercontroller *x) { return as_result(jpatchercontroller_endtransaction(x)); }
void *m_canceltransaction(t_jpatchercontroller *x) { return as_result(jpatchercontroller_canceltransaction(x)); }
void *m_canundo(t_jpatchercontroller *x) { return as_result(jpatchercontroller_canundo(x)); }
void *m_canredo(t_jpatchercontroller *x) { return as_result(jpatchercontroller_canredo(x)); }
void *m_topundoname(t_jpatchercontroller *x) { return const_cast<char *>(jpatchercontroller_topundoname(x)); }
void *m_topredoname(t_jpatchercontroller *x) { return const_cast<char *>(jpatchercontroller_topredoname(x)); }
void *m_topserialnumber(t_jpatchercontroller *x) { return as_result(jpatchercontroller_topserialnumber(x)); }
void *m_undo(t_jpatchercontroller *x) { return as_result(jpatchercontroller_undo(x)); }
void *m_redo(t_jpatchercontroller *x) { return as_result(jpatchercontroller_redo(x)); }
void *m_copyjundo(t_jpatchercontroller *x) { jpatchercontroller_copyjundo(x); return nullptr; }

} // namespace

void jpatchercontroller_initclass(void)
{
    if (s_class)
        return;
    jundo_initclass(); // the manager a controller makes must exist whatever the start-up order
    t_noxclass *c = class_new("jpatchercontroller", M(jpatchercontroller_new), M(jpatchercontroller_free),
                              sizeof(t_jpatchercontroller), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_jpatchercontroller, c_obex));
    const char P = atomtype_private, G = atomtype_gimme;
    class_addmethod(c, M(m_begintransaction), "begintransaction", P, 0);
    class_addmethod(c, M(m_endtransaction), "endtransaction", P, 0);
    class_addmethod(c, M(m_canceltransaction), "canceltransaction", P, 0);
    class_addmethod(c, M(m_canundo), "canundo", P, 0);
    class_addmethod(c, M(m_canredo), "canredo", P, 0);
    class_addmethod(c, M(m_topundoname), "topundoname", P, 0);
    class_addmethod(c, M(m_topredoname), "topredoname", P, 0);
    class_addmethod(c, M(m_topserialnumber), "topserialnumber", P, 0);
    class_addmethod(c, M(m_undo), "undo", P, 0);
    class_addmethod(c, M(m_redo), "redo", P, 0);
    class_addmethod(c, M(m_copyjundo), "copyjundo", P, 0);
    class_addmethod(c, M(m_adddependency), "adddependency", G, 0);
    class_addmethod(c, M(m_setdependency), "setdependency", G, 0);
    class_addmethod(c, M(m_removedependency), "removedependency", G, 0);
    class_addmethod(c, M(m_restoredependencies), "restoredependencies", G, 0);
    register_edit_messages(c);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_jpatchercontroller *jpatchercontroller_new(t_symbol *, long argc, t_atom *argv)
{
    auto *patcher = argc > 0 && argv && atom_gettype(argv) == atomtype_obj
                        ? static_cast<t_object *>(atom_getobj(argv))
                        : nullptr;
    if (!s_class || !patcher || object_classname(patcher) != gensym("jpatcher")) {
        error("jpatchercontroller: needs a patcher");
        return nullptr;
    }
    auto *x = static_cast<t_jpatchercontroller *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->c_patcher = reinterpret_cast<t_jpatcher *>(patcher);
    x->c_transactions = linklist_new(); // owning: open transactions go with the controller
    x->c_undo = jundo_new(&x->c_ob);
    if (!x->c_transactions || !x->c_undo) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void jpatchercontroller_free(t_jpatchercontroller *x)
{
    if (x->c_undo)
        object_free(x->c_undo);
    if (x->c_transactions)
        object_free(x->c_transactions);
    if (x->c_pendingboxsave)
        object_free(x->c_pendingboxsave);
    if (x->c_pendingtextsave)
        object_free(x->c_pendingtextsave);
    x->c_undo = nullptr;
    x->c_transactions = nullptr;
    x->c_pendingboxsave = x->c_pendingtextsave = nullptr;
}

// ---- transactions -----------------------------------------------------------------------------------

t_noxerr jpatchercontroller_begintransaction(t_jpatchercontroller *x, const char *name)
{
    if (!x || !x->c_transactions)
        return NOX_ERR_GENERIC;
    bool was_open = open_count(x) > 0;
    t_jundo_commandgroup *g = jundo_commandgroup_new(name);
    if (!g)
        return NOX_ERR_GENERIC;
    jpatchercontroller_pushtransaction(x, g);
    if (!was_open)
        jpatcher_notifybegintransaction(x->c_patcher, x->c_view);
    return NOX_ERR_NONE;
}

t_noxerr jpatchercontroller_begintransaction_localized(t_jpatchercontroller *x, t_symbol *key)
{
    return jpatchercontroller_begintransaction(x, localized_transaction(key).c_str());
}

t_noxerr jpatchercontroller_begintransaction_command(t_jpatchercontroller *x, t_symbol *command)
{
    return jpatchercontroller_begintransaction(x, command_label(nullptr, command).c_str());
}

t_noxerr jpatchercontroller_begintransaction_submenu_command(t_jpatchercontroller *x, t_symbol *menu,
                                                             t_symbol *command)
{
    // "<menu label> <command label>", each part left out when it has no label.
    char name[2048];
    std::string m = command_label(menu, nullptr), c = command_label(menu, command);
    std::snprintf(name, sizeof(name), "%s%s%s", m.c_str(), !m.empty() && !c.empty() ? " " : "", c.c_str());
    return jpatchercontroller_begintransaction(x, name);
}

t_noxerr jpatchercontroller_endtransaction(t_jpatchercontroller *x)
{
    t_jundo_commandgroup *g = jpatchercontroller_poptransaction(x);
    if (!g)
        return NOX_ERR_GENERIC;
    bool outermost = open_count(x) == 0;
    if (jundo_commandgroup_getsize(g) == 0) {
        // Nothing recorded: nothing to undo and nothing changed. The views were told that an
        // outermost transaction began, so they are told it ended, else their Undo state stays stale.
        object_free(g);
        if (outermost)
            jpatcher_notifyendtransaction(x->c_patcher, x->c_view);
        return NOX_ERR_NONE;
    }
    if (!outermost) {
        // A nested transaction folds into its parent as one item, replayed before the parent's
        // earlier records.
        t_jundo_commandgroup *parent = jpatchercontroller_toptransaction(x);
        t_noxerr err = jundo_commandgroup_push(parent, &g->g_ob);
        if (err != NOX_ERR_NONE)
            object_free(g);
        return err;
    }
    t_noxerr err = jundo_pushcommand(x->c_undo, jundo_getcurrentcontext(x->c_undo), &g->g_ob);
    if (err != NOX_ERR_NONE)
        object_free(g);
    jpatcher_updatedirty(x->c_patcher);
    jpatcher_notifyendtransaction(x->c_patcher, x->c_view);
    return err;
}

t_noxerr jpatchercontroller_canceltransaction(t_jpatchercontroller *x)
{
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    if (!g)
        return NOX_ERR_GENERIC;
    // The replayed records run as operations nested in `g`: what they record folds into `g` and
    // is dropped with it (the group's walk does not replay what is added during it).
    jundo_commandgroup_execute(g, &x->c_ob);
    linklist_chuckobject(x->c_transactions, g);
    object_free(g);
    // An outermost transaction that is cancelled ends for the views as well.
    if (open_count(x) == 0)
        jpatcher_notifyendtransaction(x->c_patcher, x->c_view);
    return NOX_ERR_NONE;
}

t_jundo_commandgroup *jpatchercontroller_toptransaction(t_jpatchercontroller *x)
{
    if (open_count(x) == 0)
        return nullptr;
    return static_cast<t_jundo_commandgroup *>(linklist_getindex(x->c_transactions, 0));
}

long jpatchercontroller_toptransactioncount(t_jpatchercontroller *x)
{
    return jundo_commandgroup_getsize(jpatchercontroller_toptransaction(x));
}

void jpatchercontroller_pushtransaction(t_jpatchercontroller *x, t_jundo_commandgroup *group)
{
    if (x && x->c_transactions && group)
        linklist_insertindex(x->c_transactions, group, 0);
}

t_jundo_commandgroup *jpatchercontroller_poptransaction(t_jpatchercontroller *x)
{
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    if (g)
        linklist_chuckindex(x->c_transactions, 0);
    return g;
}

t_noxerr jpatchercontroller_record(t_jpatchercontroller *x, const char *name, t_symbol *message, long argc,
                                   t_atom *argv)
{
    return nox_model::controller::record_into(jpatchercontroller_toptransaction(x), name, message, argc, argv);
}

// ---- undo and history -------------------------------------------------------------------------------

t_noxerr jpatchercontroller_undo(t_jpatchercontroller *x)
{
    if (!x || !x->c_undo)
        return NOX_ERR_GENERIC;
    // An open transaction (a gesture under way) would swallow the replay's records and leave an
    // empty group to redo: history moves only between operations.
    if (open_count(x) > 0)
        return NOX_ERR_GENERIC;
    t_noxerr err = jundo_undo(x->c_undo);
    if (err == NOX_ERR_NONE)
        jpatcher_updatedirty(x->c_patcher);
    return err;
}

t_noxerr jpatchercontroller_redo(t_jpatchercontroller *x)
{
    if (!x || !x->c_undo || open_count(x) > 0)
        return NOX_ERR_GENERIC;
    t_noxerr err = jundo_redo(x->c_undo);
    if (err == NOX_ERR_NONE)
        jpatcher_updatedirty(x->c_patcher);
    return err;
}

long jpatchercontroller_canundo(t_jpatchercontroller *x) { return x ? jundo_canundo(x->c_undo) : 0; }

long jpatchercontroller_canredo(t_jpatchercontroller *x) { return x ? jundo_canredo(x->c_undo) : 0; }

const char *jpatchercontroller_topundoname(t_jpatchercontroller *x)
{
    return x ? jundo_topname(x->c_undo, JUNDO_UNDOSTACK) : nullptr;
}

const char *jpatchercontroller_topredoname(t_jpatchercontroller *x)
{
    return x ? jundo_topname(x->c_undo, JUNDO_REDOSTACK) : nullptr;
}

t_atom_long jpatchercontroller_topserialnumber(t_jpatchercontroller *x)
{
    return x ? jundo_topserialnumber(x->c_undo, JUNDO_UNDOSTACK) : 0;
}

void jpatchercontroller_copyjundo(t_jpatchercontroller *x)
{
    static t_symbol *ps_clipboard = gensym("clipboard");
    if (!x || !x->c_undo || !registered(ps_clipboard))
        return;
    t_dictionary *d = dictionary_new();
    if (!d)
        return;
    jundo_appendtodictionary(x->c_undo, d);
    t_object *clip = static_cast<t_object *>(object_new(_sym_nobox, ps_clipboard));
    if (clip) {
        object_method(clip, gensym("fromdictionary"), d);
        object_free(clip);
    }
    object_free(d);
}

// ---- settings -----------------------------------------------------------------------------------------

void jpatchercontroller_setpatcherview(t_jpatchercontroller *x, t_object *view)
{
    if (x)
        x->c_view = view;
}

void jpatchercontroller_setautoeditnextbox(t_jpatchercontroller *x)
{
    if (x)
        x->c_autoeditnextbox = 1;
}

void jpatchercontroller_setkeepnewobjects(t_jpatchercontroller *x, long value)
{
    if (x)
        x->c_keepnewobjects = value;
}

void jpatchercontroller_setprotoname(t_jpatchercontroller *x, t_symbol *name)
{
    if (x)
        x->c_protoname = name;
}

void jpatchercontroller_setposition(t_jpatchercontroller *x, double px, double py)
{
    if (!x)
        return;
    x->c_position[0] = px;
    x->c_position[1] = py;
}

long jpatchercontroller_disableoffset(t_jpatchercontroller *x, long value)
{
    if (!x)
        return 0;
    long was = x->c_offsetdisabled;
    x->c_offsetdisabled = value;
    return was;
}

// ---- monikers -----------------------------------------------------------------------------------------

t_dictionary *jpatchercontroller_monikerforobject(t_jpatchercontroller *x, t_object *o)
{
    return x ? jpatcher_monikerforobject(x->c_patcher, o) : nullptr;
}

t_object *jpatchercontroller_objectformoniker(t_jpatchercontroller *x, t_object *thing)
{
    return x ? jpatcher_objectformoniker(x->c_patcher, thing) : nullptr;
}

t_object *jpatchercontroller_boxfromatom(t_jpatchercontroller *x, t_atom *a)
{
    return x ? jpatcher_boxfromatom(x->c_patcher, a) : nullptr;
}
