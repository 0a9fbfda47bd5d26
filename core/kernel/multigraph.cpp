// Multigraph: nodes with numbered inlets and outlets joined by edges, the graph's source and sink
// lists, dependency orders, neighbour walks and the parallel walk in dependency order.
//
// Graph editing is not locked (one thread at a time). During a parallel pass the scheduler's mutex
// guards its lists and counts; node ready counts change by atomic increments.
#include "core/kernel/multigraph.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

// Keeps directed graphs whose nodes hold one edge list per numbered inlet and per outlet, each
// edge sitting in its source's outlet list and its target's inlet list. Graph-level calls (add,
// connect, disconnect, remove) keep the degree counts, the graph's edge list and its source and
// sink lists in step through multigraph_updatefast, and notify listeners of each change.
// Dependency orders come from a depth-first walk over incoming edges that also finds cycles. A
// scheduler takes the graph's dependency order once and hands out nodes as their feeders finish;
// multigraph_scheduler_complete rearms it and multigraph_parallel_iterator_execute starts each
// pass.
t_noxclass *s_node_class = nullptr;
t_noxclass *s_edge_class = nullptr;
t_noxclass *s_graph_class = nullptr;
t_noxclass *s_sched_class = nullptr;

/* Lists that only refer to their items. */
t_linklist *keep_list()
{
    // The KEEP flag makes freeing the list leave its items alone, which is why multigraph_free
    // frees edges and nodes in its own loops.
    t_linklist *l = linklist_new();
    if (l) linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

// Copies a list into a vector so a caller can remove from or add to the list while walking the
// copy; multigraph_disconnectnode relies on this. A null list gives an empty vector.
std::vector<void *> items(t_linklist *l)
{
    std::vector<void *> v;
    if (!l) return v;
    v.reserve(static_cast<size_t>(l->count));
    for (t_linklistelem *e = l->head; e; e = e->next) v.push_back(e->item);
    return v;
}

void free_client(t_atom_long flags, void *p)
{
    // Bit 1 or bit 2 means the pointer is not owned, whatever else is set; otherwise bit 4 picks
    // sysmem_freeptr and its absence picks object_free. Example: flags 6 frees nothing, flags 4
    // calls sysmem_freeptr, flags 0 calls object_free.
    if (!p || (flags & 1) || (flags & 2)) return;
    if (flags & 4)
        sysmem_freeptr(p);
    else
        object_free(p);
}

void free_lists(t_linklist **lists, t_atom_long n)
{
    // Each non-null list is freed, then the array; because the lists come from keep_list, the
    // edges in them stay alive.
    if (!lists) return;
    for (t_atom_long i = 0; i < n; i++)
        if (lists[i]) object_free(lists[i]);
    sysmem_freeptr(lists);
}

t_linklist **new_lists(t_atom_long n)
{
    // At least one slot is allocated even for zero lists, so a null result only means the
    // allocation failed; multinode_new tests for exactly that.
    auto **l = static_cast<t_linklist **>(sysmem_newptrclear(sizeof(t_linklist *) * static_cast<size_t>(n ? n : 1)));
    if (!l) return nullptr;
    for (t_atom_long i = 0; i < n; i++) l[i] = keep_list();
    return l;
}

// linklist_objptr2index gives a negative index when the item is absent.
bool listed(t_linklist *l, void *p) { return linklist_objptr2index(l, p) >= 0; }

void notify(t_multigraph *g, const char *what, void *data) { object_notify(g, gensym(what), data); }

/* Dependency order: depth-first over incoming edges, each node appended after every node that
 * feeds it. A node met again while still being visited closes a cycle. */
struct ChainBuilder {
    std::unordered_map<t_multinode *, int> state; /* 1 visiting, 2 done */
    // Receives nodes in the order their visits finish; the builder does not own it.
    t_linklist *out;
    // The node met while still in state 1; stays null when no cycle is found.
    t_multinode *cycle = nullptr;

    // Returns false as soon as a cycle is found, and that false unwinds through every enclosing
    // visit without appending more. Example: with A→B→C, visit(C) marks C, visits B, visits A,
    // then appends A, B, C. With A→B→A, visiting A reaches B, then A again while still 1, so cycle
    // becomes A. Recursion depth grows with the longest upstream path.
    bool visit(t_multinode *n)
    {
        auto it = state.find(n);
        if (it != state.end()) {
            if (it->second == 1) {
                cycle = n;
                return false;
            }
            // Already finished through another path: nothing more to append, so a feeder shared by
            // several nodes appears once.
            return true;
        }
        state[n] = 1;
        for (t_atom_long i = 0; i < n->numinlets; i++) {
            for (void *e : items(n->inlets[i])) {
                auto *edge = static_cast<t_multiedge *>(e);
                // An edge with no source node adds nothing to the order.
                if (!edge->source) continue;
                if (!visit(edge->source)) return false;
            }
        }
        state[n] = 2;
        linklist_append(out, n);
        return true;
    }
};

// Frees the partial order and reports the node where the cycle closed; the caller then returns
// null.
t_linklist *chain_fail(t_linklist *l, t_multinode **cyclenode, t_multinode *c)
{
    if (cyclenode) *cyclenode = c;
    object_free(l);
    return nullptr;
}

// State shared by every level of one neighbour walk; seen holds the items handed out so far when
// MULTINODE_ITER_UNIQUE is set.
struct IterCtx {
    long flags;
    t_multinode_iterfn fn;
    void *data;
    std::unordered_set<void *> seen;
};

/* Returns true when the walk was asked to stop (at this level). */
void iter_walk(t_multinode *n, IterCtx &c)
{
    bool in = c.flags & MULTINODE_ITER_INCOMING;
    t_atom_long deg = in ? n->indegree : n->outdegree;
    // A node with no edges in the walked direction ends this branch without scanning its lists.
    if (deg == 0) return;
    t_atom_long count = in ? n->numinlets : n->numoutlets;
    t_linklist **lists = in ? n->inlets : n->outlets;
    for (t_atom_long i = 0; i < count; i++) {
        for (void *e : items(lists[i])) {
            auto *edge = static_cast<t_multiedge *>(e);
            t_multinode *nb = in ? edge->source : edge->target;
            // EDGES wins over CLIENT: with both set the callback gets edges. Otherwise CLIENT
            // hands out the neighbour's client (null when the edge has no neighbour), and with
            // neither flag the neighbour node itself.
            void *item = (c.flags & MULTINODE_ITER_EDGES) ? static_cast<void *>(edge)
                         : (c.flags & MULTINODE_ITER_CLIENT) ? (nb ? nb->client : nullptr)
                                                             : static_cast<void *>(nb);
            // A repeated item is skipped before the callback and before recursion, so under UNIQUE
            // each item is expanded at most once and a walk over a cycle ends. Under EDGES the set
            // holds edges, so a node reached by two edges is expanded twice.
            if (c.flags & MULTINODE_ITER_UNIQUE) {
                if (c.seen.count(item)) continue;
                c.seen.insert(item);
            }
            long r = c.fn(item, c.data);
            // STOP ends only this call's loops; the enclosing level goes on with its next edge
            // unless its own callback result asks to stop too.
            if (r && (c.flags & MULTINODE_ITER_STOP)) return;
            // The walk is depth first: a neighbour's neighbours are handed out before this node's
            // next edge.
            if (!(c.flags & MULTINODE_ITER_NORECURSE) && nb) iter_walk(nb, c);
        }
    }
}

} // namespace

// Registers the node and edge classes once per process; the once_flag makes concurrent first
// callers wait for the one that runs.
void multinode_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        s_node_class = class_new("multinode", nullptr, as_method(multinode_free), sizeof(t_multinode), nullptr, 0);
        class_register(gensym("nobox"), s_node_class);
        s_edge_class = class_new("multiedge", nullptr, as_method(multiedge_free), sizeof(t_multiedge), nullptr, 0);
        class_register(gensym("nobox"), s_edge_class);
    });
}

// Also registers the node and edge classes through multinode_init, so each constructor here calls
// only this one before allocating.
void multigraph_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        multinode_init();
        s_graph_class = class_new("graph", nullptr, as_method(multigraph_free), sizeof(t_multigraph), nullptr, 0);
        class_register(gensym("nobox"), s_graph_class);
        s_sched_class = class_new("multigraph_scheduler", nullptr, as_method(multigraph_scheduler_free),
                                  sizeof(t_multigraph_scheduler), nullptr, 0);
        class_register(gensym("nobox"), s_sched_class);
    });
}

t_multinode *multinode_new(long inlets, long outlets, void *client, t_atom_long flags)
{
    multigraph_init();
    // Negative port counts become zero rather than failing.
    if (inlets < 0) inlets = 0;
    if (outlets < 0) outlets = 0;
    auto *x = static_cast<t_multinode *>(object_alloc(s_node_class));
    if (!x) return nullptr;
    x->flags = flags;
    x->client = client;
    x->numinlets = inlets;
    x->numoutlets = outlets;
    // If either array fails, object_free runs multinode_free through the class's free method,
    // which skips a null array and also frees an owned client.
    x->inlets = new_lists(inlets);
    x->outlets = new_lists(outlets);
    // readycount starts at 0; only the scheduler changes it afterwards.
    x->indegree = x->outdegree = 0;
    x->readycount = 0;
    if (!x->inlets || !x->outlets) {
        object_free(x);
        return nullptr;
    }
    return x;
}

long multinode_resizeio(t_multinode *x, long inlets, long outlets)
{
    if (!x) return -1;
    if (inlets < 0) inlets = 0;
    if (outlets < 0) outlets = 0;
    // Builds a new array of n lists: the first min(count, n) keep their lists and edges, added
    // slots get fresh empty lists, and lists past n are freed. Example: 3 inlets resized to 2
    // keeps lists 0 and 1 and frees list 2; resized to 5 keeps 0 to 2 and adds 3 and 4. If the
    // array cannot be allocated the node is left as it was.
    auto resize = [](t_linklist **&lists, t_atom_long &count, long n) {
        auto **nl = static_cast<t_linklist **>(sysmem_newptrclear(sizeof(t_linklist *) * static_cast<size_t>(n ? n : 1)));
        if (!nl) return;
        for (long i = 0; i < n; i++) nl[i] = (i < count && lists) ? lists[i] : keep_list();
        for (t_atom_long i = n; i < count; i++)
            if (lists && lists[i]) object_free(lists[i]);
        if (lists) sysmem_freeptr(lists);
        lists = nl;
        count = n;
    };
    resize(x->inlets, x->numinlets, inlets);
    resize(x->outlets, x->numoutlets, outlets);
    return -1;
}

void multinode_free(t_multinode *x)
{
    // Frees the per-port lists but not the edges listed in them; edges are freed by whoever holds
    // them, such as multigraph_free.
    if (!x) return;
    free_lists(x->inlets, x->numinlets);
    free_lists(x->outlets, x->numoutlets);
    x->inlets = x->outlets = nullptr;
    free_client(x->flags, x->client);
    x->client = nullptr;
}

t_multiedge *multiedge_new(t_multinode *source, long outlet, t_multinode *target, long inlet, void *data,
                           t_atom_long flags)
{
    multigraph_init();
    // Ports are checked against the nodes' current counts; a null node or an out-of-range port
    // gives null and changes nothing.
    if (!source || !target || outlet < 0 || inlet < 0 || outlet >= source->numoutlets ||
        inlet >= target->numinlets)
        return nullptr;
    auto *e = static_cast<t_multiedge *>(object_alloc(s_edge_class));
    if (!e) return nullptr;
    e->flags = flags;
    e->data = data;
    e->source = source;
    e->outlet = outlet;
    e->target = target;
    e->inlet = inlet;
    // The edge is linked at both ends but no degree changes here; multinode_connect adds those.
    linklist_append(source->outlets[outlet], e);
    linklist_append(target->inlets[inlet], e);
    return e;
}

t_multiedge *multinode_connect(t_multinode *source, long outlet, t_multinode *target, long inlet, void *data,
                               t_atom_long flags)
{
    // Adds one to each degree on success, which the source and sink lists and the scheduler's
    // readiness test read; an edge made with multiedge_new alone is not counted by them.
    t_multiedge *e = multiedge_new(source, outlet, target, inlet, data, flags);
    if (!e) return nullptr;
    source->outdegree++;
    target->indegree++;
    return e;
}

// Finds the first edge on the source's outlet that matches all four ends, so duplicate edges
// between the same ports go one per call. The edge comes back unlinked but not freed; null means
// no match. The inlet needs no range check because it is only compared.
t_multiedge *multinode_disconnect(t_multinode *source, long outlet, t_multinode *target, long inlet)
{
    if (!source || !target || outlet < 0 || outlet >= source->numoutlets) return nullptr;
    for (void *p : items(source->outlets[outlet])) {
        auto *e = static_cast<t_multiedge *>(p);
        if (e->source == source && e->outlet == outlet && e->target == target && e->inlet == inlet) {
            source->outdegree--;
            target->indegree--;
            multiedge_disconnect(e, nullptr);
            return e;
        }
    }
    return nullptr;
}

// Unlinks the edge from its source's outlet list and its target's inlet list, skipping whichever
// side's node equals except. Ports are checked against the node's current counts, so a port beyond
// them after multinode_resizeio is left alone. Degrees and the edge itself are the caller's
// concern.
void multiedge_disconnect(t_multiedge *x, t_multinode *except)
{
    if (!x) return;
    if (x->source && x->source != except && x->outlet < x->source->numoutlets)
        linklist_chuckobject(x->source->outlets[x->outlet], x);
    if (x->target && x->target != except && x->inlet < x->target->numinlets)
        linklist_chuckobject(x->target->inlets[x->inlet], x);
}

// Frees data by the same ownership bits as a node's client; the end nodes are not touched, so the
// edge must be unlinked beforehand.
void multiedge_free(t_multiedge *x)
{
    if (!x) return;
    free_client(x->flags, x->data);
    x->data = nullptr;
}

t_multigraph *multigraph_new(void *owner, t_atom_long flags)
{
    multigraph_init();
    auto *g = static_cast<t_multigraph *>(object_alloc(s_graph_class));
    if (!g) return nullptr;
    g->owner = owner;
    g->flags = flags;
    g->nodes = keep_list();
    g->edges = keep_list();
    g->sources = keep_list();
    g->sinks = keep_list();
    // On failure object_free runs multigraph_free, which skips the lists that were not made.
    if (!g->nodes || !g->edges || !g->sources || !g->sinks) {
        object_free(g);
        return nullptr;
    }
    return g;
}

// The source and sink lists only refer to nodes, so they go as bare lists; every edge and node
// listed is then freed, each node freeing its port lists and owned client.
void multigraph_free(t_multigraph *x)
{
    if (!x) return;
    if (x->sources) object_free(x->sources);
    if (x->sinks) object_free(x->sinks);
    x->sources = x->sinks = nullptr;
    if (x->edges) {
        for (void *e : items(x->edges)) object_free(e);
        object_free(x->edges);
        x->edges = nullptr;
    }
    if (x->nodes) {
        for (void *n : items(x->nodes)) object_free(n);
        object_free(x->nodes);
        x->nodes = nullptr;
    }
}

// Reconciles one node's membership from its current degrees and actual list membership, so
// repeated calls change nothing. Returns the sources count plus the sinks count; a node with no
// edges at all contributes 2.
long multigraph_update(t_multigraph *x, t_multinode *node)
{
    if (!x || !node) return 0;
    bool src = listed(x->sources, node), snk = listed(x->sinks, node);
    if (node->indegree == 0 && !src) linklist_append(x->sources, node);
    if (node->indegree != 0 && src) linklist_chuckobject(x->sources, node);
    if (node->outdegree == 0 && !snk) linklist_append(x->sinks, node);
    if (node->outdegree != 0 && snk) linklist_chuckobject(x->sinks, node);
    return static_cast<long>(linklist_getsize(x->sources) + linklist_getsize(x->sinks));
}

// Compares with a copy of the node taken before one change instead of searching the lists; only a
// crossing of zero changes membership. Example: indegree 1 before and 0 now appends to sources; 2
// to 1 does nothing. It must run once per change with the copy from before that change.
long multigraph_updatefast(t_multigraph *x, t_multinode *node, const t_multinode *before)
{
    if (!x || !node || !before) return 0;
    if (before->indegree != 0 && node->indegree == 0) linklist_append(x->sources, node);
    if (before->indegree == 0 && node->indegree != 0) linklist_chuckobject(x->sources, node);
    if (before->outdegree != 0 && node->outdegree == 0) linklist_append(x->sinks, node);
    if (before->outdegree == 0 && node->outdegree != 0) linklist_chuckobject(x->sinks, node);
    return static_cast<long>(linklist_getsize(x->sources) + linklist_getsize(x->sinks));
}

// Appends without checking, so a node added twice is listed twice; it joins sources and sinks by
// its current degrees. Returns the node count.
long multigraph_add(t_multigraph *x, t_multinode *node)
{
    if (!x || !node) return 0;
    linklist_append(x->nodes, node);
    if (node->indegree == 0) linklist_append(x->sources, node);
    if (node->outdegree == 0) linklist_append(x->sinks, node);
    notify(x, "add", node);
    return static_cast<long>(linklist_getsize(x->nodes));
}

// Disconnecting first brings both counted degrees to zero, which puts the node among sources and
// sinks through updatefast; the chuck calls then take it out of both. The node is not freed; the
// result is the remaining count.
long multigraph_remove(t_multigraph *x, t_multinode *node)
{
    if (!x || !node) return 0;
    multigraph_disconnectnode(x, node);
    linklist_chuckobject(x->nodes, node);
    if (node->indegree == 0) linklist_chuckobject(x->sources, node);
    if (node->outdegree == 0) linklist_chuckobject(x->sinks, node);
    notify(x, "remove", node);
    return static_cast<long>(linklist_getsize(x->nodes));
}

// Refuses with -1 when target already reaches source by outgoing edges, since the new edge would
// close a cycle. Example: with A→B, connecting B to A asks whether A reaches B, which it does. A
// node counts as its own descendant only through a path of edges, as MULTINODE_ITER_SELF is not
// passed.
long multigraph_connect(t_multigraph *x, t_multinode *source, long outlet, t_multinode *target, long inlet,
                        void *data, t_atom_long flags)
{
    if (!x || !source || !target) return -1;
    if (multinode_hasdescendant(target, source)) return -1;
    return multigraph_connect_relaxed(x, source, outlet, target, inlet, data, flags);
}

long multigraph_connect_relaxed(t_multigraph *x, t_multinode *source, long outlet, t_multinode *target,
                                long inlet, void *data, t_atom_long flags)
{
    if (!x || !source || !target) return 0;
    // Copies of both nodes from before the edge exists, for updatefast to detect zero crossings.
    t_multinode sb = *source, tb = *target;
    t_multiedge *e = multinode_connect(source, outlet, target, inlet, data, flags);
    if (!e) return -1;
    // The graph's edge list holds the edge from here on; multigraph_disconnect or multigraph_free
    // frees it.
    linklist_append(x->edges, e);
    multigraph_updatefast(x, source, &sb);
    // When source and target are one node, both of its counts changed and one update against the
    // single earlier copy covers them; a second would apply the same crossings again.
    if (target != source) multigraph_updatefast(x, target, &tb);
    notify(x, "connect", e);
    return 0;
}

long multigraph_disconnect(t_multigraph *x, t_multinode *source, long outlet, t_multinode *target, long inlet)
{
    if (!x || !source || !target) return 0;
    t_multinode sb = *source, tb = *target;
    t_multiedge *e = multinode_disconnect(source, outlet, target, inlet);
    if (!e) return -1;
    // Listeners are told before the edge is freed, so they receive a live edge.
    notify(x, "disconnect", e);
    linklist_chuckobject(x->edges, e);
    object_free(e);
    multigraph_updatefast(x, source, &sb);
    if (target != source) multigraph_updatefast(x, target, &tb);
    return 0;
}

// Walks copies of each list, since every multigraph_disconnect removes the edge from the lists
// being walked. A self-loop goes in the inlet pass and is gone before the outlet lists are copied.
// The result is always 0.
long multigraph_disconnectnode(t_multigraph *x, t_multinode *node)
{
    if (!x || !node) return 0;
    for (t_atom_long i = 0; i < node->numinlets; i++)
        for (void *p : items(node->inlets[i])) {
            auto *e = static_cast<t_multiedge *>(p);
            multigraph_disconnect(x, e->source, static_cast<long>(e->outlet), e->target, static_cast<long>(e->inlet));
        }
    for (t_atom_long i = 0; i < node->numoutlets; i++)
        for (void *p : items(node->outlets[i])) {
            auto *e = static_cast<t_multiedge *>(p);
            multigraph_disconnect(x, e->source, static_cast<long>(e->outlet), e->target, static_cast<long>(e->inlet));
        }
    return 0;
}

// Returns a new list, freed by the caller, holding every node after each node that feeds it, or
// null with *cyclenode set when a cycle exists. Example: with A→C, B→C and an unconnected D listed
// after C among the sinks, the order is A and B (in C's inlet order), then C, then D.
t_linklist *multigraph_dependency_chain(t_multigraph *x, t_multinode **cyclenode)
{
    if (cyclenode) *cyclenode = nullptr;
    if (!x) return nullptr;
    t_linklist *l = keep_list();
    if (!l) return nullptr;
    ChainBuilder b;
    b.out = l;
    for (void *n : items(x->sinks))
        if (!b.visit(static_cast<t_multinode *>(n))) return chain_fail(l, cyclenode, b.cycle);
    /* Nodes no sink reaches lie on or below a cycle: visiting them finds it rather than leaving
     * them silently out of the order. */
    for (void *n : items(x->nodes))
        if (!b.state.count(static_cast<t_multinode *>(n)) && !b.visit(static_cast<t_multinode *>(n)))
            return chain_fail(l, cyclenode, b.cycle);
    return l;
}

// Orders only x and the nodes upstream of it; x always comes last when no cycle is met.
t_linklist *multinode_dependency_chain(t_multinode *x, t_multinode **cyclenode)
{
    if (cyclenode) *cyclenode = nullptr;
    if (!x) return nullptr;
    t_linklist *l = keep_list();
    if (!l) return nullptr;
    ChainBuilder b;
    b.out = l;
    if (!b.visit(x)) return chain_fail(l, cyclenode, b.cycle);
    return l;
}

// Hands out x itself first when SELF is set without EDGES, then walks its neighbours. Under
// UNIQUE, x is marked seen so a cycle back to it does not hand it out again. A stop request from
// that first call ends the walk before any neighbour. The result is always 0.
long multinode_iterfun(t_multinode *x, long flags, t_multinode_iterfn fn, void *data)
{
    if (!x || !fn) return 0;
    IterCtx c{flags, fn, data, {}};
    if ((flags & MULTINODE_ITER_SELF) && !(flags & MULTINODE_ITER_EDGES)) {
        void *item = (flags & MULTINODE_ITER_CLIENT) ? x->client : static_cast<void *>(x);
        if (flags & MULTINODE_ITER_UNIQUE) c.seen.insert(item);
        if (fn(item, data) && (flags & MULTINODE_ITER_STOP)) return 0;
    }
    iter_walk(x, c);
    return 0;
}

// Walks outgoing edges from x with UNIQUE and STOP and reports whether other was handed out. Once
// found, the callback keeps returning 1, so every enclosing level of the walk stops at its next
// unseen item instead of exploring on.
long multinode_hasdescendant(t_multinode *x, t_multinode *other)
{
    if (!x || !other) return 0;
    struct Seek {
        t_multinode *want;
        bool found;
    } s{other, false};
    multinode_iterfun(x, MULTINODE_ITER_UNIQUE | MULTINODE_ITER_STOP,
                      [](void *item, void *d) -> long {
                          auto *sk = static_cast<Seek *>(d);
                          if (item == sk->want) sk->found = true;
                          return sk->found ? 1 : 0;
                      },
                      &s);
    return s.found ? 1 : 0;
}

/* ---- parallel walk ---- */

t_multigraph_scheduler *multigraph_scheduler_new(t_multigraph *graph)
{
    // The graph's dependency order is taken now; edits to the graph after this call are not
    // reflected in pending.
    multigraph_init();
    if (!graph) return nullptr;
    auto *s = static_cast<t_multigraph_scheduler *>(object_alloc(s_sched_class));
    if (!s) return nullptr;
    systhread_mutex_new(&s->mutex, 0);
    systhread_cond_new(&s->cond, 0);
    s->graph = graph;
    s->pending = multigraph_dependency_chain(graph, nullptr);
    s->done = keep_list();
    // A cyclic graph leaves an empty pending list, so a pass has nothing to run.
    if (!s->pending) {
        error("multigraph_scheduler: the graph has a cycle");
        s->pending = keep_list();
    }
    for (void *n : items(s->pending)) static_cast<t_multinode *>(n)->readycount = 0;
    s->active = 0;
    // Every count starts at 0, so the nodes ready at once are those with indegree 0, which the
    // graph's sources list counts. Example: A→C and B→C give ready 2.
    s->ready = linklist_getsize(s->pending) ? linklist_getsize(graph->sources) : 0;
    return s;
}

// The caller stops counting as active while it waits and counts again once woken;
// multigraph_parallel_iterator_execute presets active to the worker count, which balances the
// first decrement. A ready of -1 set by release ends the wait for everyone, and the call then
// returns null, which tells a worker to stop.
t_multinode *multigraph_scheduler_acquire(t_multigraph_scheduler *x)
{
    if (!x) return nullptr;
    t_multinode *got = nullptr;
    systhread_mutex_lock(x->mutex);
    x->active--;
    while (x->ready == 0) systhread_cond_wait(x->cond, x->mutex);
    x->active++;
    if (x->ready > 0) {
        /* walk the elements directly: the scheduler's mutex guards the list */
        for (t_linklistelem *e = x->pending->head; e; e = e->next) {
            auto *node = static_cast<t_multinode *>(e->item);
            // A node with indegree 0 passes this test from the start; others pass once release has
            // counted every feeder.
            if (std::atomic_ref<t_atom_long>(node->readycount).load() >= node->indegree) {
                linklist_chuckobject(x->pending, node);
                linklist_append(x->done, node);
                x->ready--;
                got = node;
                break;
            }
        }
    }
    // When more nodes are ready than workers awake, one more waiter is woken; it makes the same
    // check on its way out, so wakeups spread one at a time.
    bool wake = x->active < x->ready;
    systhread_mutex_unlock(x->mutex);
    if (wake) systhread_cond_signal(x->cond);
    return got;
}

// Each outgoing edge bumps its target's count, and the bump that reaches the target's indegree
// makes it ready. Example: C fed by A and B; A's release brings C to 1, B's to 2, which equals
// indegree, so ready rises by 1.
void multigraph_scheduler_release(t_multigraph_scheduler *x, t_multinode *node)
{
    if (!x || !node) return;
    systhread_mutex_lock(x->mutex);
    if (node->outdegree > 0) {
        for (t_atom_long i = 0; i < node->numoutlets; i++)
            for (t_linklistelem *e = node->outlets[i]->head; e; e = e->next) {
                t_multinode *t = static_cast<t_multiedge *>(e->item)->target;
                if (!t) continue;
                t_atom_long now = std::atomic_ref<t_atom_long>(t->readycount).fetch_add(1) + 1;
                if (now == t->indegree) x->ready++;
            }
    }
    // The finished node's own count is cleared; multigraph_scheduler_complete clears every count
    // again anyway.
    std::atomic_ref<t_atom_long>(node->readycount).store(0);
    bool over = false;
    // Nothing ready and nothing pending means every node was taken: ready becomes -1 and every
    // waiter is woken so that it can leave.
    if (x->ready == 0 && linklist_getsize(x->pending) == 0) {
        x->ready = -1;
        over = true;
        systhread_cond_broadcast(x->cond);
    }
    bool wake = !over && x->active < x->ready;
    systhread_mutex_unlock(x->mutex);
    if (wake) systhread_cond_signal(x->cond);
}

// Rearms the scheduler for another pass over the same order. Done already holds the nodes in the
// order they were taken, which respects dependencies, so after the swap it serves as the next
// pending list, and the emptied old pending becomes the new done.
void multigraph_scheduler_complete(t_multigraph_scheduler *x)
{
    if (!x) return;
    systhread_mutex_lock(x->mutex);
    /* Nodes still pending (an unfinished pass) are kept after the done ones. */
    for (void *n : items(x->pending)) linklist_append(x->done, n);
    linklist_clear(x->pending);
    t_linklist *t = x->pending;
    x->pending = x->done;
    x->done = t;
    for (void *n : items(x->pending)) std::atomic_ref<t_atom_long>(static_cast<t_multinode *>(n)->readycount).store(0);
    // As in multigraph_scheduler_new, the start count is the graph's current number of sources.
    x->ready = linklist_getsize(x->pending) ? linklist_getsize(x->graph->sources) : 0;
    systhread_mutex_unlock(x->mutex);
}

// Frees the two lists and the lock objects; the nodes and the graph stay with their owner.
void multigraph_scheduler_free(t_multigraph_scheduler *x)
{
    if (!x) return;
    if (x->pending) object_free(x->pending);
    if (x->done) object_free(x->done);
    x->pending = x->done = nullptr;
    systhread_cond_free(x->cond);
    systhread_mutex_free(x->mutex);
}

// Each worker loops taking, visiting and releasing nodes, and returns when acquire gives null at
// the end of the pass. Release follows every visit, so targets become ready even when no visit
// function is set.
void multigraph_parallel_iterator_workerproc(t_sysparallel_worker *worker)
{
    auto *it = static_cast<t_multigraph_parallel_iterator *>(worker->data);
    for (;;) {
        t_multinode *n = multigraph_scheduler_acquire(it->scheduler);
        if (!n) return;
        if (it->visit) it->visit(worker, n, it->data);
        multigraph_scheduler_release(it->scheduler, n);
    }
}

t_multigraph_parallel_iterator *multigraph_parallel_iterator_new(t_multigraph_scheduler *scheduler, void *data,
                                                                 t_multigraph_visitfn visit, long workers,
                                                                 long priority)
{
    auto *x = static_cast<t_multigraph_parallel_iterator *>(sysmem_newptrclear(sizeof(t_multigraph_parallel_iterator)));
    if (!x) return nullptr;
    x->scheduler = scheduler;
    // With no data given, the visit function receives the iterator itself.
    x->data = data ? data : x;
    x->visit = visit;
    x->task = sysparallel_task_new(x, as_method(multigraph_parallel_iterator_workerproc), workers);
    if (!x->task) {
        sysmem_freeptr(x);
        return nullptr;
    }
    // The priority is narrowed to a char for the task.
    x->task->priority = static_cast<char>(priority);
    return x;
}

// Switches the scheduler used by later executes; nothing is locked, so it belongs between passes.
void multigraph_parallel_iterator_scheduler(t_multigraph_parallel_iterator *x, t_multigraph_scheduler *s)
{
    if (x) x->scheduler = s;
}

void multigraph_parallel_iterator_data(t_multigraph_parallel_iterator *x, void *data)
{
    if (x) x->data = data;
}

// Does nothing for a finished pass (ready -1) not yet rearmed by multigraph_scheduler_complete, or
// when nothing is pending or ready. Otherwise active is set to the worker count under the mutex
// before the task runs, matching the decrement each worker makes on entering acquire.
void multigraph_parallel_iterator_execute(t_multigraph_parallel_iterator *x)
{
    if (!x || !x->scheduler || !x->task) return;
    t_multigraph_scheduler *s = x->scheduler;
    systhread_mutex_lock(s->mutex);
    bool nothing = (s->ready <= 0 && linklist_getsize(s->pending) == 0) || s->ready < 0;
    if (!nothing) s->active = x->task->workercount;
    systhread_mutex_unlock(s->mutex);
    if (nothing) return;
    x->task->flags = 0;
    sysparallel_task_execute(x->task);
}

// Frees the task and the iterator block; the scheduler is left to its owner.
void multigraph_parallel_iterator_free(t_multigraph_parallel_iterator *x)
{
    if (!x) return;
    if (x->task) object_free(x->task);
    sysmem_freeptr(x);
}
