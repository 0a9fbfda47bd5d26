/* Deleting a box of its patcher while deliveries may still be inside it.
 *
 * jbox_delete: the box leaves its patcher at once (its visits are marked gone, its cords freed, the
 * views and the name table told "free", the box taken out of the list) and is freed once the
 * delivery that deleted it has returned (outlet_free_after_delivery, core/kernel/delivery_free.h);
 * off the main thread, after the queued notice has reached the views. A second call does nothing.
 * The box carries JBOX_STATE_DELETED from then on, and its free skips what already happened.
 *
 * jbox_deletecount counts every box deletion and box free of the process: a walk that holds boxes
 * by address compares it before and after to see whether any may have gone.
 *
 * C-compatible. */
#ifndef NOX_MODEL_JBOX_DELETE_H
#define NOX_MODEL_JBOX_DELETE_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

enum { JBOX_STATE_DELETED = 4 };

void jbox_delete(t_jbox *b);
t_atom_ulong jbox_deletecount(void);

NOX_EXTERN_C_END

#endif
