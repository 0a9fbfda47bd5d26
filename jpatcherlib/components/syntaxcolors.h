/* The syntax colours of the code editors, for external object bundles and script engines: the one
 * colour table shared by the JavaScript, Lua and expression tokenisers, and the run-time lists of
 * function names those tokenisers colour apart from plain identifiers. Main thread only (the lists
 * are not locked). C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_SYNTAXCOLORS_H
#define NOX_JPATCHERLIB_COMPONENTS_SYNTAXCOLORS_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Adds the zero-terminated UTF-8 name to a function-name list of the language named by syntax
 * (".js", ".lua", and ".luxexpr" or ".expr" for the expression language): flag 0 picks the core
 * functions (token type 10), any other flag the second list (type 11: the JavaScript object
 * functions, or the user functions of the other two). A name already in the list is not added
 * again. Another syntax, or a null name, does nothing. */
void syntax_addtoken(t_symbol *syntax, const char *name, long flag);

/* The colour of token type index (0 to 12) as 32-bit ARGB (alpha in the top byte); opaque black
 * (0xFF000000) for any other index. */
uint32_t syntax_getcolor(int index);

NOX_EXTERN_C_END

#endif
