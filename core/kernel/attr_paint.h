/* Whether a change of an attribute asks for a redraw.
 *
 * An attribute whose own attribute "paint" is set (non-zero) makes its owner redraw when it
 * changes; the owner hears that as "attr_modified" with the attribute. attr_paints answers 1 for
 * such an attribute and 0 otherwise (also for null), the same as reading "paint" from the
 * attribute by name, without looking it up again while no attribute has been added, deleted or
 * had an attribute of its own set since the last answer (the kernel's attribute change count).
 *
 * C-compatible. */
#ifndef NOX_KERNEL_ATTR_PAINT_H
#define NOX_KERNEL_ATTR_PAINT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

long attr_paints(void *attr);

NOX_EXTERN_C_END

#endif
