/* The message box ("message"): a text box holding atoms that it evaluates for every message it
 * gets, the message's atoms standing for $1 … $9. C-compatible. */
#ifndef NOX_INTERNALS_MESSAGE_H
#define NOX_INTERNALS_MESSAGE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers the class in "box", once. */
void message_initclass(void);

NOX_EXTERN_C_END

#endif
