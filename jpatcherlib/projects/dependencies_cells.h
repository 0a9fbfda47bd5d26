/* The cell answers of the dependencies window and the resolve-conflicts window, as plain code over
 * a dependency list and a collective's merge state: which dependencies are rows, the texts of their
 * cells, how a typed name is stored, and a conflicting entry's version texts, action texts, menu and
 * colours. The viewer boxes ask these on every paint. Main thread. C-compatible. */
#ifndef NOX_PROJECTS_DEPENDENCIES_CELLS_H
#define NOX_PROJECTS_DEPENDENCIES_CELLS_H

#include "core/files/xpcoll.h"
#include "jpatcherlib/projects/dependencylist.h"

NOX_EXTERN_C_BEGIN

/* ---- the dependencies window ---- */

/* Whether a dependency is a row: explicit ones always are; with a flag off, dependencies found only
 * by listing a folder (show-folder-contents) or externals ("iLaF", "iNoX", "kz64"; show-objects)
 * are hidden. */
long dependencies_isshown(const t_dependency *d, long showobjects, long showfoldercontents);
/* Writes the list indices (from 0) of the rows into rows (room entries; rows may be null to count)
 * and answers the number of rows. */
long dependencies_filter(t_dependencylist *list, long showobjects, long showfoldercontents, long *rows, long room);
/* The "type" cell: the file kind of a found dependency ("object" or "object (third-party)" for an
 * external, "unknown" without a kind), else "folder" or "missing". */
void dependencies_typetext(const t_dependency *d, char *text, long size);
/* The "sources" cell: the sources separated by spaces, each cut at its first ".noxpat". */
void dependencies_sourcestext(const t_dependency *d, char *text, long size);
/* One source as a cell or menu shows it (cut at its first ".noxpat"). */
void dependencies_sourcename(t_symbol *source, char *text, long size);
/* How a typed name is stored: the type is "fold" for a folder dependency, else the type of the
 * name's suffix (0 without one); a name with a folder part keeps only its last component when that
 * component is found (a folder of the search path, or a file of that type on the search path). */
t_symbol *dependencies_storedname(const char *typed, long isfolder, uint32_t *type);
/* The name a double-click searches a file browser for: the name, for externals less the text after
 * the last ".". */
void dependencies_searchname(const t_dependency *d, char *text, long size);

/* ---- edits of the owner patcher's own list (through its controller: undoable) ---- */

/* Adds "Dependency_%ld" (type 0), or with folder "Folder_%ld" (type "fold"), numbered from the
 * owner's count of own dependencies plus 1. */
t_noxerr dependencies_addexplicit(t_object *patcher, long folder);
/* Whether a selection whose first row is d may be removed (d explicit). */
long dependencies_canremove(const t_dependency *d);
/* Removes the explicit dependency d from the owner's own list (found by name and type). */
t_noxerr dependencies_removeexplicit(t_object *patcher, const t_dependency *d);
/* Renames the explicit dependency d to the typed name (stored as dependencies_storedname says) and
 * sets its name to the text as typed. */
t_noxerr dependencies_renameexplicit(t_object *patcher, t_dependency *d, const char *typed);

/* ---- the resolve-conflicts window ---- */

/* A version's text: the date (the kernel's date formatter), then, except for an external bundle
 * ("iNoX"), " - %ld MB" above 1,048,575 bytes, " - %ld KB" from 1024, else " - %ld bytes". */
void resolveconflicts_infostr(uint32_t type, t_atom_long date, t_atom_long size, char *text, long size_room);
/* The action cell's text: "← Use Device Version" (action 2), "Use Disk Version →" (3), else
 * "Choose...". */
const char *resolveconflicts_actiontext(long action);
/* The action menu's item text (0 "No Action", 1 the device version, 2 the disk version, each
 * "Newer" or "Older" by the two dates; equal dates read "Older" in both). */
void resolveconflicts_menuitem(long item, t_atom_long entrydate, t_atom_long diskdate, char *text, long size);
/* Menu index from action and back (index 1: action 2; index 2: action 3; else 0). */
long resolveconflicts_menuindex(long action);
long resolveconflicts_actionfromindex(long index);
/* Whether the action cell is drawn as unresolved (red, style 1): neither action 2 nor 3. */
long resolveconflicts_isunresolvedaction(long action);
/* The n-th conflicting entry (from 1) in entry order, or null. */
t_xpcentry *resolveconflicts_row(t_xpcoll *x, long row);

NOX_EXTERN_C_END

#endif
