// Graphs of nodes and edges: sources and sinks, cycle refusal, dependency order, neighbour walks
// and the parallel walk.
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/multigraph.h"
#include "core/kernel/object.h"
#include "tests/support/test_kernel.h"

namespace multigraph_test {

namespace {

// Each test gets a booted kernel and a fresh empty graph, freed in TearDown.
class MultigraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        nox_test_boot();
        multigraph_init();
        g = multigraph_new(nullptr, 0);
    }
    void TearDown() override { object_free(g); }
    // Makes a node with the given inlet and outlet counts and adds it to g. A node without edges
    // is both a source and a sink.
    t_multinode *node(long ins = 1, long outs = 1) {
        t_multinode *n = multinode_new(ins, outs, nullptr, 1);
        multigraph_add(g, n);
        return n;
    }
    // A node counts as listed when its index in the list is 0 or more.
    bool is_source(t_multinode *n) { return linklist_objptr2index(g->sources, n) >= 0; }
    bool is_sink(t_multinode *n) { return linklist_objptr2index(g->sinks, n) >= 0; }
    t_multigraph *g = nullptr;
};

// Copies a linklist into a vector in list order, so the order can be compared.
std::vector<t_multinode *> as_vector(t_linklist *l)
{
    std::vector<t_multinode *> v;
    for (t_atom_long i = 0; i < linklist_getsize(l); i++) v.push_back(static_cast<t_multinode *>(linklist_getindex(l, i)));
    return v;
}

TEST_F(MultigraphTest, SourcesAndSinksFollowTheEdges)
{
    t_multinode *a = node(), *b = node();
    EXPECT_TRUE(is_source(a) && is_sink(a));
    // Connects outlet 0 of a to inlet 0 of b; 0 means success.
    ASSERT_EQ(0, multigraph_connect(g, a, 0, b, 0, nullptr, 1));
    EXPECT_TRUE(is_source(a));
    EXPECT_FALSE(is_sink(a));
    EXPECT_FALSE(is_source(b));
    EXPECT_TRUE(is_sink(b));
    EXPECT_EQ(1, a->outdegree);
    EXPECT_EQ(1, b->indegree);
    // The reverse edge does not exist, so -1 is returned and the edge count stays 1.
    EXPECT_EQ(-1, multigraph_disconnect(g, b, 0, a, 0)); // no such edge: nothing changes
    EXPECT_EQ(1, linklist_getsize(g->edges));
    EXPECT_EQ(0, multigraph_disconnect(g, a, 0, b, 0));
    // With the only edge gone, b is a source again and a is a sink again.
    EXPECT_TRUE(is_source(b) && is_sink(a));
    EXPECT_EQ(0, linklist_getsize(g->edges));
    EXPECT_EQ(0, b->indegree);
}

// a has one outlet, so outlet index 1 is out of range; a negative inlet index and a null source
// are refused too.
TEST_F(MultigraphTest, BadIndicesAndNullArgumentsAreRefused)
{
    t_multinode *a = node(1, 1), *b = node(1, 1);
    EXPECT_EQ(-1, multigraph_connect(g, a, 1, b, 0, nullptr, 1));
    EXPECT_EQ(-1, multigraph_connect(g, a, 0, b, -1, nullptr, 1));
    EXPECT_EQ(-1, multigraph_connect(g, nullptr, 0, b, 0, nullptr, 1));
    // The relaxed form answers 0 for a null source, yet adds no edge, as the count below shows.
    EXPECT_EQ(0, multigraph_connect_relaxed(g, nullptr, 0, b, 0, nullptr, 1));
    // b has one inlet, so inlet 5 gives null.
    EXPECT_EQ(nullptr, multinode_connect(a, 0, b, 5, nullptr, 1));
    EXPECT_EQ(0, a->outdegree);
    EXPECT_EQ(0, linklist_getsize(g->edges));
}

TEST_F(MultigraphTest, CycleIsRefusedUnlessRelaxedAndThenHasNoChain)
{
    t_multinode *a = node(), *b = node();
    ASSERT_EQ(0, multigraph_connect(g, a, 0, b, 0, nullptr, 1));
    // b to a would close a cycle, so it is refused and the edge count stays 1.
    EXPECT_EQ(-1, multigraph_connect(g, b, 0, a, 0, nullptr, 1));
    EXPECT_EQ(1, linklist_getsize(g->edges));
    // The relaxed form adds the cycle anyway; the dependency chain then fails and reports a node
    // on the cycle through cyc.
    EXPECT_EQ(0, multigraph_connect_relaxed(g, b, 0, a, 0, nullptr, 1));
    t_multinode *cyc = nullptr;
    EXPECT_EQ(nullptr, multigraph_dependency_chain(g, &cyc));
    EXPECT_TRUE(cyc == a || cyc == b);
    // a cycle below a sink-reaching part is found as well
    t_multinode *c = node();
    // c hangs below the cycle and reaches a sink, but the cycle is still found.
    ASSERT_EQ(0, multigraph_connect(g, b, 0, c, 0, nullptr, 1));
    cyc = nullptr;
    EXPECT_EQ(nullptr, multigraph_dependency_chain(g, &cyc));
    EXPECT_NE(nullptr, cyc);
}

// p feeds q and r; q and r feed s through its two separate inlets.
struct Diamond {
    t_multinode *p, *q, *r, *s;
};

// The nodes are added in reverse order, so any chain order found later cannot come from the order
// of insertion.
Diamond make_diamond(MultigraphTest *t, t_multigraph *g)
{
    (void)t;
    Diamond d;
    d.p = multinode_new(1, 1, nullptr, 1);
    d.q = multinode_new(1, 1, nullptr, 1);
    d.r = multinode_new(1, 1, nullptr, 1);
    d.s = multinode_new(2, 1, nullptr, 1);
    for (auto *n : {d.s, d.r, d.q, d.p}) multigraph_add(g, n); // added out of order on purpose
    multigraph_connect(g, d.p, 0, d.q, 0, nullptr, 1);
    multigraph_connect(g, d.p, 0, d.r, 0, nullptr, 1);
    multigraph_connect(g, d.q, 0, d.s, 0, nullptr, 1);
    multigraph_connect(g, d.r, 0, d.s, 1, nullptr, 1);
    return d;
}

TEST_F(MultigraphTest, DiamondChainPutsPFirstAndSLast)
{
    Diamond d = make_diamond(this, g);
    t_linklist *l = multigraph_dependency_chain(g, nullptr);
    ASSERT_NE(nullptr, l);
    auto v = as_vector(l);
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ(d.p, v.front());
    EXPECT_EQ(d.s, v.back());
    // q and r do not depend on each other, so either order between them is accepted.
    EXPECT_TRUE((v[1] == d.q && v[2] == d.r) || (v[1] == d.r && v[2] == d.q));
    object_free(l);
    // The chain for one node holds only that node's ancestors and then the node: p, then q.
    l = multinode_dependency_chain(d.q, nullptr);
    v = as_vector(l);
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ(d.p, v[0]);
    EXPECT_EQ(d.q, v[1]);
    object_free(l);
}

struct Visits {
    std::vector<void *> seen;
};

// Callback for multinode_iterfun that appends each item it is given and returns 0.
long record(void *item, void *data)
{
    static_cast<Visits *>(data)->seen.push_back(item);
    return 0;
}

TEST_F(MultigraphTest, NeighbourWalkFlags)
{
    Diamond d = make_diamond(this, g);
    // Incoming from s goes depth-first: q, then q's input p, then r. Without UNIQUE, p is visited
    // again through r. NORECURSE gives only the direct outgoing neighbours. SELF starts with the
    // node itself. Flags 0 walk outgoing edges, and s has none.
    struct { long flags; t_multinode *from; std::vector<t_multinode *> want; } cases[] = {
        {MULTINODE_ITER_INCOMING | MULTINODE_ITER_UNIQUE, d.s, {d.q, d.p, d.r}},
        {MULTINODE_ITER_INCOMING, d.s, {d.q, d.p, d.r, d.p}},
        {MULTINODE_ITER_NORECURSE, d.p, {d.q, d.r}},
        {MULTINODE_ITER_SELF | MULTINODE_ITER_UNIQUE, d.p, {d.p, d.q, d.s, d.r}},
        {0, d.s, {}},
    };
    for (auto &k : cases) {
        Visits v;
        EXPECT_EQ(0, multinode_iterfun(k.from, k.flags, record, &v));
        std::vector<void *> want(k.want.begin(), k.want.end());
        EXPECT_EQ(want, v.seen) << "flags " << k.flags;
    }
    Visits e;
    // With EDGES the callback receives edges rather than nodes; p's first edge leads to q.
    multinode_iterfun(d.p, MULTINODE_ITER_EDGES | MULTINODE_ITER_NORECURSE, record, &e);
    ASSERT_EQ(2u, e.seen.size());
    EXPECT_EQ(d.q, static_cast<t_multiedge *>(e.seen[0])->target);
    // p reaches s; s reaches nothing; q and r are siblings, so neither descends from the other.
    EXPECT_EQ(1, multinode_hasdescendant(d.p, d.s));
    EXPECT_EQ(0, multinode_hasdescendant(d.s, d.p));
    EXPECT_EQ(0, multinode_hasdescendant(d.q, d.r));
}

TEST_F(MultigraphTest, RemoveDisconnectsAndResizeKeepsLists)
{
    Diamond d = make_diamond(this, g);
    // q's two edges, p to q and q to s, go with it. That leaves two of the four edges, and s keeps
    // only r's edge.
    EXPECT_EQ(3, multigraph_remove(g, d.q));
    EXPECT_EQ(0, d.q->indegree);
    EXPECT_EQ(0, d.q->outdegree);
    EXPECT_EQ(1, d.s->indegree);
    EXPECT_EQ(2, linklist_getsize(g->edges));
    // q is no longer listed anywhere in the graph, so the test frees it itself.
    EXPECT_FALSE(is_source(d.q) || is_sink(d.q));
    object_free(d.q);
    // Asked for 3 inlets and -2 outlets, the call answers -1, yet s ends with 3 inlets and 0
    // outlets. Inlet 1 keeps r's edge and the new inlet 2 is empty.
    EXPECT_EQ(-1, multinode_resizeio(d.s, 3, -2));
    EXPECT_EQ(3, d.s->numinlets);
    EXPECT_EQ(0, d.s->numoutlets);
    EXPECT_EQ(1, linklist_getsize(d.s->inlets[1]));
    EXPECT_EQ(0, linklist_getsize(d.s->inlets[2]));
}

// Visits come from worker threads, so the mutex guards both containers.
struct WalkLog {
    std::mutex m;
    std::vector<t_multinode *> order;
    std::map<t_multinode *, int> count;
};

void log_visit(t_sysparallel_worker *, t_multinode *n, void *data)
{
    auto *l = static_cast<WalkLog *>(data);
    std::lock_guard<std::mutex> lk(l->m);
    l->order.push_back(n);
    l->count[n]++;
}

// Each pass must visit every node once, p first and s last. A pass runs only after
// multigraph_scheduler_complete has reset the scheduler.
TEST_F(MultigraphTest, ParallelWalkVisitsEachNodeOnceInDependencyOrder)
{
    Diamond d = make_diamond(this, g);
    t_multigraph_scheduler *s = multigraph_scheduler_new(g);
    WalkLog log;
    t_multigraph_parallel_iterator *it = multigraph_parallel_iterator_new(s, &log, log_visit, 4, 0);
    ASSERT_NE(nullptr, it);
    // A thousand passes, so that an ordering race across the workers has many chances to show.
    for (int pass = 0; pass < 1000; pass++) {
        log.order.clear();
        log.count.clear();
        multigraph_parallel_iterator_execute(it);
        ASSERT_EQ(4u, log.order.size()) << "pass " << pass;
        for (auto *n : {d.p, d.q, d.r, d.s}) ASSERT_EQ(1, log.count[n]) << "pass " << pass;
        ASSERT_EQ(d.p, log.order.front());
        ASSERT_EQ(d.s, log.order.back());
        multigraph_scheduler_complete(s);
    }
    // a pass without complete runs nothing
    multigraph_parallel_iterator_execute(it);
    log.order.clear();
    multigraph_parallel_iterator_execute(it);
    EXPECT_TRUE(log.order.empty());
    EXPECT_EQ(-1, s->ready);
    // After complete, a pass visits all four nodes again.
    multigraph_scheduler_complete(s);
    multigraph_parallel_iterator_execute(it);
    EXPECT_EQ(4u, log.order.size());
    multigraph_parallel_iterator_free(it);
    object_free(s);
}

// 8 + 8 + 1 = 17 nodes and 64 + 8 = 72 edges. Every middle node must wait for all 8 sources.
TEST_F(MultigraphTest, ParallelWalkOfAWideGraph)
{
    // 8 sources feeding 8 middles each (all-to-all), feeding one sink.
    std::vector<t_multinode *> top, mid;
    for (int i = 0; i < 8; i++) top.push_back(node(1, 1));
    for (int i = 0; i < 8; i++) mid.push_back(node(1, 1));
    t_multinode *sink = node(1, 1);
    for (auto *a : top)
        for (auto *b : mid) ASSERT_EQ(0, multigraph_connect(g, a, 0, b, 0, nullptr, 1));
    for (auto *b : mid) ASSERT_EQ(0, multigraph_connect(g, b, 0, sink, 0, nullptr, 1));
    t_multigraph_scheduler *s = multigraph_scheduler_new(g);
    WalkLog log;
    t_multigraph_parallel_iterator *it = multigraph_parallel_iterator_new(s, &log, log_visit, 4, 0x20);
    for (int pass = 0; pass < 200; pass++) {
        log.order.clear();
        log.count.clear();
        multigraph_parallel_iterator_execute(it);
        ASSERT_EQ(17u, log.order.size());
        std::map<t_multinode *, size_t> pos;
        // Maps each node to its position in the visit order, so the pairwise order of sources and
        // middles can be checked.
        for (size_t i = 0; i < log.order.size(); i++) pos[log.order[i]] = i;
        for (auto *a : top)
            for (auto *b : mid) ASSERT_LT(pos[a], pos[b]);
        // The single sink depends on every middle node, so it is visited last.
        ASSERT_EQ(sink, log.order.back());
        multigraph_scheduler_complete(s);
    }
    multigraph_parallel_iterator_free(it);
    object_free(s);
}

} // namespace

}  // namespace multigraph_test
