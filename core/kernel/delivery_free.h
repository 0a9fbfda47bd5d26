/* Freeing an object that a delivery may still be inside of: a box deleted by its own output, or
 * by the output of something it sent to, must not lose its memory while its method is still on
 * the stack.
 *
 * outlet_free_after_delivery frees the object with object_free once the calling thread's
 * outermost delivery (or hold, below) has returned; at once when the thread is inside none.
 * Objects wait per thread and go in the order given.
 *
 * outlet_hold_begin / outlet_hold_end open and close a section that counts as a delivery: frees
 * asked for meanwhile wait for its end, so no address is reused inside it (a walk that holds
 * objects by address opens one). They nest, with each other and with deliveries.
 *
 * outlet_free_after_delivery_owned does the same and notes the object the freed one belongs to:
 * outlet_free_pending_of(owner) frees at once what waits on the calling thread for that owner (a
 * patcher being freed frees the boxes deleted from it while it still lives).
 * outlet_free_pending_now frees at once everything the calling thread has waiting;
 * outlet_free_pending_count tells how many wait.
 *
 * outlet_free_when_unreachable frees the object with object_free once every thread that was
 * inside a delivery or hold at the moment of the call has left its outermost one (at once when
 * none was). For a record that other threads read without a lock: the writer unlinks it first,
 * then hands it here; a reader opens a hold before it finds the record and reads it only inside.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_DELIVERY_FREE_H
#define NOX_KERNEL_DELIVERY_FREE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void outlet_free_after_delivery(void *o);
void outlet_free_after_delivery_owned(void *o, void *owner);
void outlet_free_pending_of(void *owner);
void outlet_hold_begin(void);
void outlet_hold_end(void);
void outlet_free_pending_now(void);
t_atom_long outlet_free_pending_count(void);
void outlet_free_when_unreachable(void *o);

NOX_EXTERN_C_END

#endif
