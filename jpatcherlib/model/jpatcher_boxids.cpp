// The id table beside a patcher's box list: box id -> box, so that finding a box by id (every new
// box id, every cord end read from a file) does not walk the list. The box list stays the order.
#include <unordered_map>

#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"

struct _jpatcher_boxids {
    std::unordered_map<t_symbol *, t_jbox *> byid;
};

void nox_model::boxids_add(t_jpatcher *x, t_jbox *b)
{
    if (!x || !b || !b->b_id)
        return;
    if (!x->p_boxids)
        x->p_boxids = new _jpatcher_boxids;
    x->p_boxids->byid[b->b_id] = b;
}

void nox_model::boxids_remove(t_jpatcher *x, t_jbox *b)
{
    if (!x || !b || !x->p_boxids || !b->b_id)
        return;
    auto it = x->p_boxids->byid.find(b->b_id);
    if (it != x->p_boxids->byid.end() && it->second == b) // another box may hold the id by now
        x->p_boxids->byid.erase(it);
}

t_jbox *nox_model::boxids_find(t_jpatcher *x, t_symbol *id)
{
    if (!x || !x->p_boxids || !id)
        return nullptr;
    auto it = x->p_boxids->byid.find(id);
    if (it == x->p_boxids->byid.end())
        return nullptr;
    return it->second->b_id == id ? it->second : nullptr;
}

void nox_model::boxids_free(t_jpatcher *x)
{
    if (!x)
        return;
    delete x->p_boxids;
    x->p_boxids = nullptr;
}
