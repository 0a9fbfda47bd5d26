/* The patcher's side of connections and removal: making cords between boxes (by box or by the
 * legacy box number), refusing duplicates, colour and hidden cords, the legacy "fasten" and
 * "lcolor", cords from cord dictionaries, finding and disconnecting cords, removing boxes with
 * their cords, and placing a patcher into a box ("imbed"). C-compatible. */
#ifndef NOX_MODEL_JPATCHER_CONNECT_H
#define NOX_MODEL_JPATCHER_CONNECT_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _jpatcher;
struct _noxclass;

/* 0, or -1 for a missing box, a duplicate or a cord that could not be made. A non-zero colour
 * index n colours the cord with box palette colour n - 1; a non-zero hidden flag hides it. */
long jpatcher_connectobj(struct _jpatcher *x, t_jbox *src, long outletnum, t_jbox *dst, long inletnum,
                         void *ignored, long colorindex, long hidden);
long jpatcher_connect(struct _jpatcher *x, t_symbol *s, long argc, t_atom *argv);
long jpatcher_fasten(struct _jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *jpatcher_hidden(struct _jpatcher *x, t_symbol *s, long argc, t_atom *argv);
long jpatcher_disconnect(struct _jpatcher *x, t_symbol *s, long argc, t_atom *argv);
long jpatcher_newpatchline(struct _jpatcher *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
long jpatcher_restorelines(struct _jpatcher *x, long count, t_atom *atoms);
t_object *jpatcher_getpatchline(struct _jpatcher *x, t_jbox *src, long outletnum, t_jbox *dst, long inletnum);
t_object *jpatcher_linefromobjects(struct _jpatcher *x, t_object *src, t_object *dst, long outletnum, void *ignored);
/* Match functions over `lines`: against a record {source box, outlet, destination box, inlet},
 * and against the four atoms of "disconnect". Non-zero on a match. */
typedef struct _jpatcher_linekey {
    t_jbox *box1;
    long outletnum;
    t_jbox *box2;
    long inletnum;
} t_jpatcher_linekey;
long jpatcher_findpatchline(t_object *line, t_jpatcher_linekey *key);
long jpatcher_findline(t_object *line, t_atom *atoms);
/* The legacy cord colour of the newest cord: 1 grey, 2 and above palette colour n, else the
 * patcher's default cord colour. */
void jpatcher_lcolor(struct _jpatcher *x, long n);

long jpatcher_remove(struct _jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void jpatcher_deleteobj(struct _jpatcher *x, t_jbox *box);
void jpatcher_freeconnectedlines(struct _jpatcher *x, t_jbox *box);
/* Frees the cords on the inlet or outlet object; with the flag also the object itself, then the
 * box's inlets and outlets are rebuilt and its remaining cords follow. 0. */
long jpatcher_freelinesconnectedto(struct _jpatcher *x, t_jbox *box, long freeit, void *io);

/* Places the patcher into a box ("imbed"); -1 when it is held by another box already. */
long jpatcher_imbed(struct _jpatcher *x, t_jbox *box);
void jpatcher_imbedboxes(struct _jpatcher *x, t_jbox *box);


NOX_EXTERN_C_END

#endif
