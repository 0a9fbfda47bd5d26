/* The dictionary (class "dictionary", name space "nobox"): the kernel's keyed store of atoms.
 * Each key (a symbol) holds one atom; a list of atoms is held as an atomarray, text as a string
 * object, a sub-dictionary as a dictionary object. Keys keep the order in which they were first
 * stored; storing a key again keeps its place.
 *
 * Ownership: the dictionary owns every object held in an entry whose flags contain neither 1
 * nor 2 (DICTIONARY_ENTRY_FLAG_KEEP / _NOMETHODS): replacing, deleting, clearing or freeing
 * frees it with object_free.
 *
 * Strings read as symbols: dictionary_getatom, dictionary_getatoms and what is built on them
 * turn a stored string object into the symbol of its text inside the dictionary. That
 * conversion is done under a process-wide lock, so that several threads reading the same
 * dictionary never convert (and free) one string twice. Writers are guarded by the users.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_DICTIONARY_H
#define NOX_KERNEL_DICTIONARY_H

#include <stdarg.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _hashtab;
struct _linklist;
struct _noxclass;
struct _atomarray;

enum { DICTIONARY_ENTRY_FLAG_KEEP = 0x1, DICTIONARY_ENTRY_FLAG_NOMETHODS = 0x2 };

typedef struct _dictionary {
    t_object ob;
    struct _dictionary_index *index; /* key symbol -> entry, for lookups (private, inside this block) */
    struct _linklist *order;  /* entries in storing order; owns them */
} t_dictionary;

typedef struct _dictionary_entry {
    t_object ob;
    t_symbol *key;
    t_atom value;
    t_atom_long flags;
} t_dictionary_entry;

void dictionary_initclass(void);
/* Hands atomarray_init, string_initclass and dictionary_initclass to obex_init (call first). */
void dictionary_install_hooks(void);

/* Making, freeing, facts. */
t_dictionary *dictionary_new(void);
void dictionary_free(t_dictionary *d);
t_atom_long dictionary_getentrycount(t_dictionary *d);
long dictionary_hasentry(t_dictionary *d, t_symbol *key);
long dictionary_entryisdictionary(t_dictionary *d, t_symbol *key);
long dictionary_entryisatomarray(t_dictionary *d, t_symbol *key);
long dictionary_entryisstring(t_dictionary *d, t_symbol *key);
t_noxerr dictionary_readonly(t_dictionary *d, t_atom_long value);
/* Live dictionaries (debugging statistics). */
t_atom_long dictionary_instances(void);

/* Storing. */
t_noxerr dictionary_appendatom_flags(t_dictionary *d, t_symbol *key, const t_atom *atom, t_atom_long flags);
t_noxerr dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long n);
t_noxerr dictionary_appendfloat(t_dictionary *d, t_symbol *key, double x);
t_noxerr dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *s);
t_noxerr dictionary_appendatom(t_dictionary *d, t_symbol *key, const t_atom *atom);
t_noxerr dictionary_appendobject(t_dictionary *d, t_symbol *key, t_object *value);
t_noxerr dictionary_appendobject_flags(t_dictionary *d, t_symbol *key, t_object *value, t_atom_long flags);
t_noxerr dictionary_appendatomarray(t_dictionary *d, t_symbol *key, t_object *array);
t_noxerr dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_object *sub);
t_noxerr dictionary_appendatoms(t_dictionary *d, t_symbol *key, long argc, t_atom *argv);
t_noxerr dictionary_appendatoms_flags(t_dictionary *d, t_symbol *key, long argc, t_atom *argv, t_atom_long flags);
t_noxerr dictionary_appendstring(t_dictionary *d, t_symbol *key, const char *text);
t_noxerr dictionary_appendbinbuf(t_dictionary *d, t_symbol *key, void *buffer);
t_noxerr dictionary_appendattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj);
t_noxerr dictionary_appendattribute_frozen(t_dictionary *d, t_symbol *key, t_symbol *attrname, long frozen, t_object *obj);

/* Reading. */
t_noxerr dictionary_getatom(t_dictionary *d, t_symbol *key, t_atom *out);
t_noxerr dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *out);
t_noxerr dictionary_getfloat(t_dictionary *d, t_symbol *key, double *out);
t_noxerr dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **out);
t_noxerr dictionary_getobject(t_dictionary *d, t_symbol *key, t_object **out);
t_noxerr dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_object **out);
t_noxerr dictionary_getatomarray(t_dictionary *d, t_symbol *key, t_object **out);
t_noxerr dictionary_getstring(t_dictionary *d, t_symbol *key, const char **out);
t_noxerr dictionary_getatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv);
t_noxerr dictionary_getatoms_ext(t_dictionary *d, t_symbol *key, long convert, long *argc, t_atom **argv);
t_noxerr dictionary_copyatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv);
t_noxerr dictionary_getdeflong(t_dictionary *d, t_symbol *key, t_atom_long *out, t_atom_long def);
t_noxerr dictionary_getdeffloat(t_dictionary *d, t_symbol *key, double *out, double def);
t_noxerr dictionary_getdefsym(t_dictionary *d, t_symbol *key, t_symbol **out, t_symbol *def);
t_noxerr dictionary_getdefatom(t_dictionary *d, t_symbol *key, t_atom *out, t_atom *def);
t_noxerr dictionary_getdefstring(t_dictionary *d, t_symbol *key, const char **out, const char *def);
t_noxerr dictionary_getdefatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv, t_atom *def);
t_noxerr dictionary_copydefatoms(t_dictionary *d, t_symbol *key, long *argc, t_atom **argv, t_atom *def);
t_noxerr dictionary_get_ex(t_dictionary *d, t_symbol *path, long *argc, t_atom **argv, char *errortext);

/* Keys. */
t_noxerr dictionary_getkeys(t_dictionary *d, long *count, t_symbol ***keys);
t_noxerr dictionary_getkeys_ordered(t_dictionary *d, long *count, t_symbol ***keys);
void dictionary_freekeys(t_dictionary *d, long count, t_symbol **keys);

/* Removing. */
t_noxerr dictionary_deleteentry(t_dictionary *d, t_symbol *key);
t_noxerr dictionary_chuckentry(t_dictionary *d, t_symbol *key);
t_noxerr dictionary_clear(t_dictionary *d);

/* Walking and copying. fn(entry, arg) for each entry in storing order. */
void dictionary_funall(t_dictionary *d, method fn, void *arg);
t_symbol *dictionary_entry_getkey(t_dictionary_entry *e);
void dictionary_entry_getvalue(t_dictionary_entry *e, t_atom *out);
void dictionary_entry_getvalues(t_dictionary_entry *e, long *argc, t_atom **argv);
void dictionary_entry_getvalues_ext(t_dictionary_entry *e, long convert, long *argc, t_atom **argv);
t_dictionary_entry *dictionary_entry_new(t_symbol *key, const t_atom *atom);
void dictionary_entry_free(t_dictionary_entry *e);
void dictionary_entry_freevalue(t_dictionary_entry *e);
t_dictionary *dictionary_clone(t_dictionary *d);
t_noxerr dictionary_clone_to_existing(t_dictionary *src, t_dictionary *dst);
t_noxerr dictionary_copyunique(t_dictionary *dst, t_dictionary *src);
t_noxerr dictionary_copyentries(t_dictionary *src, t_dictionary *dst, t_symbol **keys);
long dictionary_replaceargs(t_dictionary *d, t_symbol *key, long argc, t_atom *argv, char mark, long unmatched,
                            long *oldcount, t_atom **oldatoms);

/* Text forms. */
t_dictionary *dictionary_fromtext(const char *text);
t_dictionary *dictionary_sprintf(const char *format, ...);
t_dictionary *dictionary_vsprintf(const char *format, va_list args);
t_dictionary *dictionary_fromboxtext(const char *text);
t_object *newobject_fromdictionary(t_object *patcher, t_dictionary *d);
t_object *newobject_fromboxtext(t_object *patcher, const char *text);
t_object *newobject_sprintf(t_object *patcher, const char *format, ...);

/* Attributes and prototypes. */
t_dictionary *dictionary_prototypefromclass(struct _noxclass *c);
t_noxerr dictionary_getattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj);
t_noxerr dictionary_applyattributes(t_dictionary *d, t_object *obj, t_symbol *attrname);
t_noxerr dictionary_copyunique_defaults(t_dictionary *d, struct _noxclass *c);

/* Blobs (JSON). */
t_noxerr dictionary_serializeblob(t_dictionary *d, t_handle *out);
t_noxerr dictionary_deserializeblob(t_dictionary *d, long size, const char *text);

/* Diagnostics. */
void dictionary_dump(t_dictionary *d, long recurse, long tosyslog);

/* YAML files, through the delegate class "yaml" (nobox): -1 when it cannot be made. */
t_noxerr dictionary_write_yaml(t_dictionary *d, const char *filename, short path);
t_noxerr dictionary_read_yaml(const char *filename, short path, t_dictionary **d);
/* The "yaml" delegate class (built on yaml-cpp), registered at start-up. */
void yaml_initclass(void);

NOX_EXTERN_C_END

#endif
