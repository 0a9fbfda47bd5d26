// The drawn path of a cord as path operations (straight segments, and the curves of cords without
// bend points or still being drawn), the curved-cords switch with its preference and the animator
// that swings the curvature when it changes, the hooks through which the interface layer builds,
// paints and hit-tests the path, and the value probes.
#include <cmath>
#include <cstdio>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/clock.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline_draw.h"
#include "system/event_state.h"
#include "timing/systimer.h"

// Casts a function to the kernel's method type, for registration and for iteration callbacks.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// The animator of the curved-cords switch: its clock ticks every 33 ms while it runs and hands
// each repaint to the main thread through its queue element.
typedef struct _jpatchlineanimator {
    t_object ob;
    t_clock *clock;
    t_qelem *qelem;
    double starttime; // ms; 0 when not running
    double duration;  // ms
    double phase;     // 0 to 1
} t_jpatchlineanimator;

// The curved-cords switch shared by every cord; it stays on until the preference or
// jpatchline_setcurved changes it.
long s_curved = 1;
// One animator serves all cords; animator_get makes it on first use.
t_jpatchlineanimator *s_animator = nullptr;
t_noxclass *s_animator_class = nullptr;
// With all-null hooks, no path is built, painted or hit-tested until the interface layer installs
// its own.
t_jpatchline_drawhooks s_hooks = {};
constexpr double kTickMs = 33.;
// The event-context class of the start-up (preferences read while starting do not animate).
constexpr t_atom_long kStartupContext = 1;

// Sends "redraw" to one patcher; patcher_eachdo uses it to reach every patcher.
long redraw_patcher(t_jpatcher *p, void *)
{
    jpatcher_patchernotify(p, gensym("redraw"));
    return 0;
}

// Runs from the queue element, so every patcher is redrawn on the main thread after each tick.
void animator_redraw(t_jpatchlineanimator *) { patcher_eachdo(M(redraw_patcher), nullptr); }

// The phase is elapsed time over duration. With a 1000 ms duration, a tick 330 ms after the start
// gives phase 0.33 and schedules another tick 33 ms later. Once the elapsed time reaches the
// duration, the phase is pinned to 1 and starttime is cleared, which jpatchline_animating reads as
// stopped. Every tick queues a redraw, the last one included.
void animator_tick(t_jpatchlineanimator *a)
{
    double elapsed = systimer_gettime() - a->starttime;
    if (a->duration > elapsed) {
        a->phase = elapsed / a->duration;
        clock_fdelay(a->clock, kTickMs);
    } else {
        a->phase = 1.;
        a->starttime = 0.;
    }
    qelem_set(a->qelem);
}

// Frees the clock and queue element the animator made; either may be null when its creation
// failed.
void animator_free(t_jpatchlineanimator *a)
{
    if (a->clock)
        clock_free(a->clock);
    if (a->qelem)
        qelem_free(a->qelem);
}

// Makes the class once and the single instance on the first call. On failure it answers null and
// leaves s_animator null, so a later call tries again.
t_jpatchlineanimator *animator_get()
{
    if (s_animator)
        return s_animator;
    if (!s_animator_class) {
        s_animator_class = class_new("jpatchlineanimator", nullptr, M(animator_free), sizeof(t_jpatchlineanimator),
                                     nullptr, 0);
        if (!s_animator_class)
            return nullptr;
        class_register(_sym_nobox, s_animator_class);
    }
    auto *a = static_cast<t_jpatchlineanimator *>(object_alloc(s_animator_class));
    if (!a)
        return nullptr;
    a->clock = clock_new(a, reinterpret_cast<t_clockfn>(animator_tick));
    a->qelem = qelem_new(a, reinterpret_cast<t_qelemfn>(animator_redraw));
    s_animator = a;
    return a;
}

// Answers the switch as one long. atom_alloc provides the storage when the caller gave none; if it
// fails, the answer is out of memory.
t_noxerr curved_get(void *, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, s_curved);
    return NOX_ERR_NONE;
}

// No value turns the switch off; any non-zero long turns it on.
t_noxerr curved_set(void *, void *, long ac, t_atom *av)
{
    jpatchline_setcurved(ac > 0 && av ? static_cast<long>(atom_getlong(av)) : 0);
    return NOX_ERR_NONE;
}

double truncd(double v) { return std::trunc(v); }

// Builds a line op to the truncated point plus the pixel offset d.
t_jpatchline_pathop line_op(double x, double y, double d)
{
    return t_jpatchline_pathop{JPATCHLINE_PATH_LINE, truncd(x) + d, truncd(y) + d, 0., 0., 0., 0.};
}

// The source objects of a cord's type, for the probes: calls fn(owner, selector, ordinal) for each
// relayed source until it answers true; false when none did.
template <typename F> bool each_source(t_jpatchline *x, const char *suffix, F fn)
{
    // Probing needs a source box, its object and the outlet a plugged cord holds.
    if (!x->box1 || !jbox_getobject(x->box1) || !x->outlet)
        return false;
    // Walks the types the outlet gives by index n until outlet_gets2_nth answers null. Each type
    // yields an owner, an ordinal (starting from the cord's outlet number) and the selector
    // "type_suffix", truncated to fit 256 bytes.
    for (long n = 0;; n++) {
        t_object *owner = nullptr;
        long ordinal = x->outletnum;
        t_symbol *type = outlet_gets2_nth(x->outlet, n, &owner, &ordinal);
        if (!type)
            return false;
        char name[256];
        std::snprintf(name, sizeof(name), "%s_%s", type->name, suffix);
        // Sources without an owner are skipped, and the walk stops at the first one fn accepts.
        if (owner && fn(owner, gensym(name), ordinal))
            return true;
    }
}

// ---- messages -----------------------------------------------------------------------------------------

void *m_paint(t_jpatchline *x, t_object *view, long selected, long highlighted)
{
    jpatchline_paint(x, view, selected, highlighted);
    return nullptr;
}
void *m_getpath(t_jpatchline *x) { return jpatchline_getpath(x); }
void *m_getbounds(t_jpatchline *x, t_rect *r)
{
    jpatchline_getbounds(x, r);
    return nullptr;
}
void *m_hittest(t_jpatchline *x, long argc, t_atom *argv, t_atom *result)
{
    // The message wrappers pass a long result back through the method's pointer return.
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_hittest(x, argc, argv, result)));
}
void *m_lineup(t_jpatchline *x) { return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_lineup(x))); }
void *m_route(t_jpatchline *x) { return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_route(x))); }
void *m_startprobe(t_jpatchline *x, long *result)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_startprobe(x, result)));
}
void *m_getprobevalue(t_jpatchline *x, void *p, long *count, t_atom **values)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_getprobevalue(x, p, count, values)));
}
void *m_endprobe(t_jpatchline *x) { return reinterpret_cast<void *>(static_cast<intptr_t>(jpatchline_endprobe(x))); }

} // namespace

// ---- parameters and curves ------------------------------------------------------------------------------

void jpatchline_getdrawparams(t_jpatchline *x, t_jpatchline_drawparams *p)
{
    // Without a cord or patcher the defaults are outlined, contrast 0.3, curvature 0.3, width 3
    // and outline width 0.5.
    if (!p)
        return;
    // The patcher keeps them after its other display values: outlined flag, then outline contrast,
    // curvature, cord width and outline width in the last four values.
    t_jpatcher *pa = x ? x->patcher : nullptr;
    if (pa) {
        // Any non-zero display flag counts as outlined.
        p->outlined = pa->p_displayflag ? 1 : 0;
        p->outlinecontrast = pa->p_displayvalues[7];
        p->curvature = pa->p_displayvalues[8];
        p->width = pa->p_displayvalues[9];
        p->outlinewidth = pa->p_displayvalues[10];
    } else {
        *p = {1, 0.3, 0.3, 3., 0.5};
    }
}

void jpatchline_curveto(double k, double d, double x0, double y0, double x1, double y1, t_jpatchline_pathop *op)
{
    if (!op)
        return;
    double dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
    if (dx == 0. || dy == 0.) {
        *op = {JPATCHLINE_PATH_LINE, x1, y1, 0., 0., 0., 0.};
        return;
    }
    // Short drops scale the curvature down: a 20-pixel drop uses 0.45 of k, while drops of 100
    // pixels or more use all of it.
    if (dy < 100.)
        k *= dy * 0.01 + 0.25;
    double c1x = truncd(x0), c1y = truncd(y0 + 100. * k);
    double c2x = truncd(x1), c2y = truncd(y1 - 100. * k);
    // When the end lies above the start, both control points move m pixels toward each other
    // horizontally. Here m is the smallest of 30, 2·dx·k and the rise, so a cord going back up
    // bows sideways by at most 30 pixels.
    if (y0 > y1) {
        double m = truncd(std::fmin(30., std::fmin(2. * dx * k, y0 - y1)));
        if (x1 > x0) {
            c1x += m;
            c2x -= m;
        } else {
            c1x -= m;
            c2x += m;
        }
    }
    *op = {JPATCHLINE_PATH_CURVE, c1x + d, c1y + d, c2x + d, c2y + d, truncd(x1) + d, truncd(y1) + d};
}

// Gives a damped oscillation over phase t that scales the patcher's curvature. Switching on starts
// at 0 and swings around 1 with shrinking amplitude; switching off starts at 1 and swings around
// 0.
double jpatchline_animationcurvature(double t, long curved)
{
    const double pi = 3.14159265358979323846;
    return curved ? 1. - std::exp(-2. * t) * std::cos(5. * pi * t) : std::exp(-3. * t) * std::cos(5. * pi * t);
}

long jpatchline_animating(double *phase, double *duration)
{
    // The animator is running only if it exists and its start time is set. Without an animator the
    // phase reads 1 and the duration 0.
    bool running = s_animator && s_animator->starttime > 0.;
    if (phase)
        *phase = s_animator ? s_animator->phase : 1.;
    if (duration)
        *duration = s_animator ? s_animator->duration : 0.;
    return running ? 1 : 0;
}

long jpatchline_getcurved(void) { return s_curved; }

void jpatchline_animatortick(void)
{
    if (s_animator)
        animator_tick(s_animator);
}

void jpatchline_setcurved(long on)
{
    // Holding Shift slows the animation to 2.5 s; otherwise switching on takes 1 s and switching
    // off 0.5 s. The switch itself changes even when no animator can be made or the start-up
    // context suppresses the animation.
    double duration = ShiftKeyDown() ? 2500. : (on ? 1000. : 500.);
    t_jpatchlineanimator *a = animator_get();
    s_curved = on ? 1 : 0;
    if (!a)
        return;
    t_eventcontext *ec = eventcontext_get();
    if (ec && ec->ec_class == kStartupContext)
        return;
    // Restarts from phase 0 and schedules the first tick at once.
    a->starttime = systimer_gettime();
    a->phase = 0.;
    a->duration = duration;
    clock_fdelay(a->clock, 0.);
}

long jpatchline_pathops(t_jpatchline *x, t_jpatchline_pathop *ops, double *cornerradius)
{
    if (!x || !ops)
        return 0;
    t_jpatchline_drawparams dp;
    jpatchline_getdrawparams(x, &dp);
    double k, phase = 1.;
    long c;
    // During the animation the path is always built curved, with the curvature the animation
    // gives, so switching off bends cords straight over time instead of jumping. At rest, the
    // patcher's curvature and the switch are used and recorded for jpatchline_pathstale.
    if (jpatchline_animating(&phase, nullptr) && phase < 1.) {
        c = 1;
        k = jpatchline_animationcurvature(phase, s_curved) * dp.curvature;
        // A path built during the animation never matches the switch afterwards, so the first
        // paint after the animation ends builds it again at rest.
        x->pathcurved = -1;
    } else {
        k = dp.curvature;
        c = s_curved;
        x->pathcurvature = k;
        x->pathcurved = c;
    }
    // Curved paths round their corners by 50 times the curvature (15 for 0.3); straight ones by 3.
    if (cornerradius)
        *cornerradius = c ? k * 50. : 3.;
    // Sets the pixel offset: 0 for an outlined cord of even width (2 gives 0), and 0.5 for an
    // outlined cord of odd width or any cord without an outline.
    const double d = dp.outlined ? ((static_cast<long>(dp.width) & 1) ? 0.5 : 0.) : 0.5;
    t_pt s;
    if (jpatchline_getstartpoint(x, &s.x, &s.y) != 0)
        return 0;
    long count = 0;
    ops[count++] = {JPATCHLINE_PATH_MOVE, truncd(s.x) + d, truncd(s.y) + d, 0., 0., 0., 0.};
    const long n = jpatchline_nummidpoints(x);
    // A cord missing a box and with no straight threshold is loose, and its first segment from the
    // start is curved.
    const bool loose = (!x->box1 || !x->box2) && x->straightthresh == 0.;
    t_pt last = s;
    for (long i = 0; i < n; i++) {
        const t_pt &b = x->trail->points[i];
        if (c && i == 0 && loose)
            jpatchline_curveto(k, d, s.x, s.y, b.x, b.y, &ops[count++]);
        else
            ops[count++] = line_op(b.x, b.y, d);
        last = b;
    }
    t_pt e;
    // The end segment is added only with a destination box whose inlet is placed. It is curved
    // when there are no bend points, or when the single bend point belongs to a loose cord without
    // a source box.
    if (x->box2 && jpatchline_getendpoint(x, &e.x, &e.y) == 0) {
        if (c && (n == 0 || (n == 1 && !x->box1 && x->straightthresh == 0.)))
            jpatchline_curveto(k, d, last.x, last.y, e.x, e.y, &ops[count++]);
        else
            ops[count++] = line_op(e.x, e.y, d);
    }
    // At most 2 + n ops: the move, one per bend point, and the end.
    return count;
}

long jpatchline_pathstale(t_jpatchline *x)
{
    if (!x)
        return 0;
    t_jpatchline_drawparams dp;
    jpatchline_getdrawparams(x, &dp);
    // The path is also stale whenever the animator runs, so each animated frame rebuilds it.
    return x->pathcurvature != dp.curvature || x->pathcurved != s_curved || jpatchline_animating(nullptr, nullptr);
}

// ---- the hooks ---------------------------------------------------------------------------------------

void jpatchline_setdrawhooks(const t_jpatchline_drawhooks *hooks)
{
    // Null clears all four hooks.
    s_hooks = hooks ? *hooks : t_jpatchline_drawhooks{};
}

void jpatchline_updatepath(t_jpatchline *x)
{
    if (x && s_hooks.updatepath)
        s_hooks.updatepath(x);
}

void jpatchline_freepath(t_jpatchline *x)
{
    if (!x)
        return;
    if (x->drawnpath && s_hooks.freepath)
        s_hooks.freepath(x);
    // drawnpath is cleared even without a freepath hook.
    x->drawnpath = nullptr;
}

void *jpatchline_getpath(t_jpatchline *x)
{
    if (!x)
        return nullptr;
    // Builds the path on demand through the hook; without an updatepath hook it stays null.
    if (!x->drawnpath)
        jpatchline_updatepath(x);
    return x->drawnpath;
}

void jpatchline_getbounds(t_jpatchline *x, t_rect *r)
{
    if (!r)
        return;
    *r = {0., 0., 0., 0.};
    // The bounds stay zero unless a path exists; they come from what the updatepath hook stored.
    if (jpatchline_getpath(x))
        *r = x->bounds;
}

void jpatchline_paint(t_jpatchline *x, t_object *view, long selected, long highlighted)
{
    if (x && s_hooks.paint)
        s_hooks.paint(x, view, selected, highlighted);
}

long jpatchline_pathhit(t_jpatchline *x, const t_rect *r)
{
    // Builds a missing path first; with no hook or no path there is no hit.
    if (!x || !r || !s_hooks.pathhit || !jpatchline_getpath(x))
        return 0;
    return s_hooks.pathhit(x, r) ? 1 : 0;
}

void jpatchline_getsignalcolor(t_jpatchline *x, t_jrgba *c)
{
    // Without a patcher, c is left as it was.
    if (x && x->patcher && c)
        *c = x->patcher->p_default_sigplcolor;
}

void jpatchline_getmatrixcolor(t_jpatchline *x, t_jrgba *c)
{
    if (x && x->patcher && c)
        *c = x->patcher->p_default_matrixplcolor;
}

// ---- probes -------------------------------------------------------------------------------------------

long jpatchline_startprobe(t_jpatchline *x, long *result)
{
    if (!x)
        return -1;
    // The probing flag is set even when no source has a start-probe method. The result is 0 when
    // one was found and called and -1 when none was; the answer itself is 0 for any cord.
    x->probing = 1;
    bool ok = each_source(x, "startprobe", [](t_object *owner, t_symbol *sel, long) {
        method m = zgetfn(owner, sel);
        if (m)
            m(owner);
        return m != nullptr;
    });
    if (result)
        *result = ok ? 0 : -1;
    return 0;
}

long jpatchline_getprobevalue(t_jpatchline *x, void *, long *count, t_atom **values)
{
    if (!x || !count)
        return -1;
    *count = 0;
    // Status starts at -1, so a method that leaves it alone yields a count of 0. The method itself
    // fills values.
    long status = -1;
    long got = 0;
    each_source(x, "probevalue", [&](t_object *owner, t_symbol *sel, long ordinal) {
        method m = zgetfn(owner, sel);
        if (!m)
            return false;
        long n = 0;
        // The method receives -1 and the ordinal as pointer-sized values, then the status, the
        // count and the values.
        m(owner, reinterpret_cast<void *>(static_cast<intptr_t>(-1)), reinterpret_cast<void *>(static_cast<intptr_t>(ordinal)),
          &status, &n, values);
        if (status == 0)
            got = n;
        return true; // only the first source with the method is asked
    });
    *count = status == 0 ? got : 0;
    return 0;
}

long jpatchline_endprobe(t_jpatchline *x)
{
    // Ends only a probe this cord started; the flag is cleared after the sources were told.
    if (!x || !x->probing)
        return 0;
    each_source(x, "endprobe", [](t_object *owner, t_symbol *sel, long) {
        method m = zgetfn(owner, sel);
        if (m)
            m(owner);
        return m != nullptr;
    });
    x->probing = 0;
    return 0;
}

// ---- start-up -------------------------------------------------------------------------------------------

void jpatchline_initdrawing(t_noxclass *c)
{
    if (!c)
        return;
    // Most messages are registered private; "lineup" and "route" are registered without that flag.
    const char P = atomtype_private;
    class_addmethod(c, M(m_paint), "paint", P, 0);
    class_addmethod(c, M(m_getpath), "getpath", P, 0);
    class_addmethod(c, M(m_getbounds), "getbounds", P, 0);
    class_addmethod(c, M(m_hittest), "hittest", P, 0);
    class_addmethod(c, M(m_lineup), "lineup", 0);
    class_addmethod(c, M(m_route), "route", 0);
    class_addmethod(c, M(jpatchline_movementcost), "movementcost", P, 0);
    class_addmethod(c, M(m_startprobe), "startprobe", P, 0);
    class_addmethod(c, M(m_getprobevalue), "getprobevalue", P, 0);
    class_addmethod(c, M(m_endprobe), "endprobe", P, 0);
    // The preference is defined only when the preferences class exists; it reads and writes the
    // switch through curved_get and curved_set.
    if (preferences_class())
        preferences_define("patchline_curved", "long", "Curved Patch Cords", "onoff", "Patching", 0, M(curved_get),
                           M(curved_set), 0);
}
