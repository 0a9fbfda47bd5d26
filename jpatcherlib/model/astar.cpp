// A* search over a grid of integer cells (see astar.h). The open set is a list kept ascending by
// f (a node goes before the first node whose f is at least its own, so among equal f the newest
// comes first) beside a table from cell key to node; the closed set is a table that owns its nodes.
#include "jpatcherlib/model/astar.h"

#include <cstdint>
#include <cstdlib>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "timing/systimer.h"

#define M(f) nox_kernel_internal::as_method(f)

namespace {

t_noxclass *s_astar_class = nullptr;
t_noxclass *s_node_class = nullptr;
t_symbol *ps_movementcost = nullptr, *ps_heuristiccost = nullptr;

t_astar_clockfn s_clock = systimer_gettime;
constexpr long kSlots = 997;
// Moves by direction number; y grows downwards.
constexpr long kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr long kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
// Cells farther than this from y 0 are never entered: their keys would not fit.
constexpr long kYLimit = 1L << 40;

// The table key for a cell key. The top bit is flipped so that cell (0, 0) does not become the
// null key; the mapping stays one to one.
t_symbol *table_key(long id)
{
    return reinterpret_cast<t_symbol *>(static_cast<uintptr_t>(id) ^ (static_cast<uintptr_t>(1) << 63));
}

long node_key(const t_astarnode *n) { return astar_getnodeid(n->x, n->y); }

// Inserting before the first node whose f is at least the new one's.
long before_first_not_cheaper(void *a, void *b)
{
    return static_cast<t_astarnode *>(b)->f >= static_cast<t_astarnode *>(a)->f;
}

} // namespace

void astar_setclock(t_astar_clockfn fn) { s_clock = fn ? fn : systimer_gettime; }

void astar_initclass(void)
{
    if (s_astar_class)
        return;
    ps_movementcost = gensym("movementcost");
    ps_heuristiccost = gensym("heuristiccost");
    t_noxclass *n = class_new("astarnode", M(astarnode_new), M(astarnode_free), sizeof(t_astarnode), nullptr, 0);
    t_noxclass *c = class_new("astar", M(astar_new), M(astar_free), sizeof(t_astar), nullptr, 0);
    if (!n || !c)
        return;
    class_register(_sym_nobox, n);
    class_register(_sym_nobox, c);
    s_node_class = n;
    s_astar_class = c;
}

t_astar *astar_new(t_object *client, long timelimit)
{
    astar_initclass();
    if (!s_astar_class)
        return nullptr;
    auto *x = static_cast<t_astar *>(object_alloc(s_astar_class));
    if (!x)
        return nullptr;
    x->client = client;
    x->timelimit = timelimit;
    x->open = linklist_new();
    x->opentable = hashtab_new(kSlots);
    x->closedtable = hashtab_new(kSlots);
    if (!x->open || !x->opentable || !x->closedtable) {
        object_free(x);
        return nullptr;
    }
    linklist_flags(x->open, LINKLIST_FLAG_KEEP);
    return x;
}

void astar_free(t_astar *x)
{
    if (!x)
        return;
    if (x->open) {
        for (void *n; (n = linklist_getindex(x->open, 0)) != nullptr;) {
            linklist_chuckindex(x->open, 0);
            object_free(n);
        }
        object_free(x->open);
        x->open = nullptr;
    }
    if (x->opentable) {
        hashtab_chuck(x->opentable); // its values were the open list's nodes
        x->opentable = nullptr;
    }
    if (x->closedtable) {
        object_free(x->closedtable); // frees the closed nodes with it
        x->closedtable = nullptr;
    }
}

// ---- nodes --------------------------------------------------------------------------------------

t_astarnode *astarnode_new(void)
{
    astar_initclass();
    return s_node_class ? static_cast<t_astarnode *>(object_alloc(s_node_class)) : nullptr;
}

void astarnode_free(t_astarnode *) {}

void astarnode_neighborcoords(t_astarnode *node, long direction, long *nx, long *ny)
{
    if (!node || direction < 0 || direction > 7)
        return;
    if (nx)
        *nx = node->x + kDx[direction];
    if (ny)
        *ny = node->y + kDy[direction];
}

long astar_getnodeid(long nx, long ny)
{
    // y in the high bits, the low 16 bits of x below them (computed unsigned: no overflow).
    return static_cast<long>((static_cast<unsigned long>(ny) << 16) + (static_cast<unsigned long>(nx) & 0xffffUL));
}

// ---- costs ----------------------------------------------------------------------------------------

long astar_movementcost(t_astar *, t_astarnode *node, long nx, long ny, long)
{
    if (!node)
        return 0;
    long dx = std::labs(nx - node->x), dy = std::labs(ny - node->y);
    return dx == dy ? 14 * dx : 10 * dx + 10 * dy;
}

long astar_heuristiccost(t_astar *x, long nx, long ny)
{
    if (!x)
        return 0;
    return 10 * (std::labs(nx - x->goalx) + std::labs(ny - x->goaly));
}

// ---- the open and closed sets ---------------------------------------------------------------------

t_astarnode *astar_getopennode(t_astar *x, long nx, long ny)
{
    t_object *o = nullptr;
    if (!x || hashtab_lookup(x->opentable, table_key(astar_getnodeid(nx, ny)), &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_astarnode *>(o);
}

t_astarnode *astar_getclosednode(t_astar *x, long nx, long ny)
{
    t_object *o = nullptr;
    if (!x || hashtab_lookup(x->closedtable, table_key(astar_getnodeid(nx, ny)), &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_astarnode *>(o);
}

long astar_insertopennode(t_astar *x, t_astarnode *node)
{
    if (!x || !node || astar_getclosednode(x, node->x, node->y))
        return -1;
    if (linklist_insert_sorted(x->open, node, before_first_not_cheaper) < 0)
        return -1;
    hashtab_storeflags(x->opentable, table_key(node_key(node)), &node->ob, HASHTAB_FLAG_NOMETHODS);
    return 0;
}

long astar_removeopennode(t_astar *x, t_astarnode *node)
{
    if (!x || !node)
        return -1;
    linklist_chuckobject(x->open, node);
    hashtab_chuckkey(x->opentable, table_key(node_key(node)));
    return 0;
}

t_astarnode *astar_popnextopennode(t_astar *x)
{
    if (!x)
        return nullptr;
    auto *n = static_cast<t_astarnode *>(linklist_getindex(x->open, 0));
    if (!n)
        return nullptr;
    linklist_chuckindex(x->open, 0);
    hashtab_chuckkey(x->opentable, table_key(node_key(n)));
    return n;
}

long astar_insertclosednode(t_astar *x, t_astarnode *node)
{
    if (!x || !node || astar_getopennode(x, node->x, node->y))
        return -1;
    return hashtab_store(x->closedtable, table_key(node_key(node)), &node->ob) == NOX_ERR_NONE ? 0 : -1;
}

long astar_removeclosednode(t_astar *x, t_astarnode *node)
{
    if (!x || !node)
        return -1;
    return hashtab_chuckkey(x->closedtable, table_key(node_key(node))) == NOX_ERR_NONE ? 0 : -1;
}

// ---- the search ----------------------------------------------------------------------------------------

long astar_process(t_astar *x, long startx, long starty, long goalx, long goaly)
{
    if (!x)
        return -1;
    const double began = s_clock();
    x->movementcost = x->client ? reinterpret_cast<t_astar_movementcostfn>(reinterpret_cast<void (*)(void)>(zgetfn(x->client, ps_movementcost))) : nullptr;
    x->heuristiccost = x->client ? reinterpret_cast<t_astar_heuristiccostfn>(reinterpret_cast<void (*)(void)>(zgetfn(x->client, ps_heuristiccost))) : nullptr;
    x->startx = startx;
    x->starty = starty;
    x->goalx = goalx;
    x->goaly = goaly;
    // Cell keys hold 16 bits of x: a search keeps to a window of 65,536 columns around its start
    // and goal (two cells in one key would otherwise be taken for one), and refuses when they do
    // not fit in one.
    const long lo = startx < goalx ? startx : goalx, hi = startx < goalx ? goalx : startx;
    if (hi - lo >= ASTAR_XRANGE || std::labs(starty) >= kYLimit || std::labs(goaly) >= kYLimit)
        return -1;
    x->xlow = lo - (ASTAR_XRANGE - 1 - (hi - lo)) / 2;
    const long xhigh = x->xlow + ASTAR_XRANGE - 1;

    t_astarnode *start = astarnode_new();
    if (!start)
        return -1;
    start->x = startx;
    start->y = starty;
    if (astar_insertopennode(x, start) != 0) {
        object_free(start);
        return -1;
    }
    const long first = x->orthogonal ? 1 : 0, step = x->orthogonal ? 2 : 1;
    for (;;) {
        t_astarnode *node = astar_popnextopennode(x);
        if (!node)
            return -1;
        // The time test comes before the goal test; a time equal to the limit still continues.
        if (s_clock() > began + static_cast<double>(x->timelimit)) {
            object_free(node);
            return -1;
        }
        astar_insertclosednode(x, node);
        if (node->x == goalx && node->y == goaly)
            return 0;
        for (long d = first; d < 8; d += step) {
            long nx = 0, ny = 0;
            astarnode_neighborcoords(node, d, &nx, &ny);
            if (nx < x->xlow || nx > xhigh || std::labs(ny) >= kYLimit)
                continue;
            if (astar_getclosednode(x, nx, ny))
                continue;
            long g = node->g;
            if (!(nx == goalx && ny == goaly))
                g += x->movementcost ? x->movementcost(x->client, x, node, nx, ny, d)
                                     : astar_movementcost(x, node, nx, ny, d);
            t_astarnode *n = astar_getopennode(x, nx, ny);
            if (n) {
                if (n->g <= g)
                    continue; // reached before at no greater cost: keeps its first parent
                astar_removeopennode(x, n);
            } else if (!(n = astarnode_new())) {
                return -1;
            }
            n->g = g;
            n->h = x->heuristiccost ? x->heuristiccost(x->client, x, nx, ny) : astar_heuristiccost(x, nx, ny);
            n->f = n->g + n->h;
            n->parent = node;
            n->direction = d;
            n->x = nx;
            n->y = ny;
            if (astar_insertopennode(x, n) != 0)
                object_free(n);
        }
    }
}

long astar_getpath(t_astar *x, long *count, long **path)
{
    if (!x || !count || !path)
        return -1;
    t_astarnode *goal = astar_getclosednode(x, x->goalx, x->goaly);
    if (!goal)
        return -1;
    long n = 0;
    for (t_astarnode *p = goal; p; p = p->parent)
        n++;
    auto *a = static_cast<long *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(long) * 2 * n)));
    if (!a)
        return -1;
    long i = n;
    for (t_astarnode *p = goal; p; p = p->parent) {
        i--;
        a[2 * i] = p->x;
        a[2 * i + 1] = p->y;
    }
    *count = n;
    *path = a;
    return 0;
}
