/* The number boxes: "int" (alias "i"), "float" (the old-style names "f" and "float"), "abs",
 * "accum", "change", "bag" and "random".
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_NUMBERS_H
#define NOX_INTERNALS_NUMBERS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void absval_initclass(void);
void accum_initclass(void);
void bag_initclass(void);
void change_initclass(void);
void integer_initclass(void);
void random_initclass(void);

/* The float box's constructor, bound to the creator entries "f" and "float"; the class "float"
 * is set up on the first instance. */
void *float_new(double value);

/* The assistance texts of int and float. */
void number_assist(t_object *x, void *box, long kind, long index, char *text);

NOX_EXTERN_C_END

#endif
