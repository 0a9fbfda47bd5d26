/* Class lookup by name (loading missing classes on demand), the object-name table that maps
 * object names to file and help names, aliases and copies of classes, per-file class
 * properties from a bundle's information file, the symobject class and symbol-array sorting.
 * C-compatible. */
#ifndef NOX_KERNEL_CLASSLOOKUP_H
#define NOX_KERNEL_CLASSLOOKUP_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* symobject: a symbol with a flag word and a pointer, kept in linked lists (class "symobject",
 * in "nobox"). */
typedef struct _symobject {
    t_object obj;
    t_symbol *sym;
    long flags;
    void *thing;
} t_symobject;

/* Finding classes. A null name space means "nobox". class_findbyname loads a missing class;
 * class_getifloaded never does. */
struct _noxclass *class_findbyname(t_symbol *name_space, t_symbol *classname);
struct _noxclass *class_findbyname_casefree(t_symbol *name_space, t_symbol *classname);
struct _noxclass *class_getifloaded(t_symbol *name_space, t_symbol *classname);
struct _noxclass *class_getifloaded_casefree(t_symbol *name_space, t_symbol *classname);

/* Loads the external that defines the name: 0 when loaded, -1 when no file was found or the
 * file is not an external, else the loader's nonzero status. */
long class_load(t_symbol *name);

/* The file services class loading and class properties reach: until file search and external
 * loading are installed (class_loader_sethooks at start-up), no file is ever found. Four-character
 * file types are 32-bit codes, the first character in the highest byte.
 * locate: 0 when found among the types (count <= 0 accepts any), with the path id and the type
 *         filled in; name (room 512) may be rewritten to the file's real name.
 * load: loads the external file and registers its classes; 0 on success.
 * topathname: the absolute file-system path of the file in that folder (room `size`); 0 or an
 *         error. */
typedef struct _class_loader_hooks {
    long (*locate)(char *name, short *path, uint32_t *type, const uint32_t *types, long count);
    long (*load)(const char *filename, short path, t_symbol *objectname);
    long (*topathname)(short path, const char *name, char *out, long size);
} t_class_loader_hooks;
/* Installs the hooks (copied); null removes them. */
void class_loader_sethooks(const t_class_loader_hooks *hooks);
/* Copies the hooks installed now (members null when none) into *hooks. */
void class_loader_gethooks(t_class_loader_hooks *hooks);

/* Removes, in place, the file suffix of an external bundle type from a file name; any other name
 * stays as it is. */
void classname_stripexternalsuffix(char *name);

long classname_isexternal(t_symbol *name);
short classname_getpath(t_symbol *name);

/* Aliases and copies. */
t_noxerr class_alias(struct _noxclass *c, t_symbol *newname);
t_noxerr class_copy(t_symbol *src_name_space, t_symbol *src_classname, t_symbol *dst_name_space,
                    t_symbol *dst_classname);

/* Match functions for hashtab_findfirst: value is a class, arg a name symbol. */
long class_symcompare(struct _noxclass *c, t_symbol *name);
long class_symcompare_casefree(struct _noxclass *c, t_symbol *name);

/* Object-name table. Buffers hold at least 512 characters. */
void nametab_init(void);
void nametab_add(t_symbol *objectname, t_symbol *filename, t_symbol *helpname);
long nametab_filename(char *buffer, t_symbol *objectname);
long nametab_helpname(char *buffer, t_symbol *objectname);
long nametab_objectname(t_symbol *filename, t_symbol **objectname);
long nametab_objectcount(t_symbol *filename);
long nametab_objectname_index(t_symbol *filename, long index, t_symbol **objectname);
long nametab_makealiases(t_symbol *filename);

/* Class properties from the file's bundle information ("Q51ObjectProperties"). */
t_symbol *classfilename_getproperty(t_symbol *filename, t_symbol *key);
t_symbol *class_getproperty(struct _noxclass *c, t_symbol *key);
t_symbol *object_getproperty(t_object *x, t_symbol *key);

/* symobject. symobject_init makes the class (called by obex_init). */
void symobject_init(void);
t_symobject *symobject_new(t_symbol *sym);
long symobject_linklist_match(void *a, void *b);

/* Sorts symbols by their text (byte order, stable); 0, or -1 when no list could be made. */
t_noxerr symbolarray_sort(long ac, t_symbol **av);

NOX_EXTERN_C_END

#endif
