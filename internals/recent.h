/* Recent files: the two lists behind the "openrecent" and "openrecentproject" menus. The lists are
 * made, and "recentitems.txt" in the preferences folder is read, at the first listing; nothing
 * ever adds to them, so both menus stay empty and every lookup finds nothing. Main thread. */
#ifndef NOX_INTERNALS_RECENT_H
#define NOX_INTERNALS_RECENT_H
#include <stdint.h>
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jmenu;
struct _jcommand;

typedef struct _recententry {
    t_symbol *name;     /* the file's name */
    short folder;       /* its folder */
    uint32_t type;      /* four-character file type */
    t_atom_long time;   /* seconds */
    t_atom_long id;     /* its menu entry's id at the last listing */
    t_symbol *fullpath; /* made from folder and name when first needed */
} t_recententry;

/* The enumeration handlers: clear the command's entries and list the entries by name. */
void recent_enumerate(struct _jmenu *menu, struct _jcommand *command);
void recent_project_enumerate(struct _jmenu *menu, struct _jcommand *command);
/* The first entry whose menu id is id, or null; nothing is opened. */
t_recententry *recent_fromcmd(t_atom_long id);
t_recententry *recent_project_fromcmd(t_atom_long id);
/* The first entry whose full path is path, or null; nothing is opened. */
t_recententry *recent_fromname(t_symbol *path);
t_recententry *recent_project_fromname(t_symbol *path);
/* The full paths as symbol atoms in a new array (freed by the caller); 0 and null when empty. */
void recent_getlist(long *count, t_atom **atoms);
void recent_project_getlist(long *count, t_atom **atoms);
/* Called when files are opened or saved: reads the clock and keeps nothing. Returns 0. */
long recent_add(const char *name, short folder, uint32_t type);
/* The shut-down step: nothing is written. */
void recent_save(void);
/* "recentfile" and "recentproject" of `nox`: converts type name and path, reads the clock, keeps
 * nothing. */
void recent_recentfile(t_object *x, t_symbol *type, t_symbol *path, t_atom_long time);
/* 1 once the lists are made and the file read. */
long recent_inited(void);

NOX_EXTERN_C_END

#endif
