/* The JSON writer (class "jsonwriter", name space "nobox"): dictionaries, atom arrays and atoms
 * as JSON text in the fixed layout of patcher and preference files: tab indentation, " : "
 * between key and value, arrays on one line, a nested dictionary's closing brace on its own
 * line. Writing the same values twice gives byte-identical text.
 *
 * Usual sequence: jsonwriter_new, jsonwriter_writedictionary, jsonwriter_getoutput,
 * jsonwriter_detachoutput(w, 1) when the text must outlive the writer, object_free.
 * A writer is used by one thread at a time.
 *
 * C-compatible. */
#ifndef NOX_FORMATS_JSONWRITER_H
#define NOX_FORMATS_JSONWRITER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _jsonwriter {
    t_object ob;
    t_atom_long depth;    /* current indentation level */
    t_handle output;      /* zero-terminated text */
    t_atom_long length;   /* bytes of text written */
    t_atom_long entry;    /* the current dictionary has written an entry */
    t_atom_long detached; /* the caller owns `output` */
    t_atom_long room;     /* bytes `output` holds */
    t_atom_long toodeep;  /* a dictionary or array would have opened past JSONREADER_MAXDEPTH */
} t_jsonwriter;

void jsonwriter_initclass(void);

t_jsonwriter *jsonwriter_new(void);
void jsonwriter_free(t_jsonwriter *x);
t_noxerr jsonwriter_writedictionary(t_jsonwriter *x, t_object *d);
t_noxerr jsonwriter_writeatomarray(t_jsonwriter *x, t_object *a);
t_noxerr jsonwriter_writeatom(t_jsonwriter *x, const t_atom *a);
t_noxerr jsonwriter_getoutput(t_jsonwriter *x, t_handle *out);
t_noxerr jsonwriter_detachoutput(t_jsonwriter *x, t_atom_long flag);
/* Writes a dictionary or atom array (by `write`) with a new writer and hands its text to the
 * caller as a handle the caller frees; the "usual sequence" above as one call. Values nested
 * deeper than the JSON reader reads (JSONREADER_MAXDEPTH) are not written: the writer answers
 * -1, posts "JSON text not written: nesting deeper than 512 levels" and hands out nothing, so
 * nothing is written that could not be read again. */
t_noxerr jsonwriter_writetohandle(t_object *what, t_noxerr (*write)(t_jsonwriter *, t_object *),
                                  t_handle *out);
void jsonwriter_writeline(t_jsonwriter *x, const char *text);
void jsonwriter_write(t_jsonwriter *x, const char *text);
void jsonwriter_writestring(t_jsonwriter *x, const char *text);

NOX_EXTERN_C_END

#endif
