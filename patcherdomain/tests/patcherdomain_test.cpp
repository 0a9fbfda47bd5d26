// Patcher domains: the graph beside the cords refuses cycles, follows cords as they are made and
// removed, keeps an outlet's edges in fan-out order, lives from the first node to the last; the
// inlet and outlet arrays; preparing a domain's name space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/multigraph.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"
#include "patcherdomain/patcherdomain.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace patcherdomain_test {

namespace {

// Wraps each handler passed to class_new and class_addmethod in the kernel's method type, so plain
// typed functions can be registered.
#define M(f) nox_kernel_internal::as_method(f)

// This is the same name that make writes as the patcher's "classnamespace", so every patcher built
// here lives in this domain.
t_symbol *domain() { return gensym("pdtestdomain"); }

// "pd.node IN OUT": a node with IN inlets and OUT outlets in the graph.
struct Node {
    // Must stay the first member: object_alloc returns the Node, and the tests cast between
    // t_object and Node through it.
    t_object ob;
    t_multinode *node;
    t_outlet **outlets;
    void **proxies;
    long inletnum;
    long nin, nout;
};
// Static across tests, so the name space and the class are set up once per process, on the first
// SetUp.
t_noxclass *s_node = nullptr;

void *node_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Node *>(object_alloc(s_node));
    // With no arguments a node gets one inlet and one outlet; "pd.node 0 1" gives none and one.
    x->nin = argc > 0 ? static_cast<long>(atom_getlong(argv)) : 1;
    x->nout = argc > 1 ? static_cast<long>(atom_getlong(argv + 1)) : 1;
    // The inlets and outlets exist before the node joins the graph, and the null last argument
    // asks for no graph pointer back.
    patcherdomain_makeinlets(&x->ob, x->nin, &x->proxies, &x->inletnum);
    patcherdomain_makeoutlets(&x->ob, x->nout, &x->outlets, nullptr);
    x->node = patcherdomain_node_new(&x->ob, domain(), x->nin, x->nout, nullptr);
    return x;
}
void node_free(Node *x)
{
    // The node leaves the graph first, while its inlets and outlets are still there; freeing the
    // last node also frees the graph.
    patcherdomain_node_free(&x->ob, domain(), x->node);
    patcherdomain_freeinlets(&x->ob, x->proxies);
    patcherdomain_freeoutlets(&x->ob, x->outlets);
}
// Every side and number belongs to the one domain.
void *node_getdomain(Node *, void *, void *) { return domain(); }
void *node_getmultigraph(Node *x, t_symbol *d) { return patcherdomain_graph(&x->ob, d); }
// Every outlet and inlet takes part (a node without inlets still answers for inlet 0).
void *node_getmultinode(Node *x, t_symbol *, void *, void *) { return x->node; }

// The last argument is ignored; the object is made as class cls in name space ns.
void *factory(t_symbol *ns, t_symbol *cls, long argc, t_atom *argv, t_symbol *)
{
    return object_new_typed(ns, cls, argc, argv);
}

class PatcherDomainTest : public ::testing::Test {
protected:
    t_jpatcher *p = nullptr;
    void SetUp() override
    {
        nox_test_boot_patcher();
        if (!s_node) {
            patcherdomain_namespace_init(domain(), factory);
            s_node = class_new("pd.node", M(node_new), M(node_free), sizeof(Node), nullptr, atomtype_gimme, 0);
            class_addmethod(s_node, M(node_getdomain), "patcherdomain_getdomain", atomtype_private, 0);
            class_addmethod(s_node, M(node_getmultigraph), "patcherdomain_getmultigraph", atomtype_private, 0);
            class_addmethod(s_node, M(node_getmultinode), "patcherdomain_getmultinode", atomtype_private, 0);
            class_addmethod(s_node, M(patcherdomain_simple_connectionaccept), "connectionaccept", atomtype_private, 0);
            class_addmethod(s_node, M(patcherdomain_simple_patchlineupdate), "patchlineupdate", atomtype_private, 0);
            patcherdomain_class_register(domain(), s_node);
        }
        // Clears messages posted while booting and registering, so the console checks only see
        // what the test itself posts.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Freeing the patcher frees its boxes, which runs node_free for each node.
        if (p)
            object_free(p);
    }
    // A patcher of the domain with the given boxes ("name:text@x,y").
    t_jpatcher *make(const std::vector<std::string> &boxes)
    {
        // Builds the patcher as JSON. For "p:pd.node 1 1@10,10": colon is 1, at is 13 and comma is
        // 16, giving varname "p", text "pd.node 1 1" and patching_rect [10,10,60,20].
        std::string json = R"({"patcher":{"classnamespace":"pdtestdomain","boxes":[)";
        int id = 1;
        for (const std::string &b : boxes) {
            const size_t colon = b.find(':'), at = b.find('@'), comma = b.find(',');
            if (id > 1)
                json += ",";
            json += "{\"box\":{\"id\":\"obj-" + std::to_string(id++) + "\",\"noxclass\":\"newobj\",\"varname\":\"" +
                    b.substr(0, colon) + "\",\"text\":\"" + b.substr(colon + 1, at - colon - 1) +
                    "\",\"patching_rect\":[" + b.substr(at + 1, comma - at - 1) + "," + b.substr(comma + 1) +
                    ",60,20]}}";
        }
        json += "]}}";
        p = nox_test_patcher_fromjson(json.c_str());
        return p;
    }
    t_jbox *box(const char *n) { return jpatcher_getnamedbox(p, gensym(n)); }
    // The box's object is a pd.node, so its memory is a Node.
    Node *node(const char *n) { return reinterpret_cast<Node *>(jbox_getobject(box(n))); }
    long connect(const char *a, long o, const char *b, long i)
    {
        return jpatcher_connectobj(p, box(a), o, box(b), i, nullptr, 0, 0);
    }
    // Counts edges through p's graph, so box "p" must exist; it is 0 when there is no graph or no
    // edge list.
    long edges() { t_multigraph *g = patcherdomain_graph(&node("p")->ob, domain()); return g && g->edges ? static_cast<long>(linklist_getsize(g->edges)) : 0; }
};

} // namespace

TEST_F(PatcherDomainTest, CyclesAreRefused)
{
    make({"p:pd.node 1 1@10,10", "q:pd.node 1 1@10,80", "r:pd.node 1 1@10,150"});
    ASSERT_TRUE(node("p") && node("q") && node("r"));
    ASSERT_NE(patcherdomain_graph(&node("p")->ob, domain()), nullptr);
    // Making the cord asks connectionaccept and then reports through patchlineupdate, which is
    // where the edge p to q is added.
    EXPECT_EQ(connect("p", 0, "q", 0), 0);
    EXPECT_EQ(edges(), 1);
    // q to p would close the loop p, q, p, so it is refused with 0.
    EXPECT_EQ(patcherdomain_simple_connectionaccept(&node("q")->ob, &node("p")->ob, 0, 0), 0);
    // A cord made without asking gets no edge, and the update reports the loop.
    t_atom_long r = patcherdomain_simple_patchlineupdate(&node("q")->ob, nullptr, 1, &node("q")->ob, 0, &node("p")->ob, 0);
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(nox_test_console_contains("infinite loop connecting outlet 0 to (pd.node) inlet 0"));
    EXPECT_EQ(edges(), 1);
    EXPECT_EQ(connect("q", 0, "r", 0), 0);
    // After q to r, a cord from r to p would close p, q, r, p.
    EXPECT_EQ(patcherdomain_simple_connectionaccept(&node("r")->ob, &node("p")->ob, 0, 0), 0);
    // p to r adds no cycle: there is no path from r back to p.
    EXPECT_EQ(patcherdomain_simple_connectionaccept(&node("p")->ob, &node("r")->ob, 0, 0), 1);
    // Removing a cord removes its edge.
    t_atom a[4];
    // jpatcher_disconnect takes four atoms: the source box, its outlet, the destination box and
    // its inlet.
    atom_setobj(a, box("q"));
    atom_setlong(a + 1, 0);
    atom_setobj(a + 2, box("r"));
    atom_setlong(a + 3, 0);
    jpatcher_disconnect(p, nullptr, 4, a);
    // Only the edge q to r goes, and p to q stays.
    EXPECT_EQ(edges(), 1);
}

TEST_F(PatcherDomainTest, InletZeroOfANodeWithoutInlets)
{
    // z has no inlets, yet it still answers for inlet 0.
    make({"p:pd.node 1 1@10,10", "z:pd.node 0 1@10,80"});
    nox_test_console_clear();
    t_atom_long r = patcherdomain_simple_patchlineupdate(&node("p")->ob, nullptr, 1, &node("p")->ob, 0, &node("z")->ob, 0);
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(nox_test_console_contains("pd.node inlet 0 ignored"));
}

TEST_F(PatcherDomainTest, EdgesFollowTheFanOutOrder)
{
    // Positions set the expected order. c (200,160) and b (200,100) are equally far right, so the
    // lower c comes first; a at x 50 is last.
    make({"p:pd.node 1 1@10,10", "a:pd.node 1 1@50,100", "b:pd.node 1 1@200,100", "c:pd.node 1 1@200,160"});
    connect("p", 0, "a", 0);
    connect("p", 0, "b", 0);
    connect("p", 0, "c", 0);
    // Each outlet of a node keeps a list of its outgoing edges.
    t_linklist *out = node("p")->node->outlets[0];
    ASSERT_EQ(linklist_getsize(out), 3);
    // The client of an edge's target node is the object that node was made for.
    auto target = [&](long i) { return static_cast<t_multiedge *>(linklist_getindex(out, i))->target->client; };
    EXPECT_EQ(target(0), &node("c")->ob) << "further right, then lower, first";
    EXPECT_EQ(target(1), &node("b")->ob);
    EXPECT_EQ(target(2), &node("a")->ob);
}

TEST_F(PatcherDomainTest, TheGraphLivesFromTheFirstNodeToTheLast)
{
    make({"p:pd.node 1 1@10,10"});
    ASSERT_NE(patcherdomain_graph(&node("p")->ob, domain()), nullptr);
    t_object *o = &node("p")->ob;
    (void)o;
    // Freeing the only box frees the domain's last node, and with it the graph.
    object_free(box("p"));
    // The patcher's name space holds no graph now.
    t_jbox *again = nox_test_box_new(p, "testuibox", "");
    EXPECT_EQ(patcherdomain_graph(&again->b_ob, domain()), nullptr);
    // A node of an object outside any patcher: freed, no graph touched.
    t_multinode *loose = patcherdomain_node_new(nullptr, domain(), 1, 1, nullptr);
    EXPECT_EQ(patcherdomain_node_free(nullptr, domain(), loose), 0);
}

TEST_F(PatcherDomainTest, InletAndOutletArrays)
{
    make({"p:pd.node 1 3@10,10", "q:pd.node 1 1@10,100"});
    Node *x = node("p");
    ASSERT_NE(x->outlets, nullptr);
    EXPECT_EQ(outlet_count(&x->ob), 3);
    // This cord leaves from outlet 2, which the shrink below removes.
    connect("p", 2, "q", 0);
    EXPECT_EQ(linklist_getsize(p->p_lines), 1);
    // Shrinking from 3 to 1 deletes outlets 1 and 2 from the right. The array is then null-ended
    // after entry 0.
    patcherdomain_outlets_resize(&x->ob, 1, &x->outlets, 3, nullptr);
    EXPECT_EQ(outlet_count(&x->ob), 1);
    EXPECT_EQ(x->outlets[1], nullptr);
    EXPECT_EQ(linklist_getsize(p->p_lines), 0) << "the cord of a deleted outlet goes with it";
    patcherdomain_outlets_resize(&x->ob, 3, &x->outlets, 1, nullptr);
    EXPECT_EQ(outlet_count(&x->ob), 3);

    // Any non-null start value shows whether makeinlets wrote the array. With one inlet there is
    // no proxy, so it comes back null.
    void **none = reinterpret_cast<void **>(1);
    long num = 0;
    patcherdomain_makeinlets(&x->ob, 1, &none, &num);
    EXPECT_EQ(none, nullptr);
    void **four = nullptr;
    t_jbox *host = nox_test_box_new(p, "testuibox", "");
    // Four inlets give proxies for inlets 1 to 3 in entries 0 to 2.
    patcherdomain_makeinlets(&host->b_ob, 4, &four, &num);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(inlet_count(&host->b_ob), 4);
    void *first = four[0];
    // Shrinking to 2 keeps the proxy of inlet 1 and ends the array at entry 1.
    patcherdomain_inlets_resize(&host->b_ob, 2, &four, 4);
    EXPECT_EQ(inlet_count(&host->b_ob), 2);
    EXPECT_EQ(four[0], first) << "the leftmost inlets stay";
    EXPECT_EQ(four[1], nullptr);
    patcherdomain_freeinlets(&host->b_ob, four);
}

TEST_F(PatcherDomainTest, PreparingADomainTwice)
{
    // The first SetUp already prepared the domain, so its "newobj" class is loaded. A second
    // preparation hands back that same class.
    t_noxclass *first = class_getifloaded(domain(), gensym("newobj"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(patcherdomain_namespace_init(domain(), factory), first);
}

}  // namespace patcherdomain_test
#undef M
