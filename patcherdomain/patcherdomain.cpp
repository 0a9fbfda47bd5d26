// Patcher domains: name spaces of their own for a family of classes, one dependency graph per
// patcher and domain (registered in a registry name space made for that patcher), nodes for the
// objects, inlet and outlet arrays, and the two methods that keep the graph in step with the
// cords and refuse a cord that would close a cycle.
#include "patcherdomain/patcherdomain.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/multigraph.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"

namespace {

// The patcher of an object: its obex "#P" once its box stored it; while the object is being made,
// the patcher bound to "#P" as it builds its boxes.
t_object *patcher_of(t_object *x, bool building = false)
{
    t_object *p = nullptr;
    // The patcher stored in the object's obex under "#P" comes first. The binding of "#P" is used
    // only while building, and only if it is a valid patcher.
    if (x && object_obex_lookup(x, gensym("#P"), &p) == NOX_ERR_NONE && nox_object_isvalid(p))
        return p;
    if (building) {
        p = gensym("#P")->thing;
        if (nox_object_isvalid(p) && jpatcher_is_patcher(p))
            return p;
    }
    return nullptr;
}

// The registry name space standing for a patcher: a symbol made from its patcher id.
t_symbol *patcher_namespace(t_object *patcher)
{
    t_symbol *id = jpatcher_getpatcherid(reinterpret_cast<t_jpatcher *>(patcher));
    if (!id)
        return nullptr;
    // A patcher with id "p1" maps to "patcherdomain_p1". The same patcher always gives the same
    // name space, which is how patcherdomain_node_new and patcherdomain_graph find one shared
    // graph; no id means no graph.
    return gensym((std::string("patcherdomain_") + id->name).c_str());
}

// Calls the object's method for this selector with up to three pointer arguments. It gives null
// when the object is null or has no such method, so a missing method reads as a refusal.
void *ask(t_object *x, const char *selector, void *a = nullptr, void *b = nullptr, void *c = nullptr)
{
    if (!x)
        return nullptr;
    method m = zgetfn(x, gensym(selector));
    return m ? m(x, a, b, c) : nullptr;
}

// Packs an integer into a pointer-sized argument for ask.
void *as_arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

void sort_outlet(t_multinode *node, long outlet)
{
    // Ignores an out-of-range outlet or an outlet with no edge list; lists with fewer than two
    // edges are already in order.
    if (!node || outlet < 0 || outlet >= node->numoutlets || !node->outlets || !node->outlets[outlet])
        return;
    t_linklist *l = node->outlets[outlet];
    if (linklist_getsize(l) < 2)
        return;
    // The list sort takes "a may stand before b": a is not strictly after b.
    linklist_sort(l, [](void *a, void *b) -> long { return patcherdomain_patchline_cmpfn(b, a) ? 0 : 1; });
}

} // namespace

t_noxclass *patcherdomain_namespace_init(t_symbol *domain, t_patcherdomain_factoryfn factory)
{
    if (!domain)
        return nullptr;
    t_symbol *factories = gensym("jpatcher_classfactory");
    // The factory is registered only once per domain under "jpatcher_classfactory"; later calls
    // keep the first one.
    if (factory && !object_findregistered(factories, domain)) {
        t_object *f = jpatcher_classfactory_new(domain, reinterpret_cast<t_jpatcher_factoryfn>(factory));
        if (f)
            object_register(factories, domain, f);
    }
    // Repeat calls return the domain's newobj class once it is loaded, without copying again.
    if (t_noxclass *existing = class_getifloaded(domain, gensym("newobj")))
        return existing;
    t_noxclass *last = nullptr;
    // Copies the box classes newobj and comment into the domain's name space. The result is the
    // last class copied, or null if neither copy succeeded.
    for (const char *name : {"newobj", "comment"}) {
        if (class_copy(_sym_box, gensym(name), domain, gensym(name)) == NOX_ERR_NONE)
            last = class_getifloaded(domain, gensym(name));
    }
    return last;
}

t_atom_long patcherdomain_class_register(t_symbol *domain, t_noxclass *c)
{
    if (!domain || !c)
        return -1;
    // The flag is cleared only for the class_register call. Afterwards the class always has
    // CLASS_FLAG_BOX set, whatever it had before.
    c->flags &= ~static_cast<t_atom_long>(CLASS_FLAG_BOX);
    class_register(domain, c);
    c->flags |= CLASS_FLAG_BOX;
    return 0;
}

t_multigraph *patcherdomain_graph(t_object *x, t_symbol *domain)
{
    // No building fallback here: an object not yet stored in a patcher gets null.
    t_object *patcher = patcher_of(x);
    t_symbol *ns = patcher ? patcher_namespace(patcher) : nullptr;
    if (!ns || !domain)
        return nullptr;
    return static_cast<t_multigraph *>(object_findregistered(ns, domain));
}

t_multinode *patcherdomain_node_new(t_object *x, t_symbol *domain, long inlets, long outlets, t_multigraph **graph)
{
    if (graph)
        *graph = nullptr;
    // The node is returned even when no patcher or domain is found; *graph stays null in that
    // case.
    t_multinode *node = multinode_new(inlets, outlets, x, 1);
    if (!node)
        return nullptr;
    t_object *patcher = patcher_of(x, true);
    t_symbol *ns = patcher ? patcher_namespace(patcher) : nullptr;
    if (!ns || !domain)
        return node;
    // The first node of a patcher and domain creates the graph and registers it under the domain
    // in that patcher's name space.
    auto *g = static_cast<t_multigraph *>(object_findregistered(ns, domain));
    if (!g) {
        g = multigraph_new(patcher, 0);
        if (!g)
            return node;
        object_register(ns, domain, g);
    }
    multigraph_add(g, node);
    if (graph)
        *graph = g;
    return node;
}

t_atom_long patcherdomain_node_free(t_object *x, t_symbol *domain, t_multinode *node)
{
    if (!node)
        return 0;
    // An object no longer in a patcher finds no graph: the node goes, no graph is touched.
    if (t_multigraph *g = patcherdomain_graph(x, domain)) {
        multigraph_remove(g, node);
        // Freeing the last node unregisters and frees the graph, so the next
        // patcherdomain_node_new starts a fresh one.
        if (!g->nodes || linklist_getsize(g->nodes) == 0) {
            object_unregister(g);
            object_free(g);
        }
    }
    object_free(node);
    return 0;
}

t_atom_long patcherdomain_makeoutlets(t_object *x, long count, t_outlet ***outlets, t_symbol *type)
{
    if (!outlets)
        return -1;
    *outlets = nullptr;
    if (count < 1)
        return 0;
    // One extra cleared slot makes the array null-terminated; a count below 1 leaves *outlets null
    // and returns 0.
    auto *a = static_cast<t_outlet **>(sysmem_newptrclear(static_cast<t_ptr_size>((count + 1) * sizeof(t_outlet *))));
    if (!a)
        return -1;
    // Each new outlet goes to the left of those made before: make the last first.
    for (long k = count - 1; k >= 0; k--)
        a[k] = static_cast<t_outlet *>(outlet_new(x, type ? type->name : nullptr));
    *outlets = a;
    return 0;
}

t_atom_long patcherdomain_outlets_resize(t_object *x, long count, t_outlet ***outlets, long oldcount, t_symbol *type)
{
    if (!outlets)
        return -1;
    t_outlet **old = *outlets;
    // A count of 0 or less deletes every old outlet, from the right, and leaves *outlets null.
    if (count <= 0) {
        for (long k = oldcount - 1; k >= 0; k--)
            if (old && old[k])
                outlet_delete(old[k]);
        sysmem_freeptr(old);
        *outlets = nullptr;
        return 0;
    }
    auto *a = static_cast<t_outlet **>(sysmem_newptrclear(static_cast<t_ptr_size>((count + 1) * sizeof(t_outlet *))));
    if (!a)
        return -1;
    // Going from 3 outlets to 5 keeps a[0..2] and appends a[3] and a[4]. Going from 3 to 1 keeps
    // a[0] and deletes old[2], then old[1].
    const long keep = std::min(count, oldcount);
    for (long k = 0; k < keep; k++)
        a[k] = old ? old[k] : nullptr;
    for (long k = oldcount; k < count; k++)
        a[k] = outlet_append(x, nullptr, type);
    for (long k = oldcount - 1; k >= count; k--)
        if (old && old[k])
            outlet_delete(old[k]);
    sysmem_freeptr(old);
    *outlets = a;
    return 0;
}

t_atom_long patcherdomain_makeinlets(t_object *x, long count, void ***proxies, long *inletnum)
{
    if (!proxies)
        return -1;
    *proxies = nullptr;
    // Inlet 0 is the object's own, so a count below 2 needs no proxies.
    if (count < 2)
        return 0;
    // count slots hold count−1 proxies plus a null terminator. For count 3, a[1] is inlet 2 (made
    // first), a[0] is inlet 1, and a[2] is null.
    auto *a = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>(count * sizeof(void *))));
    if (!a)
        return -1;
    // Entry k is the proxy of inlet k + 1; each new proxy goes to the left of those made before
    // (after inlet 0), so the last is made first.
    for (long n = count - 1; n >= 1; n--)
        a[n - 1] = proxy_new(x, n, inletnum);
    *proxies = a;
    return 0;
}

t_atom_long patcherdomain_inlets_resize(t_object *x, long count, void ***proxies, long oldcount)
{
    if (!proxies)
        return -1;
    void **old = *proxies;
    // Proxies number one fewer than inlets; old counts of 0 or 1 have none.
    const long oldproxies = oldcount > 1 ? oldcount - 1 : 0;
    if (count <= 1) {
        for (long k = oldproxies - 1; k >= 0; k--)
            if (old && old[k])
                proxy_delete(static_cast<t_proxy *>(old[k]));
        sysmem_freeptr(old);
        *proxies = nullptr;
        return 0;
    }
    // Going from 3 inlets to 5: two proxies are kept, inlets 3 and 4 are appended into a[2] and
    // a[3], and a[4] stays null.
    const long newproxies = count - 1;
    auto *a = static_cast<void **>(sysmem_newptrclear(static_cast<t_ptr_size>((newproxies + 1) * sizeof(void *))));
    if (!a)
        return -1;
    const long keep = std::min(newproxies, oldproxies);
    for (long k = 0; k < keep; k++)
        a[k] = old ? old[k] : nullptr;
    // Starting at max(oldcount, 1) means an object that had no proxies gains them from inlet 1.
    for (long n = std::max<long>(oldcount, 1); n <= count - 1; n++)
        a[n - 1] = proxy_append(x, n, nullptr);
    for (long k = oldproxies - 1; k >= newproxies; k--)
        if (old && old[k])
            proxy_delete(static_cast<t_proxy *>(old[k]));
    sysmem_freeptr(old);
    *proxies = a;
    return 0;
}

t_atom_long patcherdomain_freeinlets(t_object *, void **proxies)
{
    if (!proxies)
        return 0;
    // Walks until the null terminator that patcherdomain_makeinlets and
    // patcherdomain_inlets_resize leave at the end.
    for (long k = 0; proxies[k]; k++)
        proxy_delete(static_cast<t_proxy *>(proxies[k]));
    sysmem_freeptr(proxies);
    return 0;
}

t_atom_long patcherdomain_freeoutlets(t_object *, t_outlet **outlets)
{
    // Frees only the array, not the outlets it lists.
    sysmem_freeptr(outlets);
    return 0;
}

long patcherdomain_simple_connectionaccept(t_object *src, t_object *dst, long outlet, long inlet)
{
    // Asks the source for the domain of this outlet; an object with no domain refuses the cord
    // (0).
    auto *domain = static_cast<t_symbol *>(ask(src, "patcherdomain_getdomain", as_arg(1), as_arg(outlet)));
    if (!domain)
        return 0;
    auto *from = static_cast<t_multinode *>(ask(src, "patcherdomain_getmultinode", domain, as_arg(1), as_arg(outlet)));
    if (!from)
        return 0;
    auto *to = static_cast<t_multinode *>(ask(dst, "patcherdomain_getmultinode", domain, as_arg(0), as_arg(inlet)));
    if (!to)
        return 0;
    // Refuses the cord when the target already reaches the source. For example, with A→B in the
    // graph, a cord B→A gets to = A, whose descendant B is from.
    return multinode_hasdescendant(to, from) ? 0 : 1;
}

t_atom_long patcherdomain_simple_patchlineupdate(t_object *x, t_object *line, long kind, t_object *src, long outlet,
                                                 t_object *dst, long inlet)
{
    // Acts only when called on the cord's source object.
    if (x != src)
        return 0;
    auto *domain = static_cast<t_symbol *>(ask(src, "patcherdomain_getdomain", as_arg(1), as_arg(outlet)));
    if (!domain)
        return 0;
    auto *graph = static_cast<t_multigraph *>(ask(src, "patcherdomain_getmultigraph", domain));
    auto *from = static_cast<t_multinode *>(ask(src, "patcherdomain_getmultinode", domain, as_arg(1), as_arg(outlet)));
    auto *to = static_cast<t_multinode *>(ask(dst, "patcherdomain_getmultinode", domain, as_arg(0), as_arg(inlet)));
    if (!graph || !from || !to)
        return 0;
    // kind 0 removes the edge, 1 adds it, and 2 only re-sorts the outlet's edges; any other kind
    // is ignored.
    switch (kind) {
    case 0:
        multigraph_disconnect(graph, from, outlet, to, inlet);
        return 0;
    case 1: {
        // A target whose node has no inlets cannot take a cord into inlet 0; the cord is reported
        // and refused with −1.
        if (inlet == 0 && to->numinlets == 0) {
            object_error(src, "%s inlet 0 ignored", object_classname(dst)->name);
            return -1;
        }
        // Flag 1: the edge refers to the cord, it does not own it.
        const long r = multigraph_connect(graph, from, outlet, to, inlet, line, 1);
        // A non-zero result from multigraph_connect is reported as a loop and returned to the
        // caller.
        if (r != 0) {
            object_error(src, "infinite loop connecting outlet %ld to (%s) inlet %ld", outlet,
                         object_classname(dst)->name, inlet);
            return r;
        }
        // The outlet's edges are re-sorted after each connect so that their order follows the cord
        // end points.
        sort_outlet(from, outlet);
        return 0;
    }
    case 2:
        sort_outlet(from, outlet);
        return 0;
    default:
        return 0;
    }
}

long patcherdomain_patchline_cmpfn(void *a, void *b)
{
    auto *ea = static_cast<t_multiedge *>(a);
    auto *eb = static_cast<t_multiedge *>(b);
    // A missing edge or cord compares as 0, as if the two were level.
    if (!ea || !eb || !ea->data || !eb->data)
        return 0;
    double ax = 0, ay = 0, bx = 0, by = 0;
    jpatchline_getendpoint(static_cast<t_jpatchline *>(ea->data), &ax, &ay);
    jpatchline_getendpoint(static_cast<t_jpatchline *>(eb->data), &bx, &by);
    // The result is non-zero when a's cord end lies right of b's; at equal x, it is non-zero when
    // a's end lies lower (greater y).
    if (ax != bx)
        return ax > bx;
    return ay > by;
}
