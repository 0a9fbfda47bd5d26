/* dict: the box through which patches use named dictionaries (class "dict" in "box"), and
 * "dictwrap" (in "nobox"), the same operations for script bindings as methods that hand back a
 * result atom instead of sending out of outlets.
 *
 * Every dict of one name holds one reference to the dictionary registered under that name in
 * "dictionary", so all of them (and every other client of the name) share it. Messages store and
 * read values by key path ("a::b::c", "list[2]"), list keys and names, copy dictionaries, read
 * and write JSON and YAML files (on the main thread), exchange rows with a coll, and open a text
 * editor on the dictionary's JSON. "embed" keeps the dictionary in the patcher's box.
 *
 * Messages run on the thread that delivers them. Every dict and dictwrap of one dictionary takes
 * one shared lock around its access to it (docs/builtins.md). C-compatible. */
#ifndef NOX_INTERNALS_DICT_H
#define NOX_INTERNALS_DICT_H

#include <stddef.h>
#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _atomarray;

typedef struct _dictobj {
    t_object ob;
    void *outlet0;                   /* "dictionary" and the name */
    void *outlet1;                   /* values of "get", counts of "getsize" */
    void *outlet2;                   /* keys of "getkeys", the answer of "contains" */
    void *outlet3;                   /* names of "getnames" */
    void *proxy;                     /* inlet 1 */
    t_symbol *name;                  /* the attribute "name" */
    struct _dictionary *dictionary;  /* the registered dictionary; the object holds one reference */
    t_object *editor;                /* the open text editor ("jed"), or null */
    char embed;                      /* the attribute "embed" */
    long inletnum;                   /* the proxy's inlet number while a message arrives */
} t_dictobj;

/* Parses a key path: the atom is a symbol, or a long read as its text; "a::b::c" names the key c
 * of the sub-dictionary b of the sub-dictionary a of d. A missing sub-dictionary is made (as a new
 * empty one, replacing what was there) when create is non-zero; otherwise "no dictionary named %s,
 * cannot set value" is reported for the object and the result is -1. When outindex is given and
 * the last part ends in "]", the number after its last "[" goes to *outindex (-2 when it cannot
 * be read or is negative) and that part is cut off. *outdictionary receives the dictionary
 * reached, *outkey the key: 0. Any other atom, or a null dictionary or result place: -1. The
 * caller holds d's lock. */
long dictobj_key_parse(t_dictobj *x, struct _dictionary *d, t_atom *atom, long create,
                       struct _dictionary **outdictionary, t_symbol **outkey, long *outindex);

/* Registers "dict" in "box" and "dictwrap" in "nobox" (once). */
void dictobj_initclass(void);
void dictwrap_initclass(void);

/* The four-character file types of dictionary files. */
#define DICTOBJ_TYPE_JSON 0x4A534F4EU /* 'JSON' */
#define DICTOBJ_TYPE_YAML 0x59414D4CU /* 'YAML' */

/* The suffix rule of dictionary files. *type 'JSON' appends ".json" unless the name ends in it;
 * 'YAML' appends ".yaml" unless it ends in ".yaml" or ".yml"; 0 takes the type from the ending
 * (".json", ".yaml", ".yml"), and a name with none of them gets 'JSON' and ".json"; any other
 * type leaves the name alone. The ending is the text from the last "."; the name buffer holds
 * size bytes and is never overrun. */
void dictobj_enforce_filesuffix(char *name, size_t size, uint32_t *type);

/* Sends the array's atoms: a message named by the first atom when it is a symbol, otherwise
 * "list" with all of them (an empty array sends "list" alone). */
void *outlet_atomarray(void *outlet, struct _atomarray *array);

NOX_EXTERN_C_END

#endif
