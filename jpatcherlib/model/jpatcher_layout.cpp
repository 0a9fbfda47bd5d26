// Box geometry in bulk: the grid and its snapping rule, moving and sizing sets of boxes by an
// offset (cords between boxes that move together keep their bend points' shape), the paste
// offset, and scaling every box and font of a patcher.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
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

// A copy of the box list, taken before the loop starts, so the scaling loops walk a fixed vector
// while they set rectangles and font sizes.
std::vector<t_jbox *> boxes_of(t_jpatcher *x) { return list_snapshot<t_jbox>(x ? x->p_boxes : nullptr); }

// Any name other than ps_presentation_rect selects the patching rectangle; the answer points into
// the box itself.
t_rect *rect_of(t_jbox *b, t_symbol *which)
{
    return which == ps_presentation_rect ? &b->b_presentation_rect : &b->b_patching_rect;
}

// Rounds c to the nearest multiple of g, with halves going away from zero. With g = 10: 13 gives v
// = 18, and 18 - 8 = 10. -13 gives v = -18, and since fmod keeps v's sign, -18 + 8 = -10. 15 gives
// 20, and 0 gives 0. g must be positive, which jpatcher_snappointtogrid checks before calling.
double snap(double c, double g)
{
    const double v = c > 0 ? c + 0.5 * g : c - 0.5 * g;
    return v - std::fmod(v, g);
}

// "moveboxes" and "sizeboxes": kind, two offsets, box references.
long move_or_size(t_jpatcher *x, long argc, t_atom *argv, bool move)
{
    // At least four atoms are needed: the rectangle name, two offsets and one box reference.
    // Anything less, or a first atom that is not a symbol, answers -1 without touching a box.
    if (!x || argc <= 3 || !argv || atom_gettype(argv) != atomtype_sym)
        return -1;
    t_symbol *which = atom_getsym(argv);
    if (which != ps_patching_rect && which != ps_presentation_rect)
        return -1;
    const double d1 = atom_getfloat(argv + 1), d2 = atom_getfloat(argv + 2);
    std::vector<t_jbox *> named;
    // References that jpatcher_boxfromatom cannot resolve are dropped. The cord pass below also
    // checks each cord's destination against this same list.
    for (long i = 3; i < argc; i++)
        if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, argv + i)))
            named.push_back(b);
    // Keeps the answer of the last box handled, and stays 0 when no reference resolved.
    long result = 0;
    for (t_jbox *b : named) {
        result = move ? jpatcher_movebox(x, b, which, d1, d2) : jpatcher_sizebox(x, b, which, d1, d2);
        // Only moves in the patching rectangle carry bend points along. Sizing, presentation moves
        // and a patcher without a cord list skip the cord pass.
        if (!move || which != ps_patching_rect || !x->p_lines)
            continue;
        // Cords from this box to another moved box carry their bend points along, once.
        const long n = static_cast<long>(linklist_getsize(x->p_lines));
        for (long i = 0; i < n; i++) {
            auto *l = static_cast<t_jpatchline *>(linklist_getindex(x->p_lines, i));
            // A cord is looked at only from its source box, so a cord whose two ends are both
            // named is offset once and not again from its destination. Straight cords have no bend
            // points to carry.
            if (!l || l->box1 != b || jpatchline_nummidpoints(l) <= 0)
                continue;
            // The destination must be named too; a cord to a box that stays put keeps its bend
            // points where they were.
            for (t_jbox *other : named)
                if (other == l->box2) {
                    jpatchline_offsetmidpoints(l, d1, d2);
                    break;
                }
        }
    }
    // sizeboxes answers 0 whatever jpatcher_sizebox returned; moveboxes answers the last box's
    // result.
    return move ? result : 0;
}

} // namespace

// An unchanged pair returns without notifying. Each axis only takes a value above 1, yet
// ps_snaptogrid goes out whenever the pair differed. For example, with a 10 by 10 grid, (0.5, 20)
// keeps x at 10, sets y to 20 and still notifies.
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

// An axis whose grid size is 0 or less is left as it is, and either pointer may be null.
void jpatcher_snappointtogrid(t_jpatcher *x, double *px, double *py)
{
    if (!x)
        return;
    if (px && x->p_gridsize[0] > 0)
        *px = snap(*px, x->p_gridsize[0]);
    if (py && x->p_gridsize[1] > 0)
        *py = snap(*py, x->p_gridsize[1]);
}

// Shifts the origin in the chosen rectangle while keeping its size; the patcher argument is not
// used. Answers -1 for a null box, else 0.
long jpatcher_movebox(t_jpatcher *, t_jbox *b, t_symbol *which, double dx, double dy)
{
    if (!b)
        return -1;
    const t_rect r = *rect_of(b, which);
    jbox_setrect(b, which, r.x + dx, r.y + dy, r.width, r.height);
    return 0;
}

// Changes width and height with the origin fixed, and the sums go to jbox_setrect as they are.
// Answers -1 for a null box.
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

// A null patcher reads as a zero offset, and either out-pointer may be null.
void jpatcher_getoffset(t_jpatcher *x, double *dx, double *dy)
{
    if (dx)
        *dx = x ? x->p_pasteoffset[0] : 0;
    if (dy)
        *dy = x ? x->p_pasteoffset[1] : 0;
}

// The factor is an absolute scale, clamped to 1 through 10, applied as a ratio to the scale
// already in place. From p_boxscale 2, factor 3 multiplies every coordinate and size by 1.5, and a
// second call with 3 multiplies by 1. A stored scale of 0 or less counts as 1.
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
        // An all-zero presentation rectangle would stay zero when scaled, so the check only skips
        // setting it.
        if (q.width != 0 || q.height != 0 || q.x != 0 || q.y != 0)
            jbox_setrect(b, ps_presentation_rect, q.x * ratio, q.y * ratio, q.width * ratio, q.height * ratio);
    }
    // Stored after the loop, so the next call takes its ratio from this factor.
    x->p_boxscale = factor;
}

// Uses the same clamped, absolute scale as jpatcher_scale, applied to font sizes: from p_fontscale
// 1, factor 2 turns a 12-point font into 24.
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


// ---- snapping to boxes and cords ----------------------------------------------------------------

namespace {

// The tested line of a box for a snapping mode (1 left, 2 top, 3 right, 4 bottom, 5 vertical
// centre, 6 horizontal centre) and whether it is compared with x.
bool snap_line(const t_rect &r, long mode, double *line, bool *isx)
{
    // A mode outside 1 to 6 answers false and leaves line and isx unset.
    // jpatcher_snappointtoobject checks the range first, so its calls ignore the answer.
    switch (mode) {
    case 1: *line = r.x; *isx = true; return true;
    case 2: *line = r.y; *isx = false; return true;
    case 3: *line = r.x + r.width; *isx = true; return true;
    case 4: *line = r.y + r.height; *isx = false; return true;
    case 5: *line = r.y + r.height / 2; *isx = false; return true;
    case 6: *line = r.x + r.width / 2; *isx = true; return true;
    default: return false;
    }
}

} // namespace

// Compares each candidate's tested edge or centre with the point's matching coordinate and keeps
// those within tolerance. jpatcher_nearestbox then picks one of them, and only that one coordinate
// of the point moves onto its line. Answers the chosen box, or null with the point untouched.
t_jbox *jpatcher_snappointtoobject(t_jpatcher *x, t_object *view, double *px, double *py, long count, t_atom *atoms,
                                   double tolerance, long excount, t_atom *exatoms, long mode)
{
    if (!x || !px || !py || mode < 1 || mode > 6)
        return nullptr;
    // A view whose presentation attribute is set tests presentation rectangles; with no view,
    // patching rectangles are tested.
    t_symbol *which = view && object_attr_getlong(view, gensym("presentation")) ? ps_presentation_rect : ps_patching_rect;
    t_rect canvas{0, 0, 0, 0};
    bool clip = false;
    // Boxes are clipped to the visible canvas only when the view answers getvisiblecanvasrect.
    if (view)
        if (method m = zgetfn(view, gensym("getvisiblecanvasrect"))) {
            m(view, &canvas);
            clip = true;
        }
    std::vector<t_atom> kept;
    std::vector<t_jbox *> candidates;
    // The listed boxes are the candidates when any are given; otherwise every box of the patcher
    // is a candidate.
    if (count > 0 && atoms) {
        for (long i = 0; i < count; i++)
            if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, atoms + i)))
                candidates.push_back(b);
    } else {
        candidates = boxes_of(x);
    }
    std::vector<t_jbox *> excluded;
    for (long i = 0; i < excount && exatoms; i++)
        if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, exatoms + i)))
            excluded.push_back(b);
    // Sorted once: every candidate is looked up in it.
    std::sort(excluded.begin(), excluded.end());
    for (t_jbox *b : candidates) {
        // Excluded boxes are skipped even when they are listed as candidates.
        if (std::binary_search(excluded.begin(), excluded.end(), b))
            continue;
        const t_rect r = *rect_of(b, which);
        if (clip && !jgraphics_rectintersectsrect(&r, &canvas))
            continue;
        double line = 0;
        bool isx = false;
        snap_line(r, mode, &line, &isx);
        // For example, with mode 3 and tolerance 5, a box at x 100 with width 50 has its right
        // edge at 150. A point at x 153 keeps the box, while a point at x 156 does not.
        if (std::fabs(line - (isx ? *px : *py)) <= tolerance) {
            t_atom a;
            atom_setobj(&a, b);
            kept.push_back(a);
        }
    }
    if (kept.empty())
        return nullptr;
    t_jbox *best = nullptr;
    jpatcher_nearestbox(x, view, static_cast<long>(kept.size()), kept.data(), &best, *px, *py);
    if (!best)
        return nullptr;
    double line = 0;
    bool isx = false;
    snap_line(*rect_of(best, which), mode, &line, &isx);
    (isx ? *px : *py) = line;
    return best;
}

// Looks for a straight cord between box and a box that is not moving, running downward from start
// to end and within tolerance in x. The outputs start at -1 and 0, and each cord that passes
// overwrites all of them. Once an inlet cord has passed, outlet cords are skipped, and a number
// below the one already found is passed over. Example: an outlet-1 cord, then an inlet-2 cord,
// then an outlet-3 cord leave inlet 2.
void jpatcher_snapobjecttoconnection(t_jpatcher *x, t_jbox *box, long count, t_atom *atoms, long skipfirst,
                                     double tolerance, long *num, long *isinlet, t_pt *boxend, t_pt *otherend)
{
    if (num)
        *num = -1;
    if (isinlet)
        *isinlet = 0;
    if (!x || !box || !x->p_lines)
        return;
    std::vector<t_jbox *> moving;
    for (long i = 0; i < count && atoms; i++)
        if (auto *b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, atoms + i)))
            moving.push_back(b);
    bool inletfound = false;
    long found = -1;
    const long n = static_cast<long>(linklist_getsize(x->p_lines));
    for (long i = 0; i < n; i++) {
        auto *l = static_cast<t_jpatchline *>(linklist_getindex(x->p_lines, i));
        if (!l || (l->box1 != box && l->box2 != box) || jpatchline_nummidpoints(l) > 0)
            continue;
        const bool atinlet = l->box2 == box;
        t_jbox *other = atinlet ? l->box1 : l->box2;
        if (std::find(moving.begin(), moving.end(), other) != moving.end())
            continue;
        const long number = atinlet ? l->inletnum : l->outletnum;
        // skipfirst passes over cords at inlet or outlet 0.
        if (skipfirst && number == 0)
            continue;
        if (inletfound && !atinlet)
            continue;
        if (number < found)
            continue;
        double sx = 0, sy = 0, ex = 0, ey = 0;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        // Cords that do not run downward, or that lean more than tolerance in x, are skipped.
        if (!(sy < ey) || std::fabs(sx - ex) > tolerance)
            continue;
        found = number;
        inletfound = inletfound || atinlet;
        if (num)
            *num = number;
        if (isinlet)
            *isinlet = atinlet;
        if (boxend)
            *boxend = atinlet ? t_pt{ex, ey} : t_pt{sx, sy};
        if (otherend)
            *otherend = atinlet ? t_pt{sx, sy} : t_pt{ex, ey};
    }
}

namespace nox_model::msg {

void *m_moveboxes(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    // The long result travels back as a pointer-sized integer, so -1 for bad arguments survives
    // the cast.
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
