/* error: a box that, while listening, sends every reported error out of its outlet as the
 * message `error` followed by the reporting object's name with a colon (when there is one) and
 * the words of the text.
 *
 * The listener list is process-wide and open to outside code: error_subscribe puts an object
 * (which must answer the gimme message `error`) at the front, error_unsubscribe takes its first
 * entry out. error_dispatch is what object_error and error call after posting; error_initclass
 * installs it with post_seterrordispatch.
 *
 * Errors are dispatched on the reporting thread, while listeners are usually switched on the
 * main thread. The list is guarded by a lock and each dispatch walks a copy of it; an entry that
 * leaves the list during a dispatch is skipped from then on, and error_unsubscribe called on one
 * thread waits until a dispatch on another thread has finished calling that listener, so its
 * object may be freed as soon as error_unsubscribe returns. A listener's `error` method must
 * therefore not wait for the thread that unsubscribes it.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_ERROR_H
#define NOX_INTERNALS_ERROR_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Most atoms in one dispatched message, the name atom included. */
#define ERROR_MAXATOMS 255

void error_subscribe(t_object *x);
void error_unsubscribe(t_object *x);
void error_dispatch(t_object *x, const char *text);

/* Entries in the listener list (an object listed twice counts twice). */
long error_listenercount(void);

/* Registers "error" and installs error_dispatch, once. */
void error_initclass(void);

NOX_EXTERN_C_END

#endif
