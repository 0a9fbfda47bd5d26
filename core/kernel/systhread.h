/* Threads and synchronisation for the whole kernel and for external objects: starting, joining
 * and ending threads, priorities on one fixed scale, denormal flushing, mutexes (plain,
 * error-checking, recursive; made eagerly or on first lock), condition variables, read-write
 * locks of two kinds behind one interface, thread-specific keys, sleeping, the stack limits that
 * message sending uses to refuse runaway recursion, and a small thread identity stack.
 *
 * Results are 0 for success, the platform's error number for a refused platform call, and -1 for
 * a null or invalid argument, unless a function says otherwise. Every function may be called from
 * any thread. C-compatible. */
#ifndef NOX_KERNEL_SYSTHREAD_H
#define NOX_KERNEL_SYSTHREAD_H

#include <pthread.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The platform thread handle. */
typedef void *t_systhread;
/* Pointer to the platform's mutex storage; its kind is fixed at creation. */
typedef void *t_systhread_mutex;
/* Pointer to a platform condition variable with default attributes. */
typedef void *t_systhread_cond;
/* A read-write lock record: an operations table followed by the kind's own state. */
typedef struct _systhread_rwlock *t_systhread_rwlock;
/* A thread-specific key (always without a destructor; see systhread_cleanup_register). */
typedef pthread_key_t t_systhread_key;

/* The entry function of a thread: runs with the argument given to systhread_create; its result
 * is the thread's result (systhread_join keeps the low 32 bits). */
typedef void *(*t_systhread_entry)(void *arg);

/* Flags of systhread_mutex_new / systhread_mutex_newlock. Recursive wins when both are set. */
enum {
    SYSTHREAD_MUTEX_NORMAL = 0,
    SYSTHREAD_MUTEX_ERRORCHECK = 1,
    SYSTHREAD_MUTEX_RECURSIVE = 2
};

/* Kinds of systhread_rwlock_new. */
enum {
    SYSTHREAD_RWLOCK_NORMAL = 0, /* the platform's read-write lock */
    SYSTHREAD_RWLOCK_LITE = 1    /* spinning lock for short sections on real-time paths */
};

/* Priority scale of systhread_create / systhread_setpriority / systhread_getpriority. */
enum {
    SYSTHREAD_PRIORITY_MIN = -30,
    SYSTHREAD_PRIORITY_DEFAULT = 0,
    SYSTHREAD_PRIORITY_MAX = 30
};

/* ---- threads ------------------------------------------------------------------------------ */

/* Starts a thread running entry(arg) and stores its handle in *thread. The stack size and flags
 * are accepted and ignored. A priority other than 0 is applied by the new thread to itself; a
 * refused priority never stops the thread from starting. -1 when the start record cannot be
 * allocated (or entry/thread is null); otherwise the platform's result. */
long systhread_create(t_systhread_entry entry, void *arg, long stacksize, long priority, long flags,
                      t_systhread *thread);
/* Waits for the thread to end; when result is given stores the low 32 bits of the thread's result
 * there. -1 for a null thread, else the platform's result. */
long systhread_join(t_systhread thread, int *result);
long systhread_detach(t_systhread thread);
/* Ends the calling thread with that result, after running the registered per-thread clean-ups.
 * Does not return. */
void systhread_exit(long result);
t_systhread systhread_self(void);
/* Does nothing; 0. */
long systhread_terminate(t_systhread thread);
/* ms > 0 sleeps that many milliseconds; ms <= 0 sleeps -ms microseconds (0 returns at once). */
void systhread_sleep(long ms);
/* 1 when the caller is the thread that ran systhread_init, else 0. */
long systhread_ismainthread(void);
/* 1 when the calling thread has polled a scheduler (systhread_timerstacksetup), else 0. */
long systhread_istimerthread(void);
/* Priorities on the scale -30..30 mapped onto the platform range of the thread's policy. */
long systhread_getpriority(t_systhread thread);
long systhread_setpriority(t_systhread thread, long priority);
/* Flushes denormal results to zero and reads denormal inputs as zero on the calling thread. */
void systhread_eliminatedenormals(void);

/* Per-thread clean-ups: functions registered here run on every thread started by
 * systhread_create when its entry returns (or when it calls systhread_exit), newest registration
 * first, each with its argument. They are how modules release values kept under thread keys,
 * which have no destructors. Registering the same (fn, arg) twice registers it once.
 * systhread_cleanup_register returns 0, or -1 for a null function. */
long systhread_cleanup_register(void (*fn)(void *arg), void *arg);
long systhread_cleanup_unregister(void (*fn)(void *arg), void *arg);
/* Runs the registered clean-ups on the calling thread now (for threads not started here). */
void systhread_cleanup_run(void);

/* ---- stack limits ------------------------------------------------------------------------- */

/* Start-up, on the main thread, before anything else locks: makes the timer-thread key, records
 * the main thread's stack limit and handle, makes the lock that serialises lazy mutex creation.
 * Returns the result of that last creation. Calling it again does nothing and returns 0. */
long systhread_init(void);
/* Records the calling thread as the main thread, with its stack limit. */
void systhread_mainstacksetup(void);
/* Called by every scheduler poll: on any thread but the main thread, stores the calling
 * thread's stack limit under the timer-thread key (marking it as a timer thread). */
void systhread_timerstacksetup(void);
/* The calling thread's stack limit, computed now: the lowest address that message sending may
 * reach on this thread before it refuses. */
void *systhread_getstackbase(void);
/* The address of a local of the call and the calling thread's stack limit. */
void systhread_getstackinfo(void **here, void **limit);
/* 1 when the caller's frame lies below its thread's stack limit, else 0. */
long systhread_stackcheck(void);

/* ---- mutexes and conditions ----------------------------------------------------------------- */

long systhread_mutex_new(t_systhread_mutex *pmutex, long flags);
long systhread_mutex_free(t_systhread_mutex mutex);
long systhread_mutex_lock(t_systhread_mutex mutex);
long systhread_mutex_unlock(t_systhread_mutex mutex);
/* 0 when taken. */
long systhread_mutex_trylock(t_systhread_mutex mutex);
/* Locks the mutex held in *pmutex, creating it first (with flags) when *pmutex is null. Two
 * threads locking the same null variable at once end up with one mutex. */
long systhread_mutex_newlock(t_systhread_mutex *pmutex, long flags);

long systhread_cond_new(t_systhread_cond *pcond, long flags);
long systhread_cond_free(t_systhread_cond cond);
long systhread_cond_wait(t_systhread_cond cond, t_systhread_mutex mutex);
long systhread_cond_signal(t_systhread_cond cond);
long systhread_cond_broadcast(t_systhread_cond cond);

/* ---- read-write locks ----------------------------------------------------------------------- */

/* kind 0 (platform) or 1 (lite); any other kind gives -1 and creates nothing. */
long systhread_rwlock_new(t_systhread_rwlock *plock, long kind);
long systhread_rwlock_free(t_systhread_rwlock lock);
long systhread_rwlock_rdlock(t_systhread_rwlock lock);
long systhread_rwlock_tryrdlock(t_systhread_rwlock lock);
long systhread_rwlock_rdunlock(t_systhread_rwlock lock);
long systhread_rwlock_wrlock(t_systhread_rwlock lock);
long systhread_rwlock_trywrlock(t_systhread_rwlock lock);
long systhread_rwlock_wrunlock(t_systhread_rwlock lock);
/* Spin time in milliseconds (0: wait without limit); -1 for kinds without one. */
long systhread_rwlock_setspintime(t_systhread_rwlock lock, double ms);
long systhread_rwlock_getspintime(t_systhread_rwlock lock, double *ms);

/* The lite kind's operations (each -1 for a null lock). A lite lock whose spin time runs out
 * returns -1 and is left as it was before the call. */
long systhread_lite_rwlock_rdlock(t_systhread_rwlock lock);
long systhread_lite_rwlock_tryrdlock(t_systhread_rwlock lock);
long systhread_lite_rwlock_rdunlock(t_systhread_rwlock lock);
long systhread_lite_rwlock_wrlock(t_systhread_rwlock lock);
long systhread_lite_rwlock_trywrlock(t_systhread_rwlock lock);
long systhread_lite_rwlock_wrunlock(t_systhread_rwlock lock);
long systhread_lite_rwlock_free(t_systhread_rwlock lock);
long systhread_lite_rwlock_setspintime(t_systhread_rwlock lock, double ms);
long systhread_lite_rwlock_getspintime(t_systhread_rwlock lock, double *ms);

/* ---- thread-specific keys ------------------------------------------------------------------- */

/* A non-null destructor posts "systhread_key_create: destructor must be NULL!" and gives -1;
 * register a clean-up with systhread_cleanup_register instead. */
long systhread_key_create(t_systhread_key *key, void (*destructor)(void *));
long systhread_key_delete(t_systhread_key key);
long systhread_setspecific(t_systhread_key key, const void *value);
void *systhread_getspecific(t_systhread_key key);

/* ---- thread identity stack ------------------------------------------------------------------ */

/* capacity, count, then capacity slots of thread identities. Not synchronised: callers that
 * share one stack between threads serialise their calls. */
typedef struct _threadstack {
    t_atom_long capacity;
    t_atom_long count;
    void *slots[1]; /* really `capacity` slots */
} t_threadstack;

t_threadstack *threadstack_new(long capacity);
void threadstack_free(t_threadstack *ts);
/* Pushes the calling thread's identity; a push onto a full stack is ignored. */
void threadstack_push(t_threadstack *ts);
/* Removes the calling thread's topmost entry; nothing when it has none. */
void threadstack_pop(t_threadstack *ts);
/* 0 when empty; otherwise stores the top identity and returns the count. */
long threadstack_top(t_threadstack *ts, void **identity);
/* 0 when empty; otherwise stores the address of the first slot and returns the count. */
long threadstack_stack(t_threadstack *ts, void ***slots);

NOX_EXTERN_C_END

#endif
