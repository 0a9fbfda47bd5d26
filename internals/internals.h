/* Start-up registration of the built-in box classes. */
#ifndef NOX_INTERNALS_INTERNALS_H
#define NOX_INTERNALS_INTERNALS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the built-in box classes, once; later calls do nothing. */
void internals_initclass(void);

NOX_EXTERN_C_END

#endif
