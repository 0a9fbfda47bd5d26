/* The pending-loadbang queue as the kernel sees it: the loader, the message-buffer loader and the
   patcher model call these names; the built-in objects own the queue and install its functions
   at start-up. Until they do, there is no queue: every call does nothing. Main thread only. */
#ifndef NOX_KERNEL_LOADBANG_QUEUE_H
#define NOX_KERNEL_LOADBANG_QUEUE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _loadbang_queuehooks {
    void (*queueobject)(t_object *patcher);   /* put a patcher at the head of the queue */
    void (*deleteobject)(t_object *patcher);  /* take a freed patcher out of the queue */
    void (*dequeue)(void);                    /* serve the queue, oldest first */
    void (*clearqueue)(void);                 /* empty it without sending (not while serving) */
    void (*patcher)(t_object *patcher);       /* loadbang a whole patcher tree */
} t_loadbang_queuehooks;

/* Installs the queue's functions (copied); null removes them. */
void loadbang_setqueuehooks(const t_loadbang_queuehooks *hooks);
/* Copies the functions installed now into hooks (all null when none), so that whoever installs
   its own for a while can put these back. */
void loadbang_getqueuehooks(t_loadbang_queuehooks *hooks);

void loadbang_queueobject(t_object *patcher);
void loadbang_deleteobject(t_object *patcher);
void loadbang_dequeue(void);
void loadbang_clearqueue(void);
void loadbang_patcher(t_object *patcher);

NOX_EXTERN_C_END

#endif
