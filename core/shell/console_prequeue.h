/* The console's pre-queue: lines posted before the console object exists wait here, in order
 * of posting, at most CONSOLE_PREQUEUE_LIMIT of them. Further lines are dropped until the queue is
 * next emptied (by a drain or the attach), which then hands over one error line, "Too many lines
 * (more than 10000) were posted to the Nox Window at once; output truncated.", after the kept
 * ones. When the console is made it attaches its entry: the waiting lines are
 * handed to it in order, and from then on object_poststring hands lines to it directly.
 *
 * Lock order: the pre-queue's mutex is never held while a line function runs, so a line
 * function may post (the line joins the queue and is handed over in turn) and may take the
 * console's own ring mutex. C-compatible. */
#ifndef NOX_SHELL_CONSOLE_PREQUEUE_H
#define NOX_SHELL_CONSOLE_PREQUEUE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define CONSOLE_PREQUEUE_LIMIT 10000

/* Receives one line: the posting object (null for none; it may have been freed since it posted,
 * so check it is alive before use), kind, flags and the text (owned by the caller, valid for the
 * call only). */
typedef void (*t_console_linefn)(void *ctx, t_object *x, long kind, long flags, const char *text);

/* Takes every waiting line out of the pre-queue, oldest first, and hands each to fn (lines posted
 * meanwhile, also from fn itself, are taken too). Returns the number of lines handed over. With a
 * null fn the lines are dropped. */
long console_prequeue_drain(t_console_linefn fn, void *ctx);

/* Number of lines waiting. */
long console_prequeue_count(void);

/* The console attaches itself: the waiting lines are drained into fn in order, and every later
 * line goes to fn directly instead of waiting. Lines posted while the drain runs still arrive after
 * the earlier ones. A null fn detaches: lines wait in the pre-queue again. Detach only when no
 * other thread can be posting (at shut-down). */
void console_prequeue_attach(t_console_linefn fn, void *ctx);

/* 1 when a console is attached. */
long console_prequeue_attached(void);

NOX_EXTERN_C_END

#endif
