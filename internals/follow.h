/* follow: the score follower, on seq's record (internals/seq.h). */
#ifndef NOX_INTERNALS_FOLLOW_H
#define NOX_INTERNALS_FOLLOW_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the class "follow" in "box"; later calls do nothing. */
void follow_initclass(void);

NOX_EXTERN_C_END

#endif
