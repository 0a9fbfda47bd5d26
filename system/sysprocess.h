/* Processes, named semaphores and shared memory.
 *
 * Named counting semaphores and named shared-memory blocks that two processes open by the same
 * name; finding, launching and watching other applications by the path of their bundle (or
 * executable) and by process id; a watcher object whose thread calls back once a watched process
 * has ended. On Linux the process list comes from /proc and applications are started with
 * posix_spawn and an argument vector (never through a shell). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef void *t_syssem; /* the platform's named-semaphore handle */

typedef struct _sysshmem {
    uint64_t size; /* size of the mapped block in bytes */
    void *addr;    /* where the block is mapped */
    int fd;        /* descriptor of the shared-memory object */
} t_sysshmem;

enum { SYSSHMEM_FLAG_READONLY = 1 };

long syssem_create(t_syssem *sem, const char *name, long flags, long value);
long syssem_open(t_syssem *sem, const char *name, long flags);
long syssem_close(t_syssem sem);
long syssem_post(t_syssem sem);
long syssem_wait(t_syssem sem);
long syssem_trywait(t_syssem sem);

long sysshmem_alloc(t_sysshmem **shm, const char *name, long size, long flags);
long sysshmem_open(t_sysshmem **shm, const char *name, long flags);
long sysshmem_close(t_sysshmem *shm);
uint64_t sysshmem_getsize(t_sysshmem *shm);
void *sysshmem_getptr(t_sysshmem *shm);

/* The file reference of an application on Linux: the path of its executable. */
typedef struct _sysprocess_fsref {
    char path[2048];
} t_sysprocess_fsref;

long sysprocess_getcurrentid(void);
long sysprocess_getid(const char *bundlepath);
long sysprocess_getpath(long id, char **path);
/* The serial number on Linux is the process id. */
long getpsnfsref(long psn, t_sysprocess_fsref *ref);
long sysprocess_activate(long id);
long sysprocess_fitsarch(long id);
long sysprocess_launch(const char *bundlepath, const char *arguments);
/* Starts a program with the given arguments, each passed as it is (no shell, no splitting):
 * program is a path, or a name looked up on PATH; args ends with null (null: no arguments).
 * Answers the process id, or 0 when it cannot be started. */
long sysprocess_launchargv(const char *program, const char *const *args);
long sysprocess_isrunning(long id);

/* Copies size bytes at src, an address in this process that may be anything (a number read from a
 * file, say), into dst without faulting: answers 1 when every byte was readable and copied, 0
 * when some of them are not mapped or not readable (dst is then unspecified). */
long sysprocess_readself(void *dst, const void *src, size_t size);

typedef void (*t_sysprocesswatcher_fn)(void *arg);

typedef struct _sysprocesswatcher t_sysprocesswatcher;

t_sysprocesswatcher *sysprocesswatcher_new(long id, t_sysprocesswatcher_fn callback, void *arg);
void sysprocesswatcher_free(t_sysprocesswatcher *x);

NOX_EXTERN_C_END
