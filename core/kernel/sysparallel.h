// Parallel tasks: one job split over pool threads plus the calling thread.
#ifndef NOX_CORE_KERNEL_SYSPARALLEL_H
#define NOX_CORE_KERNEL_SYSPARALLEL_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/systhread.h"

NOX_EXTERN_C_BEGIN

#define SYSPARALLEL_MAX_WORKERS 64

struct _sysparallel_task;

// One worker record with its own data and workerproc. task points back to a task record, whose
// workers field is an array of pointers to records of this type.
typedef struct _sysparallel_worker {
    t_object w_ob;
    void *data;
    method workerproc;
    struct _sysparallel_task *task;
    t_atom_long id;
    double begintime;
    double endtime;
} t_sysparallel_worker;

// A thread record held by value inside a pool's threads array. pool points back to that pool, and
// each record has its own mutex and condition, apart from the pool's pair.
typedef struct _sysparallel_thread {
    t_systhread thread;
    t_systhread_mutex mutex;
    t_systhread_cond cond;
    t_sysparallel_worker *worker;
    t_atom_long state; /* 0 idle, 1 run, 3 quit */
    struct _sysparallel_pool *pool;
} t_sysparallel_thread;

typedef struct _sysparallel_pool {
    // Held by value, so every pool has room for exactly SYSPARALLEL_MAX_WORKERS (64) thread
    // records, whatever the processor count.
    t_sysparallel_thread threads[SYSPARALLEL_MAX_WORKERS];
    t_atom_long busy;
    t_systhread_mutex mutex;
    t_systhread_cond cond;
    long initialised;
} t_sysparallel_pool;

typedef struct _sysparallel_task {
    t_object t_ob;
    void *obex;
    void *data;
    method workerproc;
    t_atom_long workercount;
    // An array of worker pointers, separate from the task's own single data and workerproc fields.
    t_sysparallel_worker **workers;
    char priority;
    char benchmark;
    t_atom_long iteration;
    double begintime;
    double endtime;
    t_atom_long cancel;
    t_sysparallel_pool *pool;
    t_atom_long maxworkercount;
    t_atom_long flags;
} t_sysparallel_task;

// Process-wide plain longs with external linkage, seen by every file that includes this header.
// They have no atomic type or lock of their own.
extern long g_parallel_host_multithreads_low;
extern long g_parallel_host_multithreads_med;
extern long g_parallel_host_multithreads_high;
extern long g_parallel_host_task_owns_threadpool;

void sysparallel_init(void);
long sysparallel_processorcount(void);

t_sysparallel_task *sysparallel_task_new(void *data, method workerproc, long maxworkercount);
t_noxerr sysparallel_task_workercount(t_sysparallel_task *x, long n);
t_noxerr sysparallel_task_execute(t_sysparallel_task *x);
t_noxerr sysparallel_task_cancel(t_sysparallel_task *x);
void sysparallel_task_data(t_sysparallel_task *x, void *data);
void sysparallel_task_workerproc(t_sysparallel_task *x, method workerproc);
void sysparallel_task_free(t_sysparallel_task *x);
void sysparallel_task_benchprint(t_sysparallel_task *x);

t_sysparallel_worker *sysparallel_worker_new(void *data, method workerproc, t_sysparallel_task *task);
t_noxerr sysparallel_worker_execute(t_sysparallel_worker *x);
void sysparallel_worker_free(t_sysparallel_worker *x);

NOX_EXTERN_C_END

#endif
