/* A* search over an unbounded grid of integer cells (classes "astar" and "astarnode", "nobox"):
 * the patch-cord router finds its way around boxes with it. The client object may answer
 * "movementcost" (search, node, x, y, direction) -> long and "heuristiccost" (search, x, y) -> long
 * to replace the default step cost and estimate. C-compatible. */
#ifndef NOX_MODEL_ASTAR_H
#define NOX_MODEL_ASTAR_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _hashtab;
struct _astar;

/* One visited cell. */
typedef struct _astarnode {
    t_object ob;
    struct _astarnode *parent; /* reached from, or null */
    long direction;            /* the move that reached it, 0..7 */
    long x;
    long y;
    long f; /* g + h */
    long g; /* cost from the start */
    long h; /* estimated cost to the goal */
} t_astarnode;

typedef long (*t_astar_movementcostfn)(t_object *client, struct _astar *search, t_astarnode *node, long x, long y,
                                       long direction);
typedef long (*t_astar_heuristiccostfn)(t_object *client, struct _astar *search, long x, long y);

/* The search. */
typedef struct _astar {
    t_object ob;
    t_object *client;
    struct _linklist *open;       /* open nodes, ascending by f */
    struct _hashtab *opentable;   /* cell key -> open node */
    struct _hashtab *closedtable; /* cell key -> closed node (owns them) */
    long startx, starty, goalx, goaly;
    long orthogonal;              /* non-zero: only the four straight moves */
    long timelimit;               /* milliseconds */
    long xlow;                    /* the search keeps to cells with x in [xlow, xlow + 65535] */
    t_astar_movementcostfn movementcost; /* the client's, found when a search starts */
    t_astar_heuristiccostfn heuristiccost;
} t_astar;

/* Cell keys are unique among cells whose x values lie within this many of each other. */
#define ASTAR_XRANGE 65536L

/* The clock searches read (milliseconds; systimer_gettime unless replaced). Tests replace it to
 * stop the time; null restores the system timer. */
typedef double (*t_astar_clockfn)(void);
void astar_setclock(t_astar_clockfn fn);

/* Registers the two classes (once; astar_new calls it). */
void astar_initclass(void);

t_astar *astar_new(t_object *client, long timelimit);
/* 0 when the goal was reached, -1 when the open set ran empty, the time ran out, or start and goal
 * lie too far apart in x for the cell keys (ASTAR_XRANGE). */
long astar_process(t_astar *x, long startx, long starty, long goalx, long goaly);
/* A new array of *count (x, y) pairs from the start to the goal cell (the caller frees it with
 * sysmem_freeptr); 0, or -1 when an argument is null or the goal was not reached. */
long astar_getpath(t_astar *x, long *count, long **path);
/* The class's free method: frees the nodes and tables, not the search itself. */
void astar_free(t_astar *x);

long astar_movementcost(t_astar *x, t_astarnode *node, long nx, long ny, long direction);
long astar_heuristiccost(t_astar *x, long nx, long ny);
long astar_getnodeid(long nx, long ny);

long astar_insertopennode(t_astar *x, t_astarnode *node);
long astar_removeopennode(t_astar *x, t_astarnode *node);
t_astarnode *astar_getopennode(t_astar *x, long nx, long ny);
t_astarnode *astar_popnextopennode(t_astar *x);
long astar_insertclosednode(t_astar *x, t_astarnode *node);
long astar_removeclosednode(t_astar *x, t_astarnode *node);
t_astarnode *astar_getclosednode(t_astar *x, long nx, long ny);

t_astarnode *astarnode_new(void);
void astarnode_free(t_astarnode *x);
void astarnode_neighborcoords(t_astarnode *node, long direction, long *nx, long *ny);

NOX_EXTERN_C_END

#endif
