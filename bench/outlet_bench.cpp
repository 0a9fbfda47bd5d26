// Message delivery, the runtime's headline numbers: an int passed down a chain of 1,000 objects
// (each sends it on to the next from its int method), an int fanned out from one outlet to 1,000
// receivers, and outlet_anything with a 3-atom list to one receiver. Each reports deliveries per
// second ("msgs/s") and nanoseconds per delivery ("ns/delivery"), one delivery being one hand-over
// to one receiver; and the same chain's shape built without the runtime (plain objects and records
// laid out like outlets, nested calls), which shows what memory and call structure cost on their
// own. The program ends with `summary: NAME=VALUE` lines: ns per delivery of the chain, its ratio to
// the same chain of plain C++ objects in one array, and the allocations made while delivering.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "bench/bench_support.h"

// Every allocation of the program is counted, so that the summary can say how many a delivery makes.
#include "bench/counting_malloc.h"

namespace {

struct Node {
    t_object ob;
    t_outlet *out;
    t_atom_long sum;
};

using nox_bench::as_method;

void node_int(Node *x, t_atom_long n)
{
    x->sum += n;
    outlet_int(x->out, n);
}

void node_foo(Node *x, t_symbol *, short argc, t_atom *argv)
{
    x->sum += argc + argv[0].value.w_long;
}

t_noxclass *s_node = nullptr;

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nox_bench::start_objects();
    proxy_initclass();
    dll_initclass();
    msg_stack_init();
    s_node = class_new("bench_node", nullptr, nullptr, sizeof(Node), nullptr, 0);
    class_addmethod(s_node, as_method(node_int), "int", atomtype_long, 0);
    class_addmethod(s_node, as_method(node_foo), "foo", atomtype_gimme, 0);
}

Node *node()
{
    auto *x = static_cast<Node *>(object_alloc(s_node));
    x->out = static_cast<t_outlet *>(outlet_new(x, "int"));
    return x;
}

// A chain of n nodes, each connected to the next, and an outlet that feeds the first.
t_outlet *make_chain(int n, std::vector<Node *> &chain)
{
    for (int i = 0; i < n; ++i)
        chain.push_back(node());
    for (int i = 0; i + 1 < n; ++i)
        outlet_add(chain[i]->out, chain[i + 1]);
    t_outlet *head = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    outlet_add(head, chain[0]);
    return head;
}

template <class Body>
void measure(benchmark::State &state, double per_iteration, Body &&body)
{
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    auto t1 = std::chrono::steady_clock::now();
    const double deliveries = per_iteration * static_cast<double>(state.iterations());
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    state.counters["msgs/s"] = benchmark::Counter(deliveries, benchmark::Counter::kIsRate);
    state.counters["ns/delivery"] = deliveries > 0 ? ns / deliveries : 0;
}

// The chain's length is the argument: 1,000 objects (the headline figure) and 100, whose objects,
// outlets and connection records all stay in the first-level cache.
void BM_ChainInt(benchmark::State &state)
{
    boot();
    const int length = static_cast<int>(state.range(0));
    std::vector<Node *> chain;
    t_outlet *head = make_chain(length, chain);
    measure(state, length, [&] { outlet_int(head, 1); });
    benchmark::DoNotOptimize(chain.back()->sum);
    object_free(head);
    for (Node *x : chain)
        object_free(x);
}
BENCHMARK(BM_ChainInt)->Arg(1000)->Arg(100);

void BM_FanOut1000Int(benchmark::State &state)
{
    boot();
    constexpr int kWidth = 1000;
    std::vector<Node *> sinks;
    t_outlet *src = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    for (int i = 0; i < kWidth; ++i) {
        sinks.push_back(node());
        outlet_add(src, sinks.back());
    }
    measure(state, kWidth, [&] { outlet_int(src, 1); });
    benchmark::DoNotOptimize(sinks[0]->sum);
    object_free(src);
    for (Node *x : sinks)
        object_free(x);
}
BENCHMARK(BM_FanOut1000Int);

void BM_AnythingThreeAtoms(benchmark::State &state)
{
    boot();
    Node *sink = node();
    t_outlet *src = static_cast<t_outlet *>(outlet_new(nullptr, nullptr));
    outlet_add(src, sink);
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("three"));
    t_symbol *foo = gensym("foo");
    measure(state, 1, [&] { outlet_anything(src, foo, 3, av); });
    benchmark::DoNotOptimize(sink->sum);
    object_free(src);
    object_free(sink);
}
BENCHMARK(BM_AnythingThreeAtoms);

// The floor: the same chain of 1,000 plain C++ objects, each calling the next through a function
// pointer.
struct PlainNode {
    PlainNode *next;
    void (*fn)(PlainNode *, t_atom_long);
    t_atom_long sum;
};

__attribute__((noinline)) void plain_int(PlainNode *x, t_atom_long n)
{
    x->sum += n;
    if (x->next)
        x->next->fn(x->next, n);
}

// The chain's shape without the runtime: plain C++ objects of the benchmark node's size, each with a
// record of the outlet's size and layout (the short header, the public fields, then a change count,
// the receiver and its function), allocated from the kernel allocator in the same order, the node
// calling into its record's send function, which checks the header and the count, calls the next
// node and answers 1, as a sending call does. It shows what the memory layout and the nested calls
// cost before any guard of the delivery runs. (Not inlined nor analysed across calls, so that the
// send keeps its answer and the chain stays nested, as it is through the runtime.)
struct ShapeRecord;
struct ShapeNode {
    t_object ob;
    ShapeRecord *out;
    t_atom_long sum;
};
struct ShapeRecord {
    t_outlet pub;
    void *redirect;
    char dead;
    uint32_t seq;
    ShapeNode *target;
    void (*fn)(ShapeNode *, t_atom_long);
};
static_assert(sizeof(ShapeNode) == sizeof(Node), "the shape's node is the benchmark node's size");

__attribute__((noipa)) void *shape_send(ShapeRecord *r, t_atom_long n)
{
    if (!r || r->pub.o_magic != OB_MAGIC || !r->pub.o_messlist)
        return nullptr;
    const uint32_t seq = __atomic_load_n(&r->seq, __ATOMIC_ACQUIRE);
    ShapeNode *t = r->target;
    auto fn = r->fn;
    if ((seq & 1) || __atomic_load_n(&r->seq, __ATOMIC_RELAXED) != seq || !fn)
        return nullptr;
    fn(t, n);
    return (void *)1;
}

__attribute__((noipa)) void shape_int(ShapeNode *x, t_atom_long n)
{
    x->sum += n;
    shape_send(x->out, n);
}

void BM_ChainShapeWithoutRuntime(benchmark::State &state)
{
    boot();
    const int length = static_cast<int>(state.range(0));
    std::vector<ShapeNode *> nodes;
    for (int i = 0; i < length; ++i) {
        auto *x = static_cast<ShapeNode *>(sysmem_newptrclear(sizeof(ShapeNode)));
        x->out = static_cast<ShapeRecord *>(sysmem_newptrclear(sizeof(ShapeRecord)));
        x->out->pub.o_magic = OB_MAGIC;
        x->out->pub.o_messlist = reinterpret_cast<struct _messlist *>(x->out);
        nodes.push_back(x);
    }
    for (int i = 0; i + 1 < length; ++i) {
        nodes[i]->out->target = nodes[i + 1];
        nodes[i]->out->fn = shape_int;
    }
    measure(state, length, [&] { shape_int(nodes[0], 1); });
    benchmark::DoNotOptimize(nodes.back()->sum);
    for (ShapeNode *x : nodes) {
        sysmem_freeptr(x->out);
        sysmem_freeptr(x);
    }
}
BENCHMARK(BM_ChainShapeWithoutRuntime)->Arg(1000)->Arg(100);

// ns per delivery of the 1,000-object chain, best of several rounds, measured side by side with the
// floor; and the allocations made during the timed deliveries.
void summary()
{
    boot();
    constexpr int kLength = 1000, kReps = 2000, kRounds = 7;
    std::vector<Node *> chain;
    t_outlet *head = make_chain(kLength, chain);
    std::vector<PlainNode> plain(kLength);
    for (int i = 0; i < kLength; ++i)
        plain[i] = {i + 1 < kLength ? &plain[i + 1] : nullptr, plain_int, 0};
    outlet_int(head, 1); // warm up (the thread's delivery record is made here)
    double best = 1e30, bestfloor = 1e30;
    long allocations = 0;
    for (int r = 0; r < kRounds; ++r) {
        long a0 = g_allocations.load();
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kReps; ++k)
            outlet_int(head, 1);
        auto t1 = std::chrono::steady_clock::now();
        allocations += g_allocations.load() - a0;
        for (int k = 0; k < kReps; ++k)
            plain[0].fn(&plain[0], 1);
        auto t2 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / (kReps * kLength));
        bestfloor = std::min(bestfloor, std::chrono::duration<double, std::nano>(t2 - t1).count() / (kReps * kLength));
    }
    benchmark::DoNotOptimize(chain.back()->sum);
    benchmark::DoNotOptimize(plain.back().sum);
    printf("summary: delivery_ns=%.2f\n", best);
    printf("summary: delivery_vs_floor=%.2f\n", bestfloor > 0 ? best / bestfloor : 0.0);
    printf("summary: delivery_allocations=%ld\n", allocations);
    object_free(head);
    for (Node *x : chain)
        object_free(x);
}

} // namespace

int main(int argc, char **argv)
{
    return nox_bench::run_then(argc, argv, summary);
}
