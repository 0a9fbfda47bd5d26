/* Relocatable blocks: the platform memory manager the kernel's handles live on.
 *
 * A handle is a pointer to a master pointer to the data. The data may move when the size
 * changes, except while the handle is locked (state bit 128): then a resize that cannot be done
 * in place is refused. Every call records its result as the calling thread's last memory error,
 * read with syshandle_memerror. C-compatible. */
#ifndef NOX_SYSHANDLE_H
#define NOX_SYSHANDLE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define SYSHANDLE_STATE_LOCKED 128

/* Result codes (also the last memory error). */
enum {
    SYSHANDLE_ERR_NONE = NOX_ERR_NONE,
    SYSHANDLE_ERR_LOCKED = NOX_ERR_GENERIC,         /* a locked handle cannot move */
    SYSHANDLE_ERR_NULL = NOX_ERR_INVALID_PTR,       /* null or disposed handle */
    SYSHANDLE_ERR_OUT_OF_MEM = NOX_ERR_OUT_OF_MEM   /* memory exhausted */
};

/* A new unlocked handle of size bytes (contents undefined), or null when memory is exhausted. */
t_handle syshandle_new(t_ptr_size size);
/* Releases the handle and its data; null is ignored. */
void syshandle_dispose(t_handle h);
/* The size in bytes; 0 for null. */
t_ptr_size syshandle_size(t_handle h);
/* Sets the size, keeping the first min(old, new) bytes; the data may move unless locked.
 * On failure the handle keeps its old size and data. */
t_noxerr syshandle_setsize(t_handle h, t_ptr_size size);
void syshandle_lock(t_handle h);
void syshandle_unlock(t_handle h);
/* The state flags: SYSHANDLE_STATE_LOCKED when locked; 0 for null. */
short syshandle_getstate(t_handle h);
/* The result of the calling thread's last handle call. */
t_noxerr syshandle_memerror(void);

NOX_EXTERN_C_END

#endif
