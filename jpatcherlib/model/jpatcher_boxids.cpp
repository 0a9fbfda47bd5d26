// The id table beside a patcher's box list: box id -> box, so that finding a box by id (every new
// box id, every cord end read from a file) does not walk the list. The box list stays the order.

#include <new>

#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/ptrmap.h"

struct _jpatcher_boxids {
    nox_model::PtrMap<t_jbox *> byid; // one array, not one block per box
};

void nox_model::boxids_add(t_jpatcher *x, t_jbox *b)
{
    if (!x || !b || !b->b_id)
        return;
    if (!x->p_boxids)
        x->p_boxids = new _jpatcher_boxids;
    try {
        x->p_boxids->byid.set(b->b_id, b);
    } catch (const std::bad_alloc &) {
        // Not filed: finding it by id fails; the box itself is whole.
    }
}

void nox_model::boxids_remove(t_jpatcher *x, t_jbox *b)
{
    if (!x || !b || !x->p_boxids || !b->b_id)
        return;
    t_jbox **held = x->p_boxids->byid.find(b->b_id);
    if (held && *held == b) // another box may hold the id by now
        x->p_boxids->byid.erase(b->b_id);
}

t_jbox *nox_model::boxids_find(t_jpatcher *x, t_symbol *id)
{
    if (!x || !x->p_boxids || !id)
        return nullptr;
    t_jbox **held = x->p_boxids->byid.find(id);
    if (!held)
        return nullptr;
    return (*held)->b_id == id ? *held : nullptr;
}

void nox_model::boxids_free(t_jpatcher *x)
{
    if (!x)
        return;
    delete x->p_boxids;
    x->p_boxids = nullptr;
}
