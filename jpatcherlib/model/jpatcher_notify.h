/* What a view asks of the patcher's notification channels while it handles a notification.
 *
 * A box or cord freed on a thread other than the main one has its "free" notification (and any
 * notification raised for it before) queued for the main thread while its memory is given back
 * at once. Such a row still reaches the views, but the object it names is gone: a view must then
 * find its own view of the object by address only and never read the object. Rows other than
 * "free" for an object already gone are dropped before they reach the views.
 *
 * C-compatible. */
#ifndef NOX_JPATCHERLIB_MODEL_JPATCHER_NOTIFY_H
#define NOX_JPATCHERLIB_MODEL_JPATCHER_NOTIFY_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* 1 while the notification being delivered names `o` and `o` is already freed; else 0. */
long jpatcher_notifyobjectgone(t_object *o);

NOX_EXTERN_C_END

#endif
