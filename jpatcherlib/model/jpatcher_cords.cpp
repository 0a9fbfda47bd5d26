// The patcher's side of its cords: refreshing the cords of a box that moved (their numbers, the
// fan-out order of the outlet when the inlet end moved, their straight ends), and bulk updates,
// in which many boxes move and each affected cord is refreshed once, at the finish.
#include <vector>

#include "core/kernel/linklist.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchline.h"

using namespace nox_model;

namespace {

std::vector<t_jpatchline *> all_lines(t_jpatcher *x)
{
    std::vector<t_jpatchline *> v;
    if (!x || !x->p_lines)
        return v;
    for (long i = 0, n = static_cast<long>(linklist_getsize(x->p_lines)); i < n; i++)
        v.push_back(static_cast<t_jpatchline *>(linklist_getindex(x->p_lines, i)));
    return v;
}

// Refreshes one cord after a move: numbers from the boxes, the outlet sorted again when its inlet
// end moved (the order depends on where the inlet is), then its straight ends and a change notice.
void refresh(t_jpatchline *l, bool inlet_end_moved)
{
    jpatchline_updateoutletnum(l, 0);
    jpatchline_updateinletnum(l, 0);
    if (inlet_end_moved && l->plugged && l->outlet && l->box1) {
        jbox_sort_outlet(l->box1, l->outlet);
        jpatchline_patchlineupdate(l, 2);
    }
    jpatchline_straighten(l, nullptr, 0, nullptr);
    jpatchline_notifychanged(l);
}

} // namespace

// jpatchline_updateifconnected_func: refresh a cord with an end at the box.
void jpatchline_updateifconnected_func(t_jpatchline *l, t_jbox *b)
{
    if (l && b && (l->box1 == b || l->box2 == b))
        refresh(l, l->box2 == b);
}

// jpatchline_updateifboxmarked_func: refresh a cord with an end at a marked box.
void jpatchline_updateifboxmarked_func(t_jpatchline *l, t_jpatcher *x)
{
    if (!l || !x)
        return;
    bool out = l->box1 && jpatcher_box_checktemp(x, l->box1);
    bool in = l->box2 && jpatcher_box_checktemp(x, l->box2);
    if (out || in)
        refresh(l, in);
}

void jpatcher_updateconnectedlines(t_jpatcher *x, t_jbox *b)
{
    if (!x || !b)
        return;
    for (t_jpatchline *l : all_lines(x))
        jpatchline_updateifconnected_func(l, b);
}

void jpatcher_beginbulkupdate(t_jpatcher *x)
{
    if (!x)
        return;
    jpatcher_box_pushtemp(x);
    jpatcher_box_cleartemp(x);
    x->p_bulkupdate = 1;
}

void jpatcher_finishbulkupdate(t_jpatcher *x)
{
    if (!x)
        return;
    for (t_jpatchline *l : all_lines(x))
        jpatchline_updateifboxmarked_func(l, x);
    jpatcher_box_poptemp(x);
    x->p_bulkupdate = 0;
}
