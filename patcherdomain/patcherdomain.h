/* Patcher domains: a family of object classes living in patchers of their own class name space,
 * with a dependency graph beside the patch cords in which every cord is an edge and no cycle is
 * allowed. A service for external object classes; the system registers no domain itself.
 *
 * Every object class of a domain answers "patcherdomain_getdomain" (side, number) -> domain,
 * "patcherdomain_getmultigraph" (domain) -> graph and "patcherdomain_getmultinode" (domain, side,
 * number) -> node or null (side 1 = outlet, 0 = inlet).
 *
 * C-compatible. */
#ifndef NOX_PATCHERDOMAIN_PATCHERDOMAIN_H
#define NOX_PATCHERDOMAIN_PATCHERDOMAIN_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _multigraph;
struct _multinode;
struct _multiedge;
struct _noxclass;
struct _outlet;

typedef void *(*t_patcherdomain_factoryfn)(t_symbol *name_space, t_symbol *classname, long argc, t_atom *argv,
                                           t_symbol *name_space_again);

/* Prepares the domain's class name space (a class factory when given and none is registered;
 * copies of "newobj" and "comment" of "box"); the domain's "newobj" class, else the last copy. */
struct _noxclass *patcherdomain_namespace_init(t_symbol *domain, t_patcherdomain_factoryfn factory);
t_atom_long patcherdomain_class_register(t_symbol *domain, struct _noxclass *c);
struct _multinode *patcherdomain_node_new(t_object *x, t_symbol *domain, long inlets, long outlets,
                                          struct _multigraph **graph);
t_atom_long patcherdomain_node_free(t_object *x, t_symbol *domain, struct _multinode *node);
struct _multigraph *patcherdomain_graph(t_object *x, t_symbol *domain);
/* Proxy array entry k is the proxy of inlet k + 1, null-ended, in both functions below. */
t_atom_long patcherdomain_makeinlets(t_object *x, long count, void ***proxies, long *inletnum);
t_atom_long patcherdomain_makeoutlets(t_object *x, long count, struct _outlet ***outlets, t_symbol *type);
t_atom_long patcherdomain_inlets_resize(t_object *x, long count, void ***proxies, long oldcount);
t_atom_long patcherdomain_outlets_resize(t_object *x, long count, struct _outlet ***outlets, long oldcount,
                                         t_symbol *type);
t_atom_long patcherdomain_freeinlets(t_object *x, void **proxies);
t_atom_long patcherdomain_freeoutlets(t_object *x, struct _outlet **outlets);
long patcherdomain_simple_connectionaccept(t_object *src, t_object *dst, long outlet, long inlet);
t_atom_long patcherdomain_simple_patchlineupdate(t_object *x, t_object *line, long kind, t_object *src, long outlet,
                                                 t_object *dst, long inlet);
/* True when edge a goes before edge b in an outlet's order (further right first, then lower). */
long patcherdomain_patchline_cmpfn(void *a, void *b);

NOX_EXTERN_C_END

#endif
