/* Key commands and typed shortcuts: the two user-defined tables that configuration messages to
 * `nox` fill. A key command is a named message kept under a key, offered by the patcher view's
 * key-command menu and run from the keyboard; a typed shortcut is a replacement text for a typed
 * atom.
 *
 * A key-command record is an array of atoms: the number of arguments after the message (long),
 * 0 (long), the message (symbol), then the arguments. The table owns its records: a record that a
 * later "definecommand" replaces is freed, and its instructions go with it.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_KEYCOMMANDS_H
#define NOX_SHELL_KEYCOMMANDS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* The index of the message in a record and of its first argument. */
enum { KEYCOMMAND_COUNT = 0, KEYCOMMAND_MESSAGE = 2, KEYCOMMAND_ARGS = 3 };

/* "definecommand" name, key, message, arguments...: stores a new record under the key and the
 * name, replacing (and freeing) an earlier one. Fewer than three atoms: nothing, -1. */
long interface_definecommand(long argc, t_atom *argv);
/* The record under the key and the name, or null. The pointer is good until the command is
 * defined again. */
t_atom *interface_lookupcommand(t_symbol *key, t_symbol *name);
/* Stores the instructions text of an existing record: 0, or -1 when there is no such record. */
long interface_definecommandinstructions(t_symbol *key, t_symbol *name, t_symbol *text);
/* The instructions of the record under the key and the name, or null. */
t_symbol *interface_lookupcommandinstructions(t_symbol *key, t_symbol *name);

/* The key-command menu's content for a key in a name space: the names of the key's enabled
 * commands, sorted without regard to case, and their instructions (the empty symbol when none).
 * Count 0 and null arrays when the key has none; otherwise the arrays are new (sysmem_newptr) and
 * the caller frees them. */
void interface_getkeycommands(t_symbol *name_space, t_symbol *key, long *count, t_symbol ***names,
                              t_symbol ***instructions);
/* True for a "keycommandmenu" record, for any record in the "box" name space, and for an
 * "insertobj" record whose first argument names a class of the name space. */
long interface_keycommand_enabled(const t_atom *record, t_symbol *name_space);

/* A key, a name or a file name given as an argument: a symbol is itself, a number its text;
 * anything else (and null) null. */
t_symbol *interface_atomsym(const t_atom *a);

/* Typed shortcuts: the key atom and the text of the atoms (at most 1,024 bytes, the terminator
 * included) made a symbol. */
void shortcut_addentry(const t_atom *key, long count, const t_atom *atoms);
/* 0 when there is no list; else the first entry whose key equals the first atom of the text
 * gives the replacement: 1. Otherwise 0. */
long shortcut_interrogate(const char *text, t_symbol **replacement);
/* Makes an empty list (the list is otherwise made by the first entry). */
void shortcut_init(void);

/* "definecommand", "lookupcommand", "definecommandinstructions", "lookupcommandinstructions". */
void nox_bind_keycommands(struct _noxclass *c);
/* "shortcut". */
void nox_bind_shortcut(struct _noxclass *c);

/* Tests only: forgets both tables and the shortcut list. */
void keycommands_reset_internal(void);

NOX_EXTERN_C_END

#endif
