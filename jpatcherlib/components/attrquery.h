/* Questions the inspector asks about one attribute of one object, read from the attribute's own
 * attributes ("label", "style", "category", "save", "jboxattr", "selfsave", "defaultname",
 * "unique", "invisible", "alias", "dynamicattr"), and the attribute's value as text.
 * Each takes the object and the attribute name; a missing object or attribute answers 0 (or the
 * empty answer). Main thread. C-compatible. */
#ifndef NOX_COMPONENTS_ATTRQUERY_H
#define NOX_COMPONENTS_ATTRQUERY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* 1 when the object has the attribute and the attribute carries "defaultname". */
long object_attr_hasdefault(t_object *x, t_symbol *name);
/* 1 when the attribute's "save", "jboxattr" or "selfsave" is nonzero (read in that order). */
long object_attr_saveable(t_object *x, t_symbol *name);
/* The attribute's "label"; the name itself when there is none or it is the empty symbol. */
t_symbol *object_attr_getlabel(t_object *x, t_symbol *name);
/* The attribute's "category"; null when there is none or it is the empty symbol. */
t_symbol *object_attr_getcategory(t_object *x, t_symbol *name);
/* The editor the value column uses: the "style" when there is one ("enum" becomes "fontsize" for
 * the attributes "fontsize" and "default_fontsize"), else derived from the attribute: two or more
 * elements, "atom" and "symbol" give "text", "float32"/"float64" "flonum", "char"/"long"
 * "number", "text_onesymbol" itself, anything else "text". Null without the attribute. */
t_symbol *object_attr_geteditortype(t_object *x, t_symbol *name);
/* 0 for two or more elements; else 2 for "float32"/"float64", 1 for "char"/"long", 0 otherwise. */
long object_attr_numeric(t_object *x, t_symbol *name);
/* 1 when the object has the attribute and "parameter_enable", and the attribute's "category" is
 * "Parameter". */
long object_attr_isparam(t_object *x, t_symbol *name);

/* The value as text (0). A missing value gives the shared empty text with size 0, which is not
 * freed; any other text is a new block of *size bytes the caller frees with sysmem_freeptr.
 * Numbers are written as the attribute writes them; an object value answering "getattrtext"
 * (name, count, atoms, &size, &text) writes its own text. With frozen set, the frozen value is
 * read instead, floats with two decimals. -1 for null arguments. */
t_noxerr object_attr_gettext(t_object *x, t_symbol *name, long *size, char **text);
t_noxerr object_attr_gettext_frozen(t_object *x, t_symbol *name, long frozen, long *size, char **text);
/* True when a text from the two calls above has to be freed by its caller. */
long object_attr_text_isowned(const char *text);

/* 1 when the attribute exists and its "unique" is nonzero. */
long object_attr_unique(t_object *x, t_symbol *name);
/* 1 when the user can read the attribute, it has no "alias", and its "invisible" and
 * "dynamicattr" are 0. */
long object_attr_inspectable(t_object *x, t_symbol *name);
/* 1 for a parameter attribute (category "Parameter") of an object whose "parameter_enable" is 0;
 * never for "parameter_enable" itself, nor for an object without it. */
long object_attr_params_purgeable(t_object *x, t_symbol *name);

NOX_EXTERN_C_END

#endif
