/* User-interface translations: texts shown to the user go through these calls, which answer the
 * text in the chosen translation, or the text itself when there is none. No translation is
 * loaded yet, so every text comes back unchanged. C-compatible. */
#ifndef NOX_FILES_TRANSLATION_H
#define NOX_FILES_TRANSLATION_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

const char *str_tr(const char *text);
struct _symbol *gensym_tr(const char *text);
struct _symbol *symbol_tr(struct _symbol *s);

NOX_EXTERN_C_END

#endif
