/*
 * Object prototypes: saved, ready-made configurations of one object class, kept as files in a
 * folder named after the class inside a prototype folder ("object-prototypes").
 *
 * The list of prototype folders is given by prototype_setfolders (absolute folder paths, the
 * application's own first, then each package's); the first one is where new class folders are made.
 * prototype_init5 builds the index once from that list.
 */
#ifndef NOX_CORE_KERNEL_PROTOTYPE_H
#define NOX_CORE_KERNEL_PROTOTYPE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Sets the prototype folders (absolute paths) and forgets any index built before. */
void prototype_setfolders(const char **folders, long count);
/* Optional reader used by prototype_getdictionary: reads file `name` in folder `path` into *dict. */
typedef long (*t_prototype_dictreader)(const char *name, short path, t_object **dict);
void prototype_setdictionaryreader(t_prototype_dictreader fn);

void prototype_init5(void);
long prototype_count(t_symbol *classname);
long prototype_contains(t_symbol *classname, t_symbol *name);
t_noxerr prototype_getlist(t_symbol *classname, short *path, long *count, t_atom **atoms);
long prototype_build(long index, void *list, char *buffer, void **out);
t_noxerr prototype_enumerate(t_symbol *classname, void *menu, void *arg);
t_noxerr prototype_pathlookup(t_symbol *classname, t_symbol *name, char *filename, short *path);
short prototype_getbinbuf(t_symbol *classname, t_symbol *name, void **binbuf);
long prototype_getdictionary(t_symbol *classname, t_symbol *name, t_object **dictionary);
short prototype_getpath(t_symbol *classname, long create);
void prototype_updatelist(t_symbol *classname);
void prototype_findfiles(t_symbol *classname, short path);
void prototype_gather(short path);

NOX_EXTERN_C_END

#endif
