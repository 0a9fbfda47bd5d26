/* The JSON reader (class "jsonreader", name space "nobox"): JSON text into the kernel's values.
 * Objects become dictionaries, arrays atom arrays (owning their objects), strings string objects
 * (the unescaped spellings ";", ",", "$1".."$9" and "$<digit><text>" become separator and dollar
 * atoms), numbers long and float atoms; true, false and null make no atom in an array and an
 * atom of kind none as a dictionary value.
 *
 * A table-driven state machine: every byte is classified, the class and the state give the next
 * state or an action, and the actions push and pop a stack of partial values. A failed parse
 * returns -1 and jsonreader_errorstring describes where and what was expected. A text that ends
 * before its top-level value is complete also fails (-1), with the description of the state it
 * ended in.
 *
 * A reader is used by one thread at a time.
 *
 * C-compatible. */
#ifndef NOX_FORMATS_JSONREADER_H
#define NOX_FORMATS_JSONREADER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

/* Modes of stack entries (names in error texts): */
enum {
    JSON_MODE_UNKNOWN = 0,
    JSON_MODE_DONE = 1,
    JSON_MODE_DICTIONARY = 2,
    JSON_MODE_KEY = 3,
    JSON_MODE_STRING = 4,
    JSON_MODE_DICTVALUE = 5,
    JSON_MODE_VALUE = 6,
    JSON_MODE_NUMBER = 7,
    JSON_MODE_STRING2 = 8,
    JSON_MODE_ARRAY = 9
};

typedef struct _jsonreader_stack_entry {
    t_object ob;
    struct _jsonreader *reader;
    t_atom_long mode;
    t_atom_long argc;  /* atoms collected */
    t_atom_long room;  /* atoms the block can hold */
    t_atom *argv;
} t_jsonreader_stack_entry;

typedef struct _jsonreader {
    t_object ob;
    const char *text;
    t_atom_long size;
    t_atom_long pos;
    t_atom_long state;
    t_atom_long result;
    struct _linklist *stack; /* newest entry first */
    t_symbol *key;
    char *token;
    t_atom_long tokensize;
    t_atom_long tokenlen;
    t_atom_long escaped;
    t_atom_long line;
    t_atom_long charcount;
    t_atom_long linestart;
    t_atom_long finalmode;
} t_jsonreader;

void jsonreader_initclass(void);

t_jsonreader *jsonreader_new(void);
/* The class's free method: empties the reader. A reader is freed with object_free. */
void jsonreader_free(t_jsonreader *x);
t_noxerr jsonreader_parse(t_jsonreader *x, const char *text, t_atom *out);
t_noxerr jsonreader_parse_len(t_jsonreader *x, const char *text, t_atom_long length, t_atom *out);
t_noxerr jsonreader_errorstring(t_jsonreader *x, char *out);
/* Bounded form: at most `size` bytes, terminated. jsonreader_errorstring assumes 512 bytes. */
t_noxerr jsonreader_errorstring_len(t_jsonreader *x, char *out, t_atom_long size);
t_atom_long jsonreader_gettopmode(t_jsonreader *x);
t_noxerr jsonreader_append_atoms(t_jsonreader *x, t_atom_long argc, t_atom *argv);
const char *jsonreader_modestring(t_jsonreader *x);

const char *json_skipobject(const char *text);
const char *json_skiparray(const char *text);

#define JSONREADER_ERRORSTRING_SIZE 512
/* The deepest nesting of objects and arrays a text may have; deeper texts fail to parse. */
#define JSONREADER_MAXDEPTH 512

NOX_EXTERN_C_END

#endif
