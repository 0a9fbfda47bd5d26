/* Named dictionaries and dictionary text.
 *
 * A dictionary to be shared is registered in the registry name space "dictionary" under a
 * symbol; a message refers to it with the two atoms "dictionary" and that name. Object atoms
 * about to leave an outlet are made safe: a dictionary becomes its name, other objects become
 * placeholder symbols.
 *
 * Dictionary text: a relaxed notation of keys, colons and values with nested braces
 * (name : "a b" size : 3 4 sub : { k : 1 }), turned into JSON and from there into a dictionary.
 * The JSON made from it is always valid JSON.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_DICTIONARY_NAMED_H
#define NOX_KERNEL_DICTIONARY_NAMED_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Registry. */
struct _dictionary *dictobj_register(struct _dictionary *d, t_symbol **name);
t_noxerr dictobj_unregister(struct _dictionary *d);
struct _dictionary *dictobj_findregistered_retain(t_symbol *name);
t_noxerr dictobj_release(struct _dictionary *d);
struct _dictionary *dictobj_findregistered_clone(t_symbol *name);
t_symbol *dictobj_namefromptr(struct _dictionary *d);

/* Sending atoms. */
long dictobj_atom_safety(t_atom *a);
void *dictobj_outlet_atoms_prefix(void *outlet, t_symbol *prefix, long argc, t_atom *argv);
void *dictobj_outlet_atoms(void *outlet, long argc, t_atom *argv);
void *outlet_atoms_prefix(void *outlet, t_symbol *prefix, long argc, t_atom *argv);

/* Text and atoms. */
t_noxerr dictobj_jsonfromstring(long *length, char **json, const char *text);
t_noxerr dictobj_dictionaryfromstring(struct _dictionary **d, const char *text, long isjson, char *errortext);
t_noxerr dictobj_dictionaryfromatoms(struct _dictionary **d, long argc, t_atom *argv);
t_noxerr dictobj_dictionarytoatoms(struct _dictionary *d, long *argc, t_atom **argv);
long dictobj_validate(struct _dictionary *templ, struct _dictionary *candidate);

NOX_EXTERN_C_END

#endif
