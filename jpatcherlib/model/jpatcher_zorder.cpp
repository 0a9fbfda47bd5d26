// Z-order and the background layer for sets of boxes: each named box gets its own single-box step
// (bring to front, send to back, forward, backward, background on or off) in a fixed visiting
// order. The neighbour in the walking direction is taken before a box is handled, so a box the
// step moves does not change which box comes next; the mark a box loses when handled keeps a box
// the walk meets again from being handled twice.
#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

t_jbox *neighbour(t_jpatcher *x, t_jbox *b, bool forward)
{
    const t_atom_long i = linklist_objptr2index(x->p_boxes, b);
    if (i < 0)
        return nullptr;
    return static_cast<t_jbox *>(linklist_getindex(x->p_boxes, forward ? i + 1 : i - 1));
}

template <class Step> void apply(t_jpatcher *x, long argc, t_atom *argv, bool forward, Step step)
{
    if (!x || !x->p_boxes || argc <= 0 || !argv)
        return;
    const long n = static_cast<long>(linklist_getsize(x->p_boxes));
    if (n == 0)
        return;
    jpatcher_box_pushtemp(x);
    jpatcher_box_cleartemp(x);
    jpatcher_box_marktemp(x, argc, argv);
    auto *b = static_cast<t_jbox *>(linklist_getindex(x->p_boxes, forward ? 0 : n - 1));
    while (b) {
        t_jbox *next = neighbour(x, b, forward);
        if (jpatcher_box_checktemp(x, b)) {
            step(b);
            jpatcher_box_settemp(x, b, 0);
        }
        b = next;
    }
    jpatcher_box_poptemp(x);
}

} // namespace

namespace nox_model::msg {

void *m_bringtofront(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    apply(x, argc, argv, true, [](t_jbox *b) { jbox_bringtofront(b); });
    return nullptr;
}

void *m_sendtoback(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    apply(x, argc, argv, false, [](t_jbox *b) { jbox_sendtoback(b); });
    return nullptr;
}

void *m_bringforward(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    apply(x, argc, argv, true, [](t_jbox *b) { jbox_bringforward(b); });
    return nullptr;
}

void *m_sendbackward(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    apply(x, argc, argv, false, [](t_jbox *b) { jbox_sendbackward(b); });
    return nullptr;
}

void *m_includebg(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    apply(x, argc, argv, false, [](t_jbox *b) { jbox_setbackground(b, 1); });
    return nullptr;
}

void *m_excludebg(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    apply(x, argc, argv, false, [](t_jbox *b) { jbox_setbackground(b, 0); });
    return nullptr;
}

void *m_background(t_jpatcher *x)
{
    if (x->p_boxes && linklist_getsize(x->p_boxes) > 0)
        jbox_setbackground(static_cast<t_jbox *>(linklist_getindex(x->p_boxes, 0)), 1);
    return nullptr;
}

void *m_noclick(t_jpatcher *x)
{
    if (x->p_newestobject)
        jbox_setignoreclick(reinterpret_cast<t_jbox *>(x->p_newestobject), 1);
    return nullptr;
}

} // namespace nox_model::msg
