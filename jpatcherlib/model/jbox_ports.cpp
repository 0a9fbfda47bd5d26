// A box's inlets and outlets: numbering, placement along the top and bottom edges (the same
// geometry serves painting, hit testing and cord end points), the stored x positions the outlet
// order reads, the box's hit test, the fan-out order of an outlet's connections, the checks that
// tell whether a connection may be made, and inlets and outlets changed at run time.
#include "jpatcherlib/model/jbox_ports.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/critical.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/attr.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatchline_internal.h"

using namespace nox_model;

#define M(f) nox_kernel_internal::as_method(f)

namespace {

t_inlet *inlet_chain(t_jbox *b) { return b ? b->b_ob.o_inlet : nullptr; }
t_outlet *outlet_chain(t_jbox *b) { return b ? b->b_ob.o_outlet : nullptr; }

short clamp_short(double v)
{
    double t = std::trunc(v);
    if (t > 32767.)
        return 32767;
    if (t < -32768.)
        return -32768;
    return static_cast<short>(t);
}

// The cords of the box's patcher with an end at the box (a snapshot).
std::vector<t_jpatchline *> attached_lines(t_jbox *b)
{
    std::vector<t_jpatchline *> out;
    t_jpatcher *p = box_patcher(b);
    if (!p || !p->p_lines)
        return out;
    for (long i = 0, n = static_cast<long>(linklist_getsize(p->p_lines)); i < n; i++) {
        auto *l = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i));
        if (l && (l->box1 == b || l->box2 == b))
            out.push_back(l);
    }
    return out;
}

} // namespace

// ---- numbering ---------------------------------------------------------------------------------------

long jbox_numinlets(t_jbox *b)
{
    if (!b)
        return 0;
    long n = b->b_drawfirstin ? 1 : 0;
    for (t_inlet *i = inlet_chain(b); i; i = i->i_next)
        n++;
    return n;
}

long jbox_numoutlets(t_jbox *b)
{
    long n = 0;
    for (t_outlet *o = outlet_chain(b); o; o = o->o_next)
        n++;
    return n;
}

void *jbox_getinlet(t_jbox *b, long n)
{
    if (!b || n < 0)
        return nullptr;
    if (b->b_drawfirstin) {
        if (n == 0)
            return b->b_firstin;
        n--;
    }
    for (t_inlet *i = inlet_chain(b); i; i = i->i_next, n--)
        if (n == 0)
            return i;
    return nullptr;
}

t_outlet *jbox_getoutlet(t_jbox *b, long n)
{
    if (n < 0)
        return nullptr;
    for (t_outlet *o = outlet_chain(b); o; o = o->o_next, n--)
        if (n == 0)
            return o;
    return nullptr;
}

long jbox_getinletindex(t_jbox *b, void *inlet)
{
    if (!b || !b->b_firstin)
        return 0;
    long k = 1;
    for (t_inlet *i = inlet_chain(b); i; i = i->i_next, k++)
        if (i == inlet)
            return k;
    return 0;
}

long jbox_getoutletindex(t_jbox *b, t_outlet *outlet)
{
    if (!b || !b->b_firstin)
        return 0;
    long k = 1;
    for (t_outlet *o = outlet_chain(b); o; o = o->o_next, k++)
        if (o == outlet)
            return k;
    return 0;
}

// ---- placement ---------------------------------------------------------------------------------------

namespace {

// Port index of c along one edge of b, with the box's drawing parameters dp already read: the
// one placement rule, shared by the single query and the walk over every port (which reads the
// count and the parameters once, so placing n ports costs n, not n squared).
void place_port(t_jbox *b, t_jpatcher *p, const t_jboxdrawparams &dp, long c, long index, t_rect *r, double *corner,
                long is_outlet)
{
    const double w = b->b_patching_rect.width; // the patching width, also in presentation
    const double h = b->b_patching_rect.height;
    const double m = p->p_inlettargetwidth;
    const double l = p->p_inletscaleratio;
    double o = m * 0.5 + p->p_inletinset; // the centre of the first one
    double width, x;
    if (is_outlet) {
        r->height = dp.d_outletheight;
        r->y = h - dp.d_outletheight - dp.d_outletvoffset;
    } else {
        r->y = dp.d_inletvoffset;
        r->height = dp.d_inletheight;
    }
    if (c >= 2) {
        width = l * (w - 2. * o) / (static_cast<double>(c) - l);
        if (width > m) {
            width = m;
        } else if (width < 4.) {
            width = 4.;
            if (4. * c > w - 2. * o + 4.) { // they do not fit: spread them from the edges
                o = (w - 4. * (c - 1)) / 2.;
                if (0.3 * dp.d_cornersize > o)
                    o = 0.3 * dp.d_cornersize;
            }
        }
    } else {
        const double t = w - 3.;
        if (0.5 * m + o <= t) {
            width = m;
        } else if (t - o >= 3.) {
            width = 2. * (t - o);
        } else {
            if (w - 9. > 1.) {
                x = w - 9.;
                width = 6.;
            } else {
                x = 0.1 * w;
                width = 0.8 * w;
                if (width > 6.)
                    width = 6.;
            }
            r->x = x;
            r->width = width;
            if (corner)
                *corner = p->p_iocornersize;
            return;
        }
    }
    if (index > 0 && c > 1)
        o = o + index * (w - 2. * o) / static_cast<double>(c - 1);
    x = o - width / 2.;
    if (x < 0.)
        x = 0.;
    r->x = x;
    r->width = width;
    if (corner)
        *corner = p->p_iocornersize;
}

} // namespace

long jbox_ioplacement(t_jbox *b, t_object *view, long index, t_rect *r, double *corner, long is_outlet)
{
    t_jpatcher *p = box_patcher(b);
    if (!r || !b || !p)
        return -1;
    long c = is_outlet ? jbox_numoutlets(b) : jbox_numinlets(b);
    if (index < 0 || index >= c)
        return -1;
    t_jboxdrawparams dp = p->p_drawparams;
    jbox_getdrawparams(b, view, &dp);
    place_port(b, p, dp, c, index, r, corner, is_outlet);
    return 0;
}

void jbox_updateinletoutletxpos(t_jbox *b)
{
    if (!b)
        return;
    t_jpatcher *p = box_patcher(b);
    if (!p) {
        for (t_inlet *i = inlet_chain(b); i; i = i->i_next)
            i->i_xpos = 0;
        for (t_outlet *o = outlet_chain(b); o; o = o->o_next)
            o->o_xpos = 0;
        return;
    }
    t_jboxdrawparams dp = p->p_drawparams;
    jbox_getdrawparams(b, nullptr, &dp);
    t_rect r;
    const long ni = jbox_numinlets(b), no = jbox_numoutlets(b);
    long k = b->b_drawfirstin ? 1 : 0;
    for (t_inlet *i = inlet_chain(b); i; i = i->i_next, k++) {
        place_port(b, p, dp, ni, k, &r, nullptr, 0);
        i->i_xpos = clamp_short(r.x);
    }
    k = 0;
    for (t_outlet *o = outlet_chain(b); o; o = o->o_next, k++) {
        place_port(b, p, dp, no, k, &r, nullptr, 1);
        o->o_xpos = clamp_short(r.x);
    }
}

double jbox_iowidth(t_jbox *b, t_object *)
{
    t_jpatcher *p = box_patcher(b);
    if (!p)
        return 0.;
    long ni = jbox_numinlets(b), no = jbox_numoutlets(b);
    double n = static_cast<double>(ni > no ? ni : no);
    double m = p->p_inlettargetwidth;
    return 2. * p->p_inletinset + n * m + (n - 1.) * m / 2.;
}

// ---- hit testing -------------------------------------------------------------------------------------

void jbox_getrect(t_jbox *b, t_symbol *which, t_rect *r)
{
    if (!b || !r || !which)
        return;
    if (which == ps_patching_rect)
        *r = b->b_patching_rect;
    else if (which == ps_presentation_rect)
        *r = b->b_presentation_rect;
}

long jbox_intersectspt(t_jbox *b, t_symbol *which, t_pt p)
{
    t_rect r = {0., 0., 0., 0.};
    if (!b || !is_rectname(which))
        return 0;
    jbox_getrect(b, which, &r);
    return jgraphics_ptinrect(p, r);
}

long jbox_intersectsrect(t_jbox *b, t_symbol *which, t_rect rr)
{
    t_rect r = {0., 0., 0., 0.};
    if (!b || !is_rectname(which))
        return 0;
    jbox_getrect(b, which, &r);
    return jgraphics_rectintersectsrect(&r, &rr);
}

void jbox_hittest(t_jbox *b, t_object *view, long *code, long *part, double x, double y)
{
    long dummy = 0;
    if (!code)
        code = &dummy;
    *code = JBOX_HIT_NOTHING;
    t_jpatcher *p = box_patcher(b);
    if (!b || !p)
        return;
    bool locked = false, presentation = false;
    t_rect rect = b->b_patching_rect;
    if (view) {
        locked = object_attr_getlong(view, gensym("locked")) || object_attr_getlong(view, gensym("unlockedinteraction"));
        presentation = object_attr_getlong(view, gensym("presentation")) != 0;
        if (presentation)
            rect = b->b_presentation_rect;
    }
    x -= rect.x;
    y -= rect.y;
    t_jboxdrawparams dp = p->p_drawparams;
    jbox_getdrawparams(b, view, &dp);
    if (!locked && !presentation) {
        t_rect io;
        t_pt pt = {x, y};
        if (y <= dp.d_inletheight + dp.d_inletvoffset) {
            for (long i = 0, n = jbox_numinlets(b); i < n; i++) {
                if (jbox_ioplacement(b, view, i, &io, nullptr, 0) == 0 &&
                    jgraphics_ptinroundedrect(pt, io, p->p_iocornersize, p->p_iocornersize)) {
                    *code = JBOX_HIT_INLET;
                    if (part)
                        *part = i;
                    return;
                }
            }
        } else if (y >= rect.height - dp.d_outletheight - dp.d_outletvoffset) {
            for (long i = 0, n = jbox_numoutlets(b); i < n; i++) {
                if (jbox_ioplacement(b, view, i, &io, nullptr, 1) == 0) {
                    io.height += 2.; // an outlet is easier to catch: 2 more below its drawn edge
                    if (jgraphics_ptinroundedrect(pt, io, p->p_iocornersize, p->p_iocornersize)) {
                        *code = JBOX_HIT_OUTLET;
                        if (part)
                            *part = i;
                        return;
                    }
                }
            }
        }
    }
    if (y < 0. || y > rect.height || x < 0. || x > rect.width)
        return;
    if (locked) {
        if (method m = zgetfn(&b->b_ob, gensym("hittest"))) {
            *code = m(b, view, x, y) ? JBOX_HIT_BODY : JBOX_HIT_NOTHING;
            return;
        }
    }
    t_rect body = {0., 0., rect.width, rect.height};
    t_pt pt = {x, y};
    *code = jgraphics_ptinroundedrect(pt, body, dp.d_cornersize, dp.d_cornersize) ? JBOX_HIT_BODY : JBOX_HIT_NOTHING;
}

// ---- fan-out order -----------------------------------------------------------------------------------

void jbox_inlet_loc(t_jpatcher *, void *inlet, double *px, double *py)
{
    double x = 0., y = 0.;
    t_object *owner = static_cast<t_object *>(inlet);
    if (inlet && inlet_isinlet(inlet)) {
        x = static_cast<t_inlet *>(inlet)->i_xpos;
        owner = static_cast<t_inlet *>(inlet)->i_owner;
    }
    if (t_jbox *b = owner ? jpatcher_getjboxfromobj(nullptr, owner) : nullptr) {
        x += b->b_patching_rect.x;
        y = b->b_patching_rect.y;
    }
    if (px)
        *px = x;
    if (py)
        *py = y;
}

namespace {

// The truncated difference, as its sign: positions read from a file can be huge (or not a
// number), whose difference does not fit a long.
long truncated_sign(double d)
{
    double t = std::trunc(d);
    return t > 0. ? 1 : (t < 0. ? -1 : 0);
}

long compare_locs(double xa, double ya, double xb, double yb)
{
    if (std::trunc(xa) == std::trunc(xb))
        return truncated_sign(yb - ya);
    return truncated_sign(xb - xa);
}

} // namespace

long jbox_compare_inlets(t_jpatcher *p, void *a, void *b)
{
    double xa, ya, xb, yb;
    jbox_inlet_loc(p, a, &xa, &ya);
    jbox_inlet_loc(p, b, &xb, &yb);
    return compare_locs(xa, ya, xb, yb);
}

void jbox_sort_outlet(t_jbox *b, t_outlet *o)
{
    if (!o || !outlet_isoutlet(o))
        return;
    t_jpatcher *p = box_patcher(b);
    struct Conn {
        void *target;
        double x, y;
    };
    // An outlet with fewer than two connections is in order: known without listing them (every
    // cord made while a file loads comes here).
    t_dll *first = __atomic_load_n(&o->o_connections, __ATOMIC_ACQUIRE);
    if (!first || !__atomic_load_n(&first->d_next, __ATOMIC_ACQUIRE))
        return;
    std::vector<Conn> conns;
    for (t_dll *c = first; c; c = __atomic_load_n(&c->d_next, __ATOMIC_ACQUIRE)) {
        Conn k{c->d_target, 0., 0.};
        jbox_inlet_loc(p, k.target, &k.x, &k.y);
        conns.push_back(k);
    }

    if (conns.size() < 2)
        return;
    // A stable insertion sort: each connection, in its present order, goes before the first
    // already sorted one it compares above, else at the end. Keys closer than one unit keep
    // their order (the comparison is not a strict ordering, so no library sort is used).
    std::vector<Conn> sorted;
    sorted.reserve(conns.size());
    bool moved = false;
    // Whether any sorted connection compares above k is known without a scan: one does exactly
    // when k lies at least a unit right of the leftmost sorted one, or at least a unit below the
    // highest sorted one of the same truncated x. An outlet already in order then costs one pass.
    double minx = 0.;
    std::unordered_map<double, double> miny; // truncated x -> smallest y sorted so far
    for (const Conn &k : conns) {
        size_t at = sorted.size();
        const double tx = std::trunc(k.x);
        auto my = miny.find(tx);
        const bool any = !sorted.empty() && (k.x - minx >= 1. || (my != miny.end() && k.y - my->second >= 1.));
        for (size_t q = 0; any && q < sorted.size(); q++) {
            if (compare_locs(sorted[q].x, sorted[q].y, k.x, k.y) > 0) {
                at = q;
                break;
            }
        }
        if (at != sorted.size())
            moved = true;
        sorted.insert(sorted.begin() + static_cast<long>(at), k);
        minx = sorted.size() == 1 ? k.x : std::min(minx, k.x);
        if (my == miny.end())
            miny.emplace(tx, k.y);
        else
            my->second = std::min(my->second, k.y);
    }
    if (!moved)
        return;
    std::vector<void *> order;
    order.reserve(sorted.size());
    for (const Conn &k : sorted)
        order.push_back(k.target);
    outlet_reorder(o, static_cast<long>(order.size()), order.data());
}

// ---- may a connection be made ------------------------------------------------------------------------

long jbox_outletcanconnecttoinlet(t_jbox *to, t_jbox *from, long n, long m)
{
    if (!to || !from || to == from)
        return 0;
    long nin = jbox_numinlets(to), nout = jbox_numoutlets(from);
    if (nin == 0 || nout == 0 || (n >= 0 && n >= nout) || (m >= 0 && m >= nin))
        return 0;
    if (n >= 0 && m >= 0) {
        t_outlet *o = jbox_getoutlet(from, n);
        void *i = jbox_getinlet(to, m);
        if (!o || !i || !outlet_canadd(o, i))
            return 0;
        t_object *fo = jbox_getobject(from), *tob = jbox_getobject(to);
        if (!from->b_firstin || !to->b_firstin)
            return 1;
        if (method accept = zgetfn(fo, gensym("connectionaccept")))
            return accept(fo, tob, reinterpret_cast<void *>(static_cast<intptr_t>(n)),
                          reinterpret_cast<void *>(static_cast<intptr_t>(m)), o, i)
                       ? 1
                       : 0;
        return 1;
    }
    // Any outlet, or any inlet: the first pair the kernel allows.
    for (long a = n >= 0 ? n : 0; a < (n >= 0 ? n + 1 : nout); a++) {
        for (long c = m >= 0 ? m : 0; c < (m >= 0 ? m + 1 : nin); c++) {
            t_outlet *o = jbox_getoutlet(from, a);
            void *i = jbox_getinlet(to, c);
            if (o && i && outlet_canadd(o, i))
                return 1;
        }
    }
    return 0;
}

long jbox_outletcanconnect(t_jbox *to, t_jbox *from, long n) { return jbox_outletcanconnecttoinlet(to, from, n, -1); }
long jbox_inletcanconnect(t_jbox *from, t_jbox *to, long m) { return jbox_outletcanconnecttoinlet(to, from, -1, m); }

// ---- run-time changes --------------------------------------------------------------------------------

namespace {

bool has_inlet(t_jbox *b, void *inlet)
{
    for (long i = 0, n = jbox_numinlets(b); i < n; i++)
        if (jbox_getinlet(b, i) == inlet)
            return true;
    return false;
}

bool has_outlet(t_jbox *b, t_outlet *outlet)
{
    for (t_outlet *o = outlet_chain(b); o; o = o->o_next)
        if (o == outlet)
            return true;
    return false;
}

} // namespace

void jbox_dynlet_update(t_jbox *b)
{
    if (!b)
        return;
    jbox_io(b);
    for (t_jpatchline *l : attached_lines(b)) {
        bool lost = l->plugged && ((l->box2 == b && !has_inlet(b, l->inlet)) || (l->box1 == b && !has_outlet(b, l->outlet)));
        if (lost) {
            // The inlet or outlet the cord was plugged into is gone, and its connection with it:
            // the cord forgets both without touching them and plugs in anew at its numbers, or
            // is freed when nothing is there any more.
            error(l->box2 == b && !has_inlet(b, l->inlet) ? "jpatchline_updateinletnum: inlet not found"
                                                          : "jpatchline_updateoutletnum: outlet not found");
            l->plugged = 0;
            l->outlet = nullptr;
            l->inlet = nullptr;
            if (jpatchline_plugin(l) != 0)
                object_free(l);
            continue;
        }
        if (l->box2 == b)
            jpatchline_updateinletnum(l, 1);
        if (l->box1 == b)
            jpatchline_updateoutletnum(l, 1);
    }
    jpatcher_boxnotify(box_patcher(b), b, gensym("inletoutlet"));
    jbox_redraw(b);
}

void jbox_dynlet_begin(t_jbox *) { critical_enter(0); }

void jbox_dynlet_end(t_jbox *b)
{
    jbox_dynlet_update(b);
    critical_exit(0);
}

void jbox_ports_register(t_noxclass *c)
{
    class_addmethod(c, M(jbox_dynlet_begin), "dynlet_begin", 0);
    class_addmethod(c, M(jbox_dynlet_end), "dynlet_end", 0);
    class_addmethod(c, M(jbox_dynlet_update), "dynlet_update", 0);
}

namespace {

long object_in_attr(t_jbox *b, const char *name, t_object **out)
{
    if (out)
        *out = nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    if (!b || !object_attr_get(&b->b_ob, gensym(name)) ||
        object_attr_getvalueof(&b->b_ob, gensym(name), &ac, &av) != NOX_ERR_NONE)
        return -1;
    long result = -1;
    if (ac == 1 && av && atom_gettype(av) == atomtype_obj) {
        if (out)
            *out = static_cast<t_object *>(atom_getobj(av));
        result = 0;
    }
    if (av)
        sysmem_freeptr(av);
    return result;
}

} // namespace

long jinlet_get_inlet(t_jbox *b, t_object **inlet) { return object_in_attr(b, "inlet", inlet); }
long joutlet_get_outlet(t_jbox *b, t_object **outlet) { return object_in_attr(b, "outlet", outlet); }

void jbox_unpluglines(t_jbox *b)
{
    for (t_jpatchline *l : attached_lines(b))
        jpatchline_unplug(l);
}

void jbox_pluginlines(t_jbox *b)
{
    for (t_jpatchline *l : attached_lines(b))
        if (!l->plugged && jpatchline_plugin(l) != 0)
            object_free(l);
}
