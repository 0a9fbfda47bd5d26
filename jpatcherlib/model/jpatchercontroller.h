/* The patcher's edit controller, class "jpatchercontroller" ("nobox"): every edit of a patcher runs
 * as a named transaction of its controller, which records in its undo manager the controller
 * messages that restore the state from before the edit. Made by the patcher with the patcher as its
 * only argument and freed with it. Transactions, naming of boxes and cords in records, undo, redo,
 * the history on the clipboard, the caller's settings, and the dependency edits. Main thread only.
 * C-compatible. */
#ifndef NOX_MODEL_JPATCHERCONTROLLER_H
#define NOX_MODEL_JPATCHERCONTROLLER_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jundo.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _linklist;
struct _dictionary;
struct _jpatcher;

/* Invariants: c_undo's owner is the controller; c_transactions holds only groups, the innermost at
 * index 0, and is empty between operations unless a caller holds a gesture bracket open; the
 * pending snapshots exist only while a box's text is being typed. Owns c_undo, every open
 * transaction and both pending groups. */
typedef struct _jpatchercontroller {
    t_object c_ob;
    struct _hashtab *c_obex;
    struct _jpatcher *c_patcher;
    t_jundo *c_undo;
    struct _linklist *c_transactions;
    t_jundo_commandgroup *c_pendingboxsave;
    t_jundo_commandgroup *c_pendingtextsave;
    t_object *c_view;            /* the view edits are made for, or null */
    double c_pasteoffset[2];
    long c_offsetdisabled;
    long c_autoeditnextbox;
    long c_keepnewobjects;
    t_symbol *c_protoname;
    double c_position[2];
} t_jpatchercontroller;

void jpatchercontroller_initclass(void);
/* (ignored, 1, {patcher}): a controller for the patcher; null without a patcher object. */
t_jpatchercontroller *jpatchercontroller_new(t_symbol *s, long argc, t_atom *argv);
void jpatchercontroller_free(t_jpatchercontroller *x);

/* ---- transactions ---- */
t_noxerr jpatchercontroller_begintransaction(t_jpatchercontroller *x, const char *name);
t_noxerr jpatchercontroller_begintransaction_localized(t_jpatchercontroller *x, t_symbol *key);
t_noxerr jpatchercontroller_begintransaction_command(t_jpatchercontroller *x, t_symbol *command);
t_noxerr jpatchercontroller_begintransaction_submenu_command(t_jpatchercontroller *x, t_symbol *menu,
                                                             t_symbol *command);
/* The push result, 0 for an empty transaction, -1 when none is open. */
t_noxerr jpatchercontroller_endtransaction(t_jpatchercontroller *x);
/* Replays what the innermost transaction recorded and drops it; -1 when none is open. */
t_noxerr jpatchercontroller_canceltransaction(t_jpatchercontroller *x);
t_jundo_commandgroup *jpatchercontroller_toptransaction(t_jpatchercontroller *x);
long jpatchercontroller_toptransactioncount(t_jpatchercontroller *x);
void jpatchercontroller_pushtransaction(t_jpatchercontroller *x, t_jundo_commandgroup *group);
t_jundo_commandgroup *jpatchercontroller_poptransaction(t_jpatchercontroller *x);
/* Puts a record at the front of the innermost transaction, which takes it over (with the objects of
 * its atoms); with no open transaction the record is freed and -1 answered. */
t_noxerr jpatchercontroller_record(t_jpatchercontroller *x, const char *name, t_symbol *message, long argc,
                                   t_atom *argv);

/* ---- undo and history ---- */
t_noxerr jpatchercontroller_undo(t_jpatchercontroller *x);
t_noxerr jpatchercontroller_redo(t_jpatchercontroller *x);
long jpatchercontroller_canundo(t_jpatchercontroller *x);
long jpatchercontroller_canredo(t_jpatchercontroller *x);
const char *jpatchercontroller_topundoname(t_jpatchercontroller *x);
const char *jpatchercontroller_topredoname(t_jpatchercontroller *x);
t_atom_long jpatchercontroller_topserialnumber(t_jpatchercontroller *x);
void jpatchercontroller_copyjundo(t_jpatchercontroller *x);

/* ---- settings made by callers before an operation ---- */
void jpatchercontroller_setpatcherview(t_jpatchercontroller *x, t_object *view);
void jpatchercontroller_setautoeditnextbox(t_jpatchercontroller *x);
void jpatchercontroller_setkeepnewobjects(t_jpatchercontroller *x, long value);
void jpatchercontroller_setprotoname(t_jpatchercontroller *x, t_symbol *name);
void jpatchercontroller_setposition(t_jpatchercontroller *x, double px, double py);
long jpatchercontroller_disableoffset(t_jpatchercontroller *x, long value); /* the previous value */

/* ---- naming boxes and cords in records ---- */
struct _dictionary *jpatchercontroller_monikerforobject(t_jpatchercontroller *x, t_object *o);
t_object *jpatchercontroller_objectformoniker(t_jpatchercontroller *x, t_object *thing);
t_object *jpatchercontroller_boxfromatom(t_jpatchercontroller *x, t_atom *a);

/* ---- dependency edits ---- */
t_noxerr jpatchercontroller_adddependency(t_jpatchercontroller *x, t_symbol *name, long type);
t_noxerr jpatchercontroller_removedependencyat(t_jpatchercontroller *x, long index);
t_noxerr jpatchercontroller_setdependencyat(t_jpatchercontroller *x, long index, t_symbol *name, long type);
t_noxerr jpatchercontroller_cleardependencies(t_jpatchercontroller *x);
/* Writes a "restoredependencies" record of the current list into the group. */
t_noxerr jpatchercontroller_savedependencies(t_jpatchercontroller *x, t_jundo_commandgroup *group);

NOX_EXTERN_C_END

#endif
