/* The search-path preference slots: extra folders the user names for the search path, each in a
 * numbered slot (from 1) with a label and a flags word (1: the folder's subfolders too), shown
 * and edited in the File Preferences window and saved with the preferences; and the help path
 * name. `nox`'s "setsearchpath", "setsearchpath_nonrecursive" and "sethelppath" fill them.
 *
 * An empty slot's name and label are "<none>". Names are kept in the default slash style.
 * Main thread. C-compatible. */
#ifndef NOX_FILES_SEARCHPATH_SLOTS_H
#define NOX_FILES_SEARCHPATH_SLOTS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

/* Preference kinds. */
enum { PATHPREF_STARTUP = 0, PATHPREF_SEARCH = 1, PATHPREF_HELP = 3 };

/* Kind 1 stores slot `slot` (a negative number: the first empty slot), kind 3 the help path name;
 * other kinds do nothing. A slot number of 0 stores nothing. */
void path_setprefstring(long kind, long slot, struct _symbol *name, long flags, struct _symbol *label, long ignored);
/* Kind 3: the help path name; kind 1: the slot (below 1 reads 1, above the table the last); kind
 * 0: "nox-startup"; anything else the empty symbol. 1 when the answer is "<none>", else 0. */
long path_getprefstring(long kind, long slot, struct _symbol **s);
/* Kind 1: the number of the last slot whose name or label is set (1 when none is); else 1. */
long path_getprefsize(long kind);
void path_getprefflags(long ignored, long slot, long *flags);
void path_getpreflabel(long ignored, long slot, struct _symbol **label);

/* The slot number a store uses (see path_setprefstring); makes or grows the table as needed. */
long path_expandsearchnames(long slot);
/* Empties the slots from position `from` (from 1) to the end. */
void path_fillsearchnames(long from);
/* Forgets the slots and the help path name (shut-down and tests). */
void path_clearsearchnames(void);

/* `nox`'s handlers: "setsearchpath" / "setsearchpath_nonrecursive" [slot] [name] [label], and
 * "sethelppath" name. */
void path_setsearchpath(t_object *x, struct _symbol *s, long argc, t_atom *argv);
void path_sethelppath(t_object *x, struct _symbol *name);

/* The File Preferences window's refresh, called when a slot above 1 changes (null: none). */
void path_setfilepreferenceshook(void (*update)(void));

NOX_EXTERN_C_END

#endif
