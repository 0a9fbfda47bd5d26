// Fuzz target: object lifetimes around message delivery. The input is a program of operations
// (connect, disconnect, free, make, substmess, proxy delete, send) run at top level and from
// inside receivers while they are being served; a second thread keeps removing and adding the
// connections of a shared outlet that the program also sends through. Run under ASan (every
// object comes from the system allocator, so a use after free is seen at once) and TSan.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kNodes = 6;
constexpr int kCounters = 4;
constexpr int kMaxDepth = 6;

struct Node {
    t_object ob;
    long location;
    t_outlet *out[2];
    t_inlet *in1;
    t_proxy *proxy;
};

struct Counter {
    t_object ob;
    std::atomic<long> n;
};

t_noxclass *s_node_class = nullptr;
t_noxclass *s_counter_class = nullptr;
Node *s_nodes[kNodes];
Counter *s_counters[kCounters];
t_outlet *s_shared = nullptr; // sent through by the program, rewired by the second thread

// The program being run.
const uint8_t *s_data = nullptr;
size_t s_size = 0, s_pos = 0;
int s_depth = 0;

bool more() { return s_pos < s_size; }
uint8_t next() { return s_pos < s_size ? s_data[s_pos++] : 0; }

void step();

void node_int(Node *, t_atom_long)
{
    if (s_depth < kMaxDepth && more()) {
        ++s_depth;
        step();
        --s_depth;
    }
}

void node_free(Node *x)
{
    if (x->proxy) {
        proxy_delete(x->proxy);
        x->proxy = nullptr;
    }
}

void counter_int(Counter *x, t_atom_long) { x->n.fetch_add(1, std::memory_order_relaxed); }

template <class F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

Node *make_node()
{
    auto *x = static_cast<Node *>(object_alloc(s_node_class));
    x->location = 0;
    x->out[1] = static_cast<t_outlet *>(outlet_new(x, nullptr));
    x->out[0] = static_cast<t_outlet *>(outlet_new(x, "int"));
    x->in1 = intin(x, 1);
    x->proxy = static_cast<t_proxy *>(proxy_append(x, 2, &x->location));
    return x;
}

int slot_of(void *x)
{
    for (int i = 0; i < kNodes; i++)
        if (s_nodes[i] == x)
            return i;
    return -1;
}

// What the patcher does before it frees a box: remove the cords that lead straight to the object
// (connections to its inlet records go with the records).
void free_node(int i)
{
    Node *x = s_nodes[i];
    if (!x)
        return;
    s_nodes[i] = nullptr;
    for (Node *a : s_nodes) {
        if (!a)
            continue;
        for (t_outlet *o : a->out) {
            for (bool again = true; again;) {
                again = false;
                for (t_dll *c = o->o_connections; c; c = c->d_next)
                    if (c->d_target == x) {
                        outlet_rm(o, x);
                        again = true;
                        break;
                    }
            }
        }
    }
    object_free(x);
}

void *target_of(Node *b, int kind)
{
    switch (kind) {
    case 0: return b;
    case 1: return b->in1;
    default: return b->proxy ? static_cast<void *>(b->proxy->p_inlet) : static_cast<void *>(b);
    }
}

void step()
{
    const uint8_t op = next() % 8;
    Node *a = s_nodes[next() % kNodes];
    const int k = next() & 1;
    switch (op) {
    case 0: { // connect
        Node *b = s_nodes[next() % kNodes];
        int kind = next() % 3;
        if (a && b)
            outlet_add(a->out[k], target_of(b, kind));
        break;
    }
    case 1: { // disconnect the n-th connection
        int n = next() % 4;
        if (!a)
            break;
        t_dll *c = a->out[k]->o_connections;
        while (c && n-- > 0)
            c = c->d_next;
        if (c)
            outlet_rm(a->out[k], c->d_target);
        break;
    }
    case 2: // free
        if (a)
            free_node(slot_of(a));
        break;
    case 3: { // substmess: a's outlets send through b's for one message
        Node *b = s_nodes[next() % kNodes];
        if (a && b) {
            t_atom v;
            atom_setlong(&v, next());
            substmess(a, nullptr, reinterpret_cast<t_outlet *>(b->ob.o_outlet), gensym("int"), 1, &v);
        }
        break;
    }
    case 4: // proxy delete
        if (a && a->proxy) {
            proxy_delete(a->proxy);
            a->proxy = nullptr;
        }
        break;
    case 5: // send
        if (a)
            outlet_int(a->out[k], next());
        break;
    case 6: // the shared outlet: send through it, or move one of its connections
        if (k)
            outlet_int(s_shared, 1);
        else {
            Counter *c = s_counters[next() % kCounters];
            outlet_rm(s_shared, c);
            outlet_add(s_shared, c);
        }
        break;
    default: // make a node in a free slot
        for (Node *&n : s_nodes)
            if (!n) {
                n = make_node();
                break;
            }
        break;
    }
}

void rewirer()
{
    for (unsigned i = 0;; i++) {
        Counter *c = s_counters[i % kCounters];
        outlet_rm(s_shared, c);
        outlet_add(s_shared, c);
        if (i % 8 == 0)
            outlet_int(s_shared, 2);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    sysmem_smallheap_bypass(1);
    s_node_class = class_new("fuzz_lifetime_node", nullptr, M(node_free), sizeof(Node), nullptr, 0);
    class_addmethod(s_node_class, M(node_int), "int", atomtype_long, 0);
    class_addmethod(s_node_class, M(node_int), "in1", atomtype_long, 0);
    s_counter_class = class_new("fuzz_lifetime_counter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
    class_addmethod(s_counter_class, M(counter_int), "int", atomtype_long, 0);
    s_shared = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    for (Counter *&c : s_counters) {
        c = static_cast<Counter *>(object_alloc(s_counter_class));
        outlet_add(s_shared, c);
    }
    std::thread(rewirer).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 2048)
        return 0;
    for (Node *&n : s_nodes)
        n = make_node();
    s_data = data;
    s_size = size;
    s_pos = 0;
    s_depth = 0;
    while (more())
        step();
    for (int i = 0; i < kNodes; i++)
        free_node(i);
    if (outlet_insideoverflow_get() != 0)
        abort();
    nox_test_console_clear();
    return 0;
}
