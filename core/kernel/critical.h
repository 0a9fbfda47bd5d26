/* Critical regions: the kernel's usual lock, a recursive mutex. The region values null and -1
 * both stand for the global region g_timer_critical, the timer region of the global scheduler,
 * which guards the global scheduler, object registration and patch-cord connection.
 * Regions are recursive: a thread may enter one it holds and exits it as many times.
 * C-compatible. */
#ifndef NOX_KERNEL_CRITICAL_H
#define NOX_KERNEL_CRITICAL_H

#include "core/kernel/systhread.h"

NOX_EXTERN_C_BEGIN

typedef t_systhread_mutex t_critical;

/* The global region. The scheduler sets it when it makes the global scheduler; should a region be
 * entered before that, a recursive mutex is made here on first use, and the scheduler adopts the
 * existing one (it only makes its own when this is still null). Read it with
 * critical_getglobal() when another thread may be making it. */
extern t_critical g_timer_critical;
t_critical critical_getglobal(void);

/* The value that, like null, names the global region. */
#define CRITICAL_GLOBAL ((t_critical)(t_ptr_int)-1)

/* Makes a recursive mutex in *region (nothing when region is null). */
void critical_new(t_critical *region);
/* Frees a region made by critical_new (nothing for null or -1). */
void critical_free(t_critical region);
/* Lock and unlock; null or -1 means the global region. They return the mutex operation's
 * result. */
long critical_enter(t_critical region);
long critical_exit(t_critical region);
/* 0 when entered, non-zero at once when another thread holds the region. */
short critical_tryenter(t_critical region);

/* Debug counters: count one entry or exit, on the interrupt side when the caller is a scheduler
 * (timer) thread and on the event side otherwise; return that test's result. */
long critical_debug_enter(void);
long critical_debug_exit(void);
/* Posts "i-ent %ld i-ex %ld" and "e-ent %ld e-ex %ld" with the four counters. */
void critical_print(void);

NOX_EXTERN_C_END

#endif
