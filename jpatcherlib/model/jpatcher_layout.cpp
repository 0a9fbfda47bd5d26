// Box geometry in bulk: the grid and its snapping rule, moving and sizing sets of boxes by an
// offset (cords between boxes that move together keep their bend points' shape), the paste
// offset, and scaling every box and font of a patcher.
#include <cmath>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"
#include "jpatcherlib/model/jpatchline.h"

using namespace nox_model;

namespace {

std::vector<t_jbox *> boxes_of(t_jpatcher *x)
{
    std::vector<t_jbox *> v;
    const long n = x && x->p_boxes ? static_cast<long>(linklist_getsize(x->p_boxes)) : 0;
    for (long i = 0; i < n; i++)
        v.push_back(static_cast<t_jbox *>(linklist_getindex(x->p_boxes, i)));
    return v;
}

t_rect *rect_of(t_jbox *b, t_symbol *which)
{
    return which == ps_presentation_rect ? &b->b_presentation_rect : &b->b_patching_rect;
}

double snap(double c, double g)
{
    const double v = c > 0 ? c + 0.5 * g : c - 0.5 * g;
    return v - std::fmod(v, g);
}

// "moveboxes" and "sizeboxes": kind, two offsets, box references.
long move_or_size(t_jpatcher *x, long argc, t_atom *argv, bool move)
{
    if (!x || argc <= 3 || !argv || atom_gettype(argv) != atomtype_sym)
        return -1;
    t_symbol *which = atom_getsym(argv);
    if (which != ps_patching_rect && which != ps_presentation_rect)
        return -1;
    const double d1 = atom_getfloat(argv + 1), d2 = atom_getfloat(argv + 2);
    std::vector<t_jbox *> named;
    for (long i = 3; i < argc; i++)
        if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, argv + i)))
            named.push_back(b);
    long result = 0;
    for (t_jbox *b : named) {
        result = move ? jpatcher_movebox(x, b, which, d1, d2) : jpatcher_sizebox(x, b, which, d1, d2);
        if (!move || which != ps_patching_rect || !x->p_lines)
            continue;
        // Cords from this box to another moved box carry their bend points along, once.
        const long n = static_cast<long>(linklist_getsize(x->p_lines));
        for (long i = 0; i < n; i++) {
            auto *l = static_cast<t_jpatchline *>(linklist_getindex(x->p_lines, i));
            if (!l || l->box1 != b || jpatchline_nummidpoints(l) <= 0)
                continue;
            for (t_jbox *other : named)
                if (other == l->box2) {
                    jpatchline_offsetmidpoints(l, d1, d2);
                    break;
                }
        }
    }
    return move ? result : 0;
}

} // namespace

void jpatcher_setgridsize(t_jpatcher *x, double gx, double gy)
{
    if (!x || (gx == x->p_gridsize[0] && gy == x->p_gridsize[1]))
        return;
    if (gx > 1.)
        x->p_gridsize[0] = gx;
    if (gy > 1.)
        x->p_gridsize[1] = gy;
    jpatcher_patchernotify(x, ps_snaptogrid);
}

void jpatcher_snappointtogrid(t_jpatcher *x, double *px, double *py)
{
    if (!x)
        return;
    if (px && x->p_gridsize[0] > 0)
        *px = snap(*px, x->p_gridsize[0]);
    if (py && x->p_gridsize[1] > 0)
        *py = snap(*py, x->p_gridsize[1]);
}

long jpatcher_movebox(t_jpatcher *, t_jbox *b, t_symbol *which, double dx, double dy)
{
    if (!b)
        return -1;
    const t_rect r = *rect_of(b, which);
    jbox_setrect(b, which, r.x + dx, r.y + dy, r.width, r.height);
    return 0;
}

long jpatcher_sizebox(t_jpatcher *, t_jbox *b, t_symbol *which, double dw, double dh)
{
    if (!b)
        return -1;
    const t_rect r = *rect_of(b, which);
    jbox_setrect(b, which, r.x, r.y, r.width + dw, r.height + dh);
    return 0;
}

void jpatcher_setoffset(t_jpatcher *x, double dx, double dy)
{
    if (!x)
        return;
    x->p_pasteoffset[0] = dx;
    x->p_pasteoffset[1] = dy;
}

void jpatcher_getoffset(t_jpatcher *x, double *dx, double *dy)
{
    if (dx)
        *dx = x ? x->p_pasteoffset[0] : 0;
    if (dy)
        *dy = x ? x->p_pasteoffset[1] : 0;
}

void jpatcher_scale(t_jpatcher *x, double factor)
{
    if (!x)
        return;
    factor = factor < 1. ? 1. : factor > 10. ? 10. : factor;
    const double ratio = factor / (x->p_boxscale > 0 ? x->p_boxscale : 1.);
    for (t_jbox *b : boxes_of(x)) {
        const t_rect p = b->b_patching_rect;
        jbox_setrect(b, ps_patching_rect, p.x * ratio, p.y * ratio, p.width * ratio, p.height * ratio);
        const t_rect q = b->b_presentation_rect;
        if (q.width != 0 || q.height != 0 || q.x != 0 || q.y != 0)
            jbox_setrect(b, ps_presentation_rect, q.x * ratio, q.y * ratio, q.width * ratio, q.height * ratio);
    }
    x->p_boxscale = factor;
}

void jpatcher_scalefonts(t_jpatcher *x, double factor)
{
    if (!x)
        return;
    factor = factor < 1. ? 1. : factor > 10. ? 10. : factor;
    const double ratio = factor / (x->p_fontscale > 0 ? x->p_fontscale : 1.);
    for (t_jbox *b : boxes_of(x))
        jbox_setfontsize(b, b->b_fontsize * ratio);
    x->p_fontscale = factor;
}

namespace nox_model::msg {

void *m_moveboxes(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(move_or_size(x, argc, argv, true)));
}

void *m_sizeboxes(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(move_or_size(x, argc, argv, false)));
}

// Reached by code with the factor as a double (through a typed method pointer); jpatcher_scale
// is the direct call.
void *m_scale(t_jpatcher *x, double factor)
{
    jpatcher_scale(x, factor);
    return nullptr;
}

void *m_scalefonts(t_jpatcher *x, double factor)
{
    jpatcher_scalefonts(x, factor);
    return nullptr;
}

} // namespace nox_model::msg
