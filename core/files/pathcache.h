/* The file database's interface to the file kinds: type keys and roles.
 *
 * The database itself is not built yet: these are its in-memory halves. A role is a kind name with
 * its show-extension flag, kept in memory; a type key is the database's number for a type, 0 while
 * there is no database. Main thread. C-compatible. */
#ifndef NOX_FILES_PATHCACHE_H
#define NOX_FILES_PATHCACHE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The key of a four-char type (text), registered with its suffix and description; 0 without a database. */
t_atom_long pathcache_gettypekey(const char *typetext, const char *suffix, const char *description);
/* Defines (or redefines) a role: a kind's name and whether its files show their extension. */
void pathcache_role_define(const char *name, long showextension);
/* A role's show-extension flag: 0 or 1, -1 when the role is not defined. */
long pathcache_role_showextension(const char *name);

NOX_EXTERN_C_END

#endif
