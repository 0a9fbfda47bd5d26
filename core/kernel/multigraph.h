// Directed graphs of nodes joined by edges between numbered outlets and inlets: source and sink
// lists, dependency orders, neighbour walks, cycle refusal, and a parallel walk in dependency
// order over a parallel task.
#ifndef NOX_CORE_KERNEL_MULTIGRAPH_H
#define NOX_CORE_KERNEL_MULTIGRAPH_H

#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"
#include "core/kernel/sysparallel.h"
#include "core/kernel/systhread.h"

// Declares the graph's data and calls: nodes carry one edge list per numbered inlet and outlet
// plus degree counts, edges name both ends and ports, and a graph lists its nodes, edges, sources
// and sinks. A scheduler holds a graph's dependency order and readiness counts, and a parallel
// iterator drives it with a worker task, calling a visit function once per node, each node after
// every node feeding it.
NOX_EXTERN_C_BEGIN

typedef struct _multinode {
    t_object mn_ob;
    t_atom_long flags; /* 1 or 2: client not owned; else owned (4: sysmem_freeptr, else object_free) */
    // Freed with the node according to the ownership bits in flags.
    void *client;
    t_atom_long numinlets;
    // One list per inlet, numinlets long, of the edges arriving there; each of those edges also
    // sits in its source's outlet list.
    t_linklist **inlets;
    // Edges counted by multinode_connect; zero places the node among the graph's sources.
    t_atom_long indegree;
    t_atom_long numoutlets;
    t_linklist **outlets;
    // Zero places the node among the graph's sinks.
    t_atom_long outdegree;
    t_atom_long readycount; /* changed atomically during a parallel pass */
} t_multinode;

typedef struct _multiedge {
    t_object me_ob;
    // Same ownership bits as a node's flags, applied to data when the edge is freed.
    t_atom_long flags;
    void *data;
    t_multinode *source;
    t_atom_long outlet;
    t_multinode *target;
    t_atom_long inlet;
} t_multiedge;

typedef struct _multigraph {
    t_object mg_ob;
    t_atom_long flags;
    void *owner;
    // Every node and edge listed here is freed with the graph.
    t_linklist *nodes;
    t_linklist *edges;
    // Nodes with indegree 0 and nodes with outdegree 0, kept by multigraph_update and
    // multigraph_updatefast.
    t_linklist *sources;
    t_linklist *sinks;
} t_multigraph;

typedef struct _multigraph_scheduler {
    t_object ms_ob;
    t_systhread_mutex mutex;
    t_systhread_cond cond;
    t_multigraph *graph;
    // Nodes not yet taken this pass, in dependency order; done holds the taken ones in the order
    // taken.
    t_linklist *pending;
    t_linklist *done;
    // Workers currently not waiting inside multigraph_scheduler_acquire.
    t_atom_long active;
    // Pending nodes whose feeders have all finished.
    t_atom_long ready; /* -1 once a pass is over */
} t_multigraph_scheduler;

// Runs on a worker thread; nodes that do not feed each other can be visited at the same time.
typedef void (*t_multigraph_visitfn)(t_sysparallel_worker *worker, t_multinode *node, void *data);

typedef struct _multigraph_parallel_iterator {
    t_sysparallel_task *task;
    t_multigraph_scheduler *scheduler;
    // Handed to visit; defaults to the iterator itself.
    void *data;
    t_multigraph_visitfn visit;
} t_multigraph_parallel_iterator;

/* Neighbour-walk flags. */
enum {
    // Follow edges into each node, toward its feeders; without it the walk follows outgoing edges.
    MULTINODE_ITER_INCOMING = 1,
    // Hand out edges instead of nodes; overrides MULTINODE_ITER_CLIENT.
    MULTINODE_ITER_EDGES = 2,
    // Hand out each neighbour's client pointer instead of the node.
    MULTINODE_ITER_CLIENT = 4,
    // Hand out each item once, which also lets a walk over a cycle end.
    MULTINODE_ITER_UNIQUE = 8,
    // A nonzero callback result stops the current level of the walk.
    MULTINODE_ITER_STOP = 0x10,
    // Only direct neighbours are handed out.
    MULTINODE_ITER_NORECURSE = 0x20,
    // Hand out the start node first (ignored together with MULTINODE_ITER_EDGES).
    MULTINODE_ITER_SELF = 0x40
};

// Returns nonzero to ask for a stop, which takes effect only with MULTINODE_ITER_STOP.
typedef long (*t_multinode_iterfn)(void *item, void *data);

void multinode_init(void);
void multigraph_init(void);

t_multinode *multinode_new(long inlets, long outlets, void *client, t_atom_long flags);
long multinode_resizeio(t_multinode *x, long inlets, long outlets);
void multinode_free(t_multinode *x);
t_multiedge *multiedge_new(t_multinode *source, long outlet, t_multinode *target, long inlet, void *data,
                           t_atom_long flags);
t_multiedge *multinode_connect(t_multinode *source, long outlet, t_multinode *target, long inlet, void *data,
                               t_atom_long flags);
t_multiedge *multinode_disconnect(t_multinode *source, long outlet, t_multinode *target, long inlet);
void multiedge_disconnect(t_multiedge *x, t_multinode *except);
void multiedge_free(t_multiedge *x);

t_multigraph *multigraph_new(void *owner, t_atom_long flags);
void multigraph_free(t_multigraph *x);
long multigraph_add(t_multigraph *x, t_multinode *node);
long multigraph_remove(t_multigraph *x, t_multinode *node);
// Returns -1 when the edge would close a cycle or cannot be made; the relaxed form skips the cycle
// check.
long multigraph_connect(t_multigraph *x, t_multinode *source, long outlet, t_multinode *target, long inlet,
                        void *data, t_atom_long flags);
long multigraph_connect_relaxed(t_multigraph *x, t_multinode *source, long outlet, t_multinode *target,
                                long inlet, void *data, t_atom_long flags);
long multigraph_disconnect(t_multigraph *x, t_multinode *source, long outlet, t_multinode *target, long inlet);
long multigraph_disconnectnode(t_multigraph *x, t_multinode *node);
long multigraph_update(t_multigraph *x, t_multinode *node);
long multigraph_updatefast(t_multigraph *x, t_multinode *node, const t_multinode *before);
// Returns a list the caller frees, or null with *cyclenode naming a node on a cycle.
t_linklist *multigraph_dependency_chain(t_multigraph *x, t_multinode **cyclenode);
t_linklist *multinode_dependency_chain(t_multinode *x, t_multinode **cyclenode);
long multinode_iterfun(t_multinode *x, long flags, t_multinode_iterfn fn, void *data);
long multinode_hasdescendant(t_multinode *x, t_multinode *other);

t_multigraph_scheduler *multigraph_scheduler_new(t_multigraph *graph);
// Returns null once the pass is over, which ends a worker's loop.
t_multinode *multigraph_scheduler_acquire(t_multigraph_scheduler *x);
void multigraph_scheduler_release(t_multigraph_scheduler *x, t_multinode *node);
void multigraph_scheduler_complete(t_multigraph_scheduler *x);
void multigraph_scheduler_free(t_multigraph_scheduler *x);

t_multigraph_parallel_iterator *multigraph_parallel_iterator_new(t_multigraph_scheduler *scheduler, void *data,
                                                                 t_multigraph_visitfn visit, long workers,
                                                                 long priority);
void multigraph_parallel_iterator_scheduler(t_multigraph_parallel_iterator *x, t_multigraph_scheduler *s);
void multigraph_parallel_iterator_data(t_multigraph_parallel_iterator *x, void *data);
void multigraph_parallel_iterator_execute(t_multigraph_parallel_iterator *x);
void multigraph_parallel_iterator_workerproc(t_sysparallel_worker *worker);
void multigraph_parallel_iterator_free(t_multigraph_parallel_iterator *x);

NOX_EXTERN_C_END

#endif
