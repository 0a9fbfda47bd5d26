// User-interface translations: without a loaded translation each text is its own translation.
#include "core/files/translation.h"

#include "core/kernel/symbol.h"

const char *str_tr(const char *text) { return text; }

t_symbol *gensym_tr(const char *text) { return text ? gensym(text) : nullptr; }

t_symbol *symbol_tr(t_symbol *s) { return s; }
