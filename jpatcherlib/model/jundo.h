/* The edit history of a patcher: "jundo_command" (one recorded message), "jundo_commandgroup" (an
 * ordered list of commands and groups: one transaction, or one of the two stacks) and "jundo" (the
 * undo manager with its undo and redo stacks, serial numbers and dictionary form). All three are
 * "nobox" classes. An edit is kept as the messages that, sent back to the manager's owner (the
 * patcher controller), restore the state from before it; replaying them records the way back.
 * Main thread only. C-compatible. */
#ifndef NOX_MODEL_JUNDO_H
#define NOX_MODEL_JUNDO_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _dictionary;

/* One recorded message. Owns its name, its atom array and every object its object atoms point to
 * (monikers, saved box and cord dictionaries, string objects): they are freed with it. */
typedef struct _jundo_command {
    t_object c_ob;
    char *c_name;          /* display name or null; most commands have none */
    t_symbol *c_message;   /* the selector sent on execute */
    long c_argc;
    t_atom *c_argv;        /* c_argc atoms, or null */
    t_atom_long c_serialnumber; /* attribute "serialnumber", 0 unless set */
} t_jundo_command;

/* An ordered list of commands and nested groups; index 0 is the front. Owns its items. */
typedef struct _jundo_commandgroup {
    t_object g_ob;
    char *g_name;
    struct _linklist *g_items;
    t_atom_long g_serialnumber; /* attribute "serialnumber", set when pushed on the undo stack */
} t_jundo_commandgroup;

/* Stack selectors. */
enum { JUNDO_UNDOSTACK = 0, JUNDO_REDOSTACK = 1 };

/* The undo manager. Invariants: outside undo and redo the context and both flags are 0; during an
 * undo the context and u_insideundo are 1; during a redo only u_insideredo is 1. Owns both stacks. */
typedef struct _jundo {
    t_object u_ob;
    t_object *u_owner;                   /* every command is sent to it on replay */
    t_jundo_commandgroup *u_undostack;   /* "undostack": newest transaction at index 0 */
    t_jundo_commandgroup *u_redostack;   /* "redostack": newest undone transaction at index 0 */
    int32_t u_context;                   /* stack a finished transaction goes to: 1 only during undo */
    long u_insideredo;
    long u_insideundo;
    t_atom_long u_nextserial;            /* starts at 1 */
} t_jundo;

/* Called with each command of a walk; a non-zero answer stops the walk. */
typedef long (*t_jundo_commandfn)(t_jundo_command *cmd, void *arg);

/* Registers the three classes (once) and makes the symbols they use. */
void jundo_initclass(void);

/* ---- commands ---- */
t_jundo_command *jundo_command_new(const char *name, t_symbol *message, long argc, t_atom *argv);
void jundo_command_setname(t_jundo_command *x, const char *name);
const char *jundo_command_getname(t_jundo_command *x);
t_symbol *jundo_command_getmessage(t_jundo_command *x);
/* The command's own count and atoms (not copies); -1 when any pointer is null. */
t_noxerr jundo_command_getargs(t_jundo_command *x, long *argc, t_atom **argv);
/* Sends the message with the atoms to the target; the result is not looked at. */
void jundo_command_execute(t_jundo_command *x, t_object *target);
t_noxerr jundo_command_appendtodictionary(t_jundo_command *x, struct _dictionary *d);

/* ---- groups ---- */
t_jundo_commandgroup *jundo_commandgroup_new(const char *name);
void jundo_commandgroup_setname(t_jundo_commandgroup *x, const char *name);
const char *jundo_commandgroup_getname(t_jundo_commandgroup *x);
t_noxerr jundo_commandgroup_push(t_jundo_commandgroup *x, t_object *item);   /* at the front */
t_noxerr jundo_commandgroup_append(t_jundo_commandgroup *x, t_object *item); /* at the back */
/* Takes the front item out without freeing it; -1 (and null) when the group is empty. */
t_noxerr jundo_commandgroup_pop(t_jundo_commandgroup *x, t_object **item);
long jundo_commandgroup_getsize(t_jundo_commandgroup *x);
long jundo_commandgroup_numcommands(t_jundo_commandgroup *x);
t_noxerr jundo_commandgroup_getindex(t_jundo_commandgroup *x, long index, t_object **item);
t_noxerr jundo_commandgroup_getcommand(t_jundo_commandgroup *x, long index, t_object **item);
/* When the item at the back is a command with that message: its count and atoms, 0; else -1. */
t_noxerr jundo_commandgroup_getargsiftopmatches(t_jundo_commandgroup *x, t_symbol *message, long *argc,
                                                t_atom **argv);
/* Walks the commands front to back, descending into nested groups; non-zero when a call stopped it. */
long jundo_commandgroup_funall_break(t_jundo_commandgroup *x, t_jundo_commandfn fn, void *arg);
/* Sends "execute" with the target to each item, front to back. */
void jundo_commandgroup_execute(t_jundo_commandgroup *x, t_object *target);
t_noxerr jundo_commandgroup_appendtodictionary(t_jundo_commandgroup *x, struct _dictionary *d);

/* ---- the undo manager ---- */
t_jundo *jundo_new(t_object *owner);
t_noxerr jundo_pushcommand(t_jundo *x, long stack, t_object *item);
t_noxerr jundo_popcommand(t_jundo *x, long stack, t_object **item);
t_object *jundo_topcommand(t_jundo *x, long stack);
const char *jundo_topname(t_jundo *x, long stack);
t_atom_long jundo_topserialnumber(t_jundo *x, long stack);
long jundo_canundo(t_jundo *x);
long jundo_canredo(t_jundo *x);
t_jundo_commandgroup *jundo_getundostack(t_jundo *x, long stack);
long jundo_getcurrentcontext(t_jundo *x);
long jundo_insideundo(t_jundo *x);
long jundo_insideredo(t_jundo *x);
t_noxerr jundo_undo(t_jundo *x);
t_noxerr jundo_redo(t_jundo *x);
/* Adds "undo": {"undostack": ..., "redostack": ...}. The dictionary refers to the commands'
 * argument objects without owning them: freeing it leaves the history whole. */
t_noxerr jundo_appendtodictionary(t_jundo *x, struct _dictionary *d);

NOX_EXTERN_C_END

#endif
