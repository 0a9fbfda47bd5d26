/* Quit tasks: functions registered to run once when the application shuts down, newest first. */
#ifndef NOX_KERNEL_QUITTASK_H
#define NOX_KERNEL_QUITTASK_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef void (*t_quittask_fn)(void *arg);

typedef struct _quittask {
    t_quittask_fn fn;
    void *arg;
    struct _quittask *next; /* the next older record */
} t_quittask;

/* Pushes a record; answers it, or null when no memory is left. */
t_quittask *quittask_install(method fn, void *arg);
/* Unlinks and frees the first record, from the newest, with this function. */
void quittask_remove(method fn);
/* The same, for the first record with this function and argument. */
void quittask_remove2(method fn, void *arg);
/* Pops the records one by one, newest first, calls each and frees it. */
void quittask_exec(void);

NOX_EXTERN_C_END

#endif
