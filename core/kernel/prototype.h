/*
 * Object prototypes: saved, ready-made configurations of one object class, kept as files in a
 * folder named after the class inside a prototype folder ("object-prototypes").
 *
 * The list of prototype folders is given by prototype_setfolders (absolute folder paths, the
 * application's own first, then each package's); the first one is where new class folders are made.
 * prototype_init5 builds the index once from that list: a hash table from class name to a class
 * entry holding the class folder's path id and a linked list of `protorec` records.
 *
 * Prototype files are read as message buffers (prototype_getbinbuf) or, for ".noxproto" files
 * only, as dictionaries (prototype_getdictionary). A class's menu of prototypes is filled through
 * the menu service installed with prototype_setmenuservice.
 *
 * This module also records the attribute defaults of classes in their prototype dictionaries at
 * class registration (class_recorddefault, installed by prototype_install_hooks).
 *
 * Any thread may call these functions (one lock guards the index). C-compatible.
 */
#ifndef NOX_CORE_KERNEL_PROTOTYPE_H
#define NOX_CORE_KERNEL_PROTOTYPE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _noxclass;

/* One prototype of a class (class "protorec", name space "nobox"). */
typedef struct _protorec {
    t_object ob;
    t_symbol *file; /* the file name */
    t_symbol *name; /* the prototype name: the file name without its prototype-file suffix */
    short path;     /* path id of the folder the file was found in */
} t_protorec;

/* A new record for the file `filename` in folder `path` (the classes are made on first use);
 * null when the name is not a prototype file name or the record cannot be made. Freed with
 * object_free. */
t_protorec *protorec_new(t_symbol *filename, short path);

/* Sets the prototype folders (absolute paths) and forgets any index built before. Until it is called
 * (or after a call with a negative count) prototype_init5 takes the folders "object-prototypes" of the
 * application and the packages (packages_getsubpathlist), and removes the application's one from the
 * search path, so its files are not found as objects. */
void prototype_setfolders(const char **folders, long count);

/* The menu service: fills `menu` by calling itemfn(index, list, buffer, &out) for index 0, 1, 2 ...
 * until it answers 0, one item per call, the item's text being what itemfn wrote into `buffer`
 * (room for 512 characters). Answers 0 when the menu was filled. */
typedef long (*t_prototype_itemfn)(long index, void *list, char *buffer, void **out);
typedef t_noxerr (*t_prototype_menuservice)(void *menu, void *arg, long flags, t_prototype_itemfn itemfn,
                                            void *list, void *extra);
/* Installs the menu service (null removes it). Without one prototype_enumerate answers -1. */
void prototype_setmenuservice(t_prototype_menuservice fn);

/* Sets the object system's hook that records class attribute defaults; call before obex_init. */
void prototype_install_hooks(void);
/* Records one attribute's default in its class's prototype dictionary: the value of the
 * attribute's own attribute "default", else of "defaultname" (which is also handed to the
 * object-defaults service when that is present). An attribute with neither records nothing. */
void class_recorddefault(struct _noxclass *c, t_object *attr);

void prototype_init5(void);
long prototype_count(t_symbol *classname);
long prototype_contains(t_symbol *classname, t_symbol *name);
t_noxerr prototype_getlist(t_symbol *classname, short *path, long *count, t_atom **atoms);
/* Menu item function: `list` is a class's list of records (as prototype_enumerate passes it). */
long prototype_build(long index, void *list, char *buffer, void **out);
t_noxerr prototype_enumerate(t_symbol *classname, void *menu, void *arg);
t_noxerr prototype_pathlookup(t_symbol *classname, t_symbol *name, char *filename, short *path);
/* On success *binbuf holds a new message buffer the caller frees; on failure it is null. */
short prototype_getbinbuf(t_symbol *classname, t_symbol *name, void **binbuf);
long prototype_getdictionary(t_symbol *classname, t_symbol *name, t_object **dictionary);
short prototype_getpath(t_symbol *classname, long create);
void prototype_updatelist(t_symbol *classname);
void prototype_findfiles(t_symbol *classname, short path);
void prototype_gather(short path);
void prototype_addrec(struct _linklist *list, t_protorec *record);

NOX_EXTERN_C_END

#endif
