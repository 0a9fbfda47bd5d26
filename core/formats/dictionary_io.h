/* Dictionaries as JSON files in a folder of the path table: one read and one write, shared by
 * the preferences, the object defaults, prototype files and presets. C-compatible. */
#ifndef NOX_FORMATS_DICTIONARY_IO_H
#define NOX_FORMATS_DICTIONARY_IO_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Reads the JSON file into a new dictionary (*d, which the caller frees). A null d answers -1;
 * *d is null first and stays null on any failure, and when the text holds another value than a
 * dictionary (then the answer is 0). An open error is answered as it is; a parse error writes
 * "dictionary_read error in <name>:", the reader's description and an empty line to the system
 * log, and is answered. */
t_noxerr dictionary_read(const char *filename, short path, struct _dictionary **d);
/* Writes the dictionary as JSON text, file type "JSON"; an existing file is replaced only once the
 * new text is complete. A file that cannot be created posts "error %d writing %s" and answers
 * the error. */
t_noxerr dictionary_write(struct _dictionary *d, const char *filename, short path);

/* Writes JSON text (a zero-terminated handle) as a file of type "JSON" with native line breaks, as
 * dictionary_write does once it has the text. */
t_noxerr dictionary_writetext(t_handle text, const char *filename, short path);

NOX_EXTERN_C_END

#endif
