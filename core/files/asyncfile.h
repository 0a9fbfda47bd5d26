/* Asynchronous files: reads, writes, length queries and closing carried out by one worker thread,
 * in the order they were asked for, so that objects streaming from disk never block the scheduler
 * or the audio thread. A request may wait for its answer and may name a completion callback, which
 * runs on the worker thread.
 *
 * The worker starts with the first asynchronous file and stops at quit (asyncfile_terminate is a
 * quit task). Requests queue in a ring of ASYNCFILE_SLOTS slots under one mutex; a full ring or a
 * stopping service refuses a request with -1 and never calls its callback. Requests on a closed or
 * unknown file give the result -1 and still call back.
 *
 * The parameters record belongs to the caller and must stay alive until its request is done (its
 * callback has returned, or a waiting call has come back). Once a file is made only the worker
 * touches its handle. C-compatible; exported to external objects. */
#ifndef NOX_FILES_ASYNCFILE_H
#define NOX_FILES_ASYNCFILE_H

#include "core/files/sysfile.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Slots in the request ring: at most this many requests wait at once. */
#define ASYNCFILE_SLOTS 4096

/* Request codes. */
enum {
    ASYNCFILE_READ = 1,
    ASYNCFILE_WRITE = 2,
    ASYNCFILE_CLOSE = 3,
    ASYNCFILE_GETEOF = 4,
    ASYNCFILE_SETEOF = 5,
    ASYNCFILE_STOP = 116
};

/* Request flags. */
enum { ASYNCFILE_FLAG_WAIT = 0x1 /* the caller waits until the request is done */ };

/* Slot states. */
enum { ASYNCFILE_SLOT_FREE = 0, ASYNCFILE_SLOT_QUEUED = 1, ASYNCFILE_SLOT_TAKEN = 2 };

/* An asynchronous file. */
typedef struct _asyncfile {
    t_sysfile *file;   /* null once closed */
    t_atom_long value; /* the caller's own */
    long permission;   /* as given to asyncfile_create */
} t_asyncfile;

struct _asyncfile_params;

/* A completion callback: called on the worker thread with the request's parameters once the
 * request is done (a and b are null for the worker's own completions). It must not block. */
typedef void (*t_asyncfile_callback)(struct _asyncfile_params *params, void *a, void *b);

/* The parameters of one request. */
typedef struct _asyncfile_params {
    t_asyncfile *file;
    uint32_t type;                  /* request code */
    uint32_t flags;                 /* ASYNCFILE_FLAG_WAIT */
    int64_t requested;              /* bytes to read or write */
    int64_t done;                   /* bytes read or written */
    void *buffer;                   /* the caller's bytes */
    int64_t position;               /* from the start of the file; the length for the length requests */
    t_asyncfile_callback callback;  /* or null */
    void *callbackdata;             /* the caller's own, for the callback */
    long result;                    /* the file system's result; -1 for a closed or unknown file */
} t_asyncfile_params;

/* One slot of the request ring. */
typedef struct _asyncfile_slot {
    long state;                 /* ASYNCFILE_SLOT_FREE (free or done), _QUEUED, _TAKEN */
    t_asyncfile_params *params; /* the queued request */
    uint64_t ticket;            /* the request's number in queue order (0 for none yet) */
} t_asyncfile_slot;

/* ---- parameters ------------------------------------------------------------------------------ */

/* A cleared record (null when no memory is left). */
t_asyncfile_params *asyncfile_params_new(void);
/* Clears a record. */
void asyncfile_params_default(t_asyncfile_params *params);
void asyncfile_params_free(t_asyncfile_params *params);

/* ---- files ----------------------------------------------------------------------------------- */

/* Starts the service on first use and makes an asynchronous file holding the value and the
 * permission. Permissions 2 and 3 make the file (with the four-char type) when it does not exist
 * and open an existing one as it is; other permissions open an existing file with that permission.
 * Answers the file system's error, or -1 when the record cannot be had (no memory, a null out
 * argument, or a service that has stopped). *out is written only on success. */
t_noxerr asyncfile_create(const char *name, short path, long permission, uint32_t type,
                          t_asyncfile **out, t_atom_long value);
/* Set the type to read or write and queue the request: 0, or -1 when it was refused. */
long asyncfile_read(t_asyncfile_params *params);
long asyncfile_write(t_asyncfile_params *params);
/* Queue a length request and wait for it: the file system's result (-1 when refused or closed).
 * *length is written on success. */
long asyncfile_geteof(t_asyncfile *file, int64_t *length);
long asyncfile_seteof(t_asyncfile *file, int64_t length);
/* Closes an open file through the worker and waits for it, then frees the record. Answers 0.
 * A close waits for room in a full ring rather than lose the file's writes; once the service has
 * stopped the handle is closed directly. */
long asyncfile_close(t_asyncfile *file);

/* ---- callbacks and the request ring ----------------------------------------------------------- */

/* A callback is the function itself; freeing one does nothing. */
t_asyncfile_callback asyncfile_callback_new(t_asyncfile_callback fn);
void asyncfile_callback_free(t_asyncfile_callback fn);

/* Queues a request: -1 for no parameters, a stopping service (any request but the stop request)
 * or a full ring; else 0, after the request is done when it carries the wait flag. */
long asyncfile_makerequest(t_asyncfile_params *params);
/* Calls the slot's callback with (params, a, b), then marks the slot done and wakes its waiters. */
void asyncfile_completerequest(t_asyncfile_slot *slot, void *a, void *b);
/* Waits until the request now in the slot is done. */
void asyncfile_waitrequest(t_asyncfile_slot *slot);

/* ---- the service ------------------------------------------------------------------------------ */

/* Starts the service once: the ring, its lock, the worker thread (system default priority and
 * stack) and the quit task. */
void asyncfile_init(void);
/* The quit task: refuses every new request, lets the worker serve what is queued, stops it and
 * waits for it to end. Calling it again does nothing. */
void asyncfile_terminate(void);

NOX_EXTERN_C_END

#endif
