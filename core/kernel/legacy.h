/* The legacy class-definition interface.
 *
 * An older way of defining classes than class_new/class_register, kept for the kernel's own
 * record classes and for old external objects: a class is described step by step into an
 * install record (setup or c_new, then addmess, addint, addbang ...) and turned into a class
 * record by c_install. Install records form a stack; the newest is the current one, so loading an
 * external while another class is being installed nests correctly.
 *
 * The class handle of a legacy class is the address of a pointer that holds the class's method
 * list (entry 0) once the class is installed, null before. The list has the layout of class.h:
 * entry 0 holds the class record in its selector field and a zero tag word (so legacy classes are
 * never taken for classes made by class_new), then the entries in the order added, then an entry
 * with a null selector. Object headers point at entry 1, as for every class.
 *
 * The install stack is a single global changed without locks: classes are installed on the main
 * thread (at start-up and while externals load).
 *
 * C-compatible. */
#ifndef NOX_KERNEL_LEGACY_H
#define NOX_KERNEL_LEGACY_H

#include "core/kernel/class.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* A name to register as an alias of the class being installed. */
typedef struct _install_alias {
    struct _install_alias *next;
    t_symbol *name;
} t_install_alias;

/* The install record: one per class being defined. */
typedef struct _install {
    t_handle entries;           /* the method entries added so far (t_messlist), room for 10 at first */
    t_noxclass image;           /* the class record that becomes the class */
    t_atom_long capacity;       /* room in `entries`, in entries (grows by 10) */
    t_atom_long count;          /* entries added */
    t_install_alias *aliases;   /* names to register as aliases of the class */
    t_messlist *newentry;       /* the class's new entry prepared by the loader, or null */
    short path;                 /* path id of the folder the class file was loaded from; 0 for the
                                   kernel's own classes */
    t_messlist **handle;        /* where the finished method list is stored */
    struct _install *previous;  /* the install record below this one */
    char refused;               /* set when the class cannot be installed */
} t_install;

/* Room for entries given to a new install record, and the step by which it grows. */
#define INSTALL_ENTRIES_STEP 10

/* ---- the install stack ------------------------------------------------------------------------ */

/* Pushes a new install record for a class of that name, file name (kept with its suffix until
 * the class is looked up) and path, with the loader's prepared new entry. Any may be null. */
void c_setup(t_messlist *newentry, const char *name, short path, const char *filename);
/* Finishes the current install record and pops it. A null handle means the one `setup` gave.
 * Answers the class made or found, or null when nothing was installed. */
t_noxclass *c_install(t_messlist **handle);
/* The current install's path id; 0 when none. */
short install_loadingpath(void);

/* An empty install record (not pushed), or null when no memory is left. */
t_install *install_new(void);
/* Frees a record that is not on the stack, with its entries, aliases and unused new entry. */
void install_free(t_install *install);
/* The next free entry of the record (cleared), growing `entries` by 10 when full; null (and a
 * report to the system log) when memory runs out. */
t_messlist *install_add(t_install *install);

/* Adds a name to the aliases of the current install. */
void alias(const char *name);
/* When both are given and the file name, without its external suffix, differs from the class
 * name, adds that file name as an alias of the current install. */
void check_alias(const char *filename, const char *classname);
/* Frees the alias list of an install. */
void alias_install(t_install *install);
/* Sets the current install's class name and file name. */
void class_setname(const char *name, const char *filename);

/* ---- describing the class (all on the current install) --------------------------------------- */

/* The old external's class description. `type` and the codes after it (read as 16-bit values, at
 * most six, ending in 0) are the new function's argument codes. A menu function is refused. */
void setup(t_messlist **handle, method newfn, method freefn, t_atom_long size, method menufn, int type,
           ...);
/* The kernel's own record classes: name, free method, size, short header and no-inlet flags. */
void c_new(const char *name, method freefn, t_atom_long size, t_atom_long shortheader, t_atom_long noinlet);

/* Method entries: codes up to a 0, at most seven kept. */
void addmess(method fn, const char *selector, int code, ...);
void c_addmess(method fn, t_symbol *selector, int code, ...);
void addbang(method fn);               /* "bang", no codes */
void addint(method fn);                /* "int", code 1 */
void addfloat(method fn);              /* "float", code 2 */
void addinx(method fn, t_atom_long n); /* "in1" ... "in9", code 1 */
void addftx(method fn, t_atom_long n); /* "ft1" ... "ft9", code 2 */
void addanything(method fn);           /* "anything", code 8 */
void addlist(method fn);               /* "list", code 8 */
/* Sets `noinlet` on the class whose method list is given. */
void class_noinlet(t_messlist *list);

/* ---- objects of legacy classes ----------------------------------------------------------------- */

/* Installs the class through its handle on first use (c_setup, setupfn(null), c_install), then
 * allocates an instance. */
void *obj_new(t_messlist **handle, method setupfn);
/* The same, the class made a box class before it is installed. */
void *box_obj_new(t_messlist **handle, method setupfn);
/* An instance of the class whose method list is given. */
void *c_newobject(t_messlist *list);
/* obj_new with a setup function that does nothing. */
void *newobject(t_messlist **handle);
/* Initialises a header in memory the caller owns; answers the class. */
t_noxclass *obj_header(t_object *object, t_messlist *list);

/* ---- loading an external through the legacy path ------------------------------------------------ */

/* The entry function of an external bundle ("main"): it receives the bundle it came from. */
typedef void (*t_legacy_entryfn)(void *bundle);
/* Runs an external's entry function with `bundle` inside an install record for objectname (file
 * `filename` in folder `path`) and installs what it described or registered: 0 when a class was
 * made or found, -1 otherwise. The class loader calls it. */
t_noxerr legacy_loadexternal(t_legacy_entryfn entry, t_symbol *objectname, short path,
                             const char *filename, void *bundle);

/* Start-up: hands install_loadingpath to the object system (class registration reads it). */
void legacy_init(void);

NOX_EXTERN_C_END

#endif
