/* thispatcher passes every message it receives to the patcher it sits in; the patcher's answers
 * leave through its two outlets. While a message is passed, the left and right outlets of the
 * passing thispatcher are the things of the symbols "g_thispatcher_out" and "g_thispatcher_out2"
 * (null otherwise); a patcher method that answers sends through them. Each pass saves the slots
 * and puts them back afterwards, so a pass nested inside another's reply leaves the outer
 * thispatcher's outlets in place.
 *
 * "#Q" is bound to the latest thispatcher made until its `end` message, and unbound when that
 * thispatcher is freed.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_THISPATCHER_H
#define NOX_INTERNALS_THISPATCHER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers "thispatcher", once. */
void thispatcher_initclass(void);

NOX_EXTERN_C_END

#endif
