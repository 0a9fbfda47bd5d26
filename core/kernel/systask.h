// Background tasks: fire-and-forget requests served in arrival order by four worker threads.
#ifndef NOX_CORE_KERNEL_SYSTASK_H
#define NOX_CORE_KERNEL_SYSTASK_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Background tasks. Both functions are called as fn(owner, arguments, request). */
typedef void (*t_backgroundtask_fn)(void *owner, void *args, void *request);

long backgroundtask_execute(void *owner, void *args, method task, method completion, void **request,
                            t_atom_long flags);
long backgroundtask_execute_method(void *target, t_symbol *sel, long argc, t_atom *argv,
                                   void *completiontarget, t_symbol *completionsel,
                                   long completionargc, t_atom *completionargv, void **request,
                                   t_atom_long flags);
long backgroundtask_join(void *request);
long backgroundtask_cancel(void *request);
void backgroundtask_join_object(void *object);
void backgroundtask_purge_object(void *object);
void backgroundtask_init(void);
void backgroundtask_terminate(void);

NOX_EXTERN_C_END

#endif
