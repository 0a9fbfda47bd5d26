// Module mode of the embedded patcher box: the layout of the frame and its ports, the tags an
// inlet or outlet takes from the tag objects inside, the outlet drag that lights the inlets of
// other modules and connects on release, moving by the header band, the close box and the editor
// panel, and the helper box that draws the line while an outlet is dragged.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "core/kernel/atom.h"
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jbpatcher_internal.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"

namespace {

// Shorthand for interning a symbol.
t_symbol *S(const char *s) { return gensym(s); }

// The side of a square port in box-local units; kHeader is the height of the top band that moves
// the module.
constexpr double kPort = 10.;
constexpr double kHeader = 18.;
constexpr long kMax = JBPATCHER_MODULE_MAXPORTS;

// The helper box that draws the line of an outlet drag over the whole parent view.
struct t_module_helper {
    t_jbox h_box;
    // The view the drag runs in; h_module is the dragging module.
    t_object *h_view;
    t_jbpatcher *h_module;
    // The free end of the line in parent-view coordinates, updated on each drag step.
    double h_end[2];
};
t_noxclass *s_helper_class = nullptr;

// The destination found by the search of the drag now under way. It is cleared when a drag starts
// and when it ends, so a release never connects to a module met in an earlier drag (which may
// have been freed since).
t_jbpatcher *s_nearest = nullptr;
// -1 while no inlet has been found.
long s_nearestinlet = -1;

void forget_nearest()
{
    s_nearest = nullptr;
    s_nearestinlet = -1;
}

// Makes outlet o (or none, -1) the selected one in the given state; the one selected before goes
// back to its plain state.
void select_outlet(t_jbpatcher_module &m, long o, unsigned char state)
{
    // The previous outlet is reset to state 1 only when its index is within the state array. For
    // example, with outlet 2 selected in state 3, selecting 0 with state 2 sets outletstate[2] to
    // 1, outletstate[0] to 2 and selectedoutlet to 0; o of -1 selects none.
    if (m.selectedoutlet >= 0 && m.selectedoutlet < kMax)
        m.outletstate[m.selectedoutlet] = 1;
    if (o >= 0)
        m.outletstate[o] = state;
    m.selectedoutlet = static_cast<int32_t>(o);
}

t_jpatcher *parent_of(t_jbpatcher *x) { return reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher); }
t_jpatcher *inner_of(t_jbpatcher *x) { return reinterpret_cast<t_jpatcher *>(jbpatcher_getpatcher(x)); }

t_rect box_rect(t_jbpatcher *x, t_object *view)
{
    // The rect as the given view shows the box, or the patching rect when there is no view.
    t_rect r = x->j_box.b_patching_rect;
    if (view)
        jbox_get_rect_for_view(&x->j_box, view, &r);
    return r;
}

long ports(t_jbpatcher *x, bool outlets)
{
    const long n = outlets ? jbox_numoutlets(&x->j_box) : jbox_numinlets(&x->j_box);
    // Negative port counts are clamped to 0.
    return std::max(0L, n);
}

t_rect port_rect(long i, long n, double w, double h, bool outlet)
{
    // Inlets sit 4 units below the top edge and outlets 14 above the bottom edge, so a 10-unit
    // port ends 4 units from the bottom; with a height of 100, an outlet's y is 86.
    return {jbpatcher_module_portx(i, n, w), outlet ? h - 14. : 4., kPort, kPort};
}

bool in_rect(const t_rect &r, double px, double py) { return jgraphics_ptinrect({px, py}, r) != 0; }

// A 12-unit square 4 units in from the right edge; the expand square sits 14 units further left.
t_rect close_rect(double w) { return {w - 16., 3., 12., 12.}; }
t_rect expand_rect(double w) { return {w - 30., 3., 12., 12.}; }

long outlet_at(t_jbpatcher *x, t_object *view, double px, double py)
{
    const t_rect r = box_rect(x, view);
    // Only the first kMax outlets are hit-tested, but their x comes from the full count, so
    // positions match the drawn layout; px and py are box-local.
    const long n = std::min(ports(x, true), kMax);
    for (long i = 0; i < n; i++)
        if (in_rect(port_rect(i, ports(x, true), r.width, r.height, true), px, py))
            return i;
    return -1;
}

bool is_module(t_jbox *b)
{
    t_noxclass *c = nox_bpatcher::bpatcher_class();
    // The class check comes before the cast, and only boxes with module mode on count as modules.
    return b && c && object_class(&b->b_ob) == c && reinterpret_cast<t_jbpatcher *>(b)->j_modulemode;
}

// Each other module of the parent patcher, in the patcher's order.
template <typename F> void each_module(t_jbpatcher *x, F fn)
{
    t_jpatcher *p = parent_of(x);
    if (!p)
        return;
    for (t_jbox *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b))
        if (b != &x->j_box && is_module(b))
            fn(reinterpret_cast<t_jbpatcher *>(b));
}

// Tags of the tag objects of the given classes at the other end of the cords of the inner inlet
// (or outlet) box of index n + 1.
void gettags(t_jbpatcher *x, long n, bool outlet, long *count, t_symbol ***tags)
{
    *count = 0;
    *tags = nullptr;
    // The outputs stay at count 0 and tags null when there is no patcher, no matching port box or
    // no tag found.
    t_jpatcher *p = inner_of(x);
    if (!p)
        return;
    t_symbol *portclass = outlet ? S("outlet") : S("inlet");
    t_jbox *port = nullptr;
    // The inner port box is the first one whose "getindex" equals n + 1, so port 0 matches index
    // 1.
    for (t_jbox *b = jpatcher_getfirstobject(p); b && !port; b = jbox_get_nextobject(b)) {
        t_object *o = jbox_get_object(b);
        if (o && object_classname(o) == portclass &&
            reinterpret_cast<t_atom_long>(object_method(o, S("getindex"))) == n + 1)
            port = b;
    }
    if (!port)
        return;
    // For an inner inlet box the objects it feeds are collected (outlet side); for an inner outlet
    // box, the objects feeding it are collected.
    auto *others = reinterpret_cast<t_linklist *>(jpatcher_getconnectedobjects(p, port, -1, outlet ? 0 : 1));
    if (!others)
        return;
    std::vector<t_symbol *> found;
    const t_atom_long size = linklist_getsize(others);
    for (t_atom_long i = 0; i < size; i++) {
        auto *b = static_cast<t_jbox *>(linklist_getindex(others, i));
        t_object *o = b ? jbox_get_object(b) : nullptr;
        if (!o)
            continue;
        t_symbol *cls = object_classname(o);
        const bool match = outlet ? (cls == S("tagout") || cls == S("tagout~")) : (cls == S("tagin") || cls == S("tagin~"));
        if (!match)
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(o, S("tags"), &ac, &av) != NOX_ERR_NONE)
            continue;
        // Only symbols are kept, and duplicates are dropped: tags "a b" and "a c" give a, b, c.
        for (long k = 0; k < ac; k++)
            if (atom_gettype(av + k) == atomtype_sym && std::find(found.begin(), found.end(), atom_getsym(av + k)) == found.end())
                found.push_back(atom_getsym(av + k));
        // The value array returned by the getter is freed after its tags are copied.
        sysmem_freeptr(av);
    }
    // The list was made with LINKLIST_FLAG_KEEP, so chucking it frees the list but not the boxes.
    linklist_chuck(others);
    if (found.empty())
        return;
    *tags = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(found.size() * sizeof(t_symbol *))));
    if (!*tags)
        return;
    std::copy(found.begin(), found.end(), *tags);
    *count = static_cast<long>(found.size());
}

// Resets the inlet states of every other module: 0 for inlets the outlet cannot reach, 2 for the
// nearest inlet, and value for the other reachable ones. Value 0 with no nearest inlet, as used on
// release, sets every inlet to 0.
void light(t_jbpatcher *x, long outlet, t_jbpatcher *nearest, long nearestinlet, unsigned char value)
{
    long count = 0;
    t_symbol **tags = nullptr;
    jbpatcher_module_gettagsforoutlet(x, outlet, &count, &tags);
    each_module(x, [&](t_jbpatcher *m) {
        const long n = std::min(ports(m, false), kMax);
        for (long i = 0; i < n; i++) {
            unsigned char s = 0;
            if (jbpatcher_module_isconnectableinlet(m, x, outlet, i, count, tags))
                s = (m == nearest && i == nearestinlet) ? 2 : value;
            m->j_module.inletstate[i] = s;
        }
        jbox_redraw(&m->j_box);
    });
    sysmem_freeptr(tags);
}

void make_helper(t_jbpatcher *x, t_object *view)
{
    t_jpatcher *p = parent_of(x);
    if (!p || !s_helper_class)
        return;
    // The helper covers the whole view from the origin, so the line can be drawn anywhere; with no
    // view its size is 0.
    double r[4] = {0., 0., 0., 0.};
    if (view)
        object_attr_getdouble_array(view, S("rect"), 4, r);
    t_object *h = newobject_sprintf(reinterpret_cast<t_object *>(p), "@noxclass module_helper @patching_rect %.6f %.6f %.6f %.6f",
                                    0., 0., r[2], r[3]);
    // The class is checked before the new box is treated as a helper.
    if (!h || object_class(h) != s_helper_class)
        return;
    auto *helper = reinterpret_cast<t_module_helper *>(h);
    helper->h_view = view;
    helper->h_module = x;
    // The line starts at the centre of the pressed outlet.
    helper->h_end[0] = x->j_module.dragstart[0];
    helper->h_end[1] = x->j_module.dragstart[1];
    x->j_modulehelper = h;
    object_method(h, S("bringtofront"));
}

void free_helper(t_jbpatcher *x)
{
    // The field is cleared before the helper is freed, so no later call reaches the freed helper.
    t_object *h = x->j_modulehelper;
    if (!h)
        return;
    x->j_modulehelper = nullptr;
    object_free(h); // a box leaves its patcher when freed
}

void close_panel(t_jbpatcher *x)
{
    // Same order: the field is cleared first, then the panel is freed.
    if (t_object *panel = x->j_module.panel) {
        x->j_module.panel = nullptr;
        object_free(panel);
    }
}

void open_panel(t_jbpatcher *x, t_object *view)
{
    t_jpatcher *p = inner_of(x);
    auto *panelbox = reinterpret_cast<t_jbox *>(x->j_module.panelbox);
    // A panel needs both the adopted patcher and its "editorpanel" box.
    if (!p || !panelbox)
        return;
    const t_rect br = box_rect(x, view);
    // The screen point when the view converts it, else the canvas point.
    double sx = br.x, sy = br.y;
    patcherview_canvas_to_screen(view, br.x, br.y, &sx, &sy);
    t_dictionary *d = dictionary_sprintf("@autodismiss 0 @followownerview 1 @bordercolor 0.2 0.2 0.2 0. @borderthickness 0. @bordercornersize 2. ");
    if (!d)
        return;
    // The panel is tied to the view the box is shown in.
    dictionary_appendobject_flags(d, S("ownerview"), view, 1);
    t_atom a[3];
    atom_setobj(a, p);
    atom_setsym(a + 1, S("jpopupholder"));
    atom_setobj(a + 2, d);
    // The panel is a view of the inner patcher, made with the options dictionary; the dictionary
    // is freed once the view exists.
    auto *pv = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 3, a));
    object_free(d);
    if (!pv)
        return;
    t_rect r = panelbox->b_patching_rect;
    // A panel box in presentation shows the presentation layout at its presentation rect, with the
    // inner patcher's box animation time set to 0.
    if (object_attr_getlong(panelbox, S("presentation"))) {
        object_attr_setlong(pv, S("presentation"), 1);
        object_attr_setfloat(p, S("boxanimatetime"), 0.);
        r = panelbox->b_presentation_rect;
    }
    // The panel opens just below the box at the panel box's size: a box at screen y 200 with
    // height 80 gives a panel top of 280.
    double rect[4] = {sx, sy + br.height, r.width, r.height};
    object_attr_setdouble_array(pv, S("rect"), 4, rect);
    object_attr_setlong(pv, S("enablehscroll"), 0);
    object_attr_setlong(pv, S("enablevscroll"), 0);
    object_attr_setlong(pv, S("visible"), 1);
    // The view's "scrollto" takes a point by pointer and an animation flag.
    t_pt at = {r.x, r.y};
    // Scrolls the view so the panel box's corner sits at the view's origin, without animation.
    object_method(pv, S("scrollto"), &at, reinterpret_cast<void *>(0));
    x->j_module.panel = pv;
}

void move_to(t_jbpatcher *x, t_object *view, double px, double py)
{
    t_rect r = box_rect(x, view);
    // The new position is the box's origin at press time plus the pointer's travel in canvas terms
    // (px + r.x). For example, with the box at 100 and a press at local 5, mouseorigin is 105; the
    // pointer at local 25 gives 100 + (25 + 100 - 105) = 120.
    r.x = x->j_module.boxorigin[0] + (px + r.x - x->j_module.mouseorigin[0]);
    r.y = x->j_module.boxorigin[1] + (py + r.y - x->j_module.mouseorigin[1]);
    if (view)
        jbox_set_rect_for_view(&x->j_box, view, &r);
    else
        jbox_set_patching_rect(&x->j_box, &r);
}

void track_hovers(t_jbpatcher *x, t_object *view, double px, double py)
{
    const double w = box_rect(x, view).width;
    const char close = in_rect(close_rect(w), px, py) ? 1 : 0;
    // A redraw happens only when a hover flag changes; the expand box is tracked only when a panel
    // exists.
    if (close != x->j_module.closehover) {
        x->j_module.closehover = close;
        jbox_redraw(&x->j_box);
    }
    if (x->j_module.haspanel) {
        const char expand = in_rect(expand_rect(w), px, py) ? 1 : 0;
        if (expand != x->j_module.expandhover) {
            x->j_module.expandhover = expand;
            jbox_redraw(&x->j_box);
        }
    }
}

// Runs through defer_low, so the box is freed after the mouse handler that asked for it has
// returned.
void deferred_free(t_jbpatcher *x, t_symbol *, short, t_atom *) { object_free(x); }

// ---- the helper box ----

void *helper_new(t_symbol *, long argc, t_atom *argv)
{
    // The first atom must be an object, which is passed on to jbox_new.
    if (!s_helper_class || argc < 1 || !argv || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    auto *h = static_cast<t_module_helper *>(object_alloc(s_helper_class));
    if (!h)
        return nullptr;
    if (jbox_new(&h->h_box, 10, argc, argv) != 0) {
        object_free(h);
        return nullptr;
    }
    // The helper is its own object.
    h->h_box.b_firstin = &h->h_box.b_ob;
    h->h_view = nullptr;
    h->h_module = nullptr;
    h->h_end[0] = h->h_end[1] = 0.;
    jbox_ready(&h->h_box);
    return h;
}

void helper_free(t_module_helper *h) { jbox_free(&h->h_box); }

// The line is drawn by the interface layer's painter through this hook, if any.
void *helper_paint(t_module_helper *, t_object *) { return nullptr; }

} // namespace

void jbpatcher_module_helper_initclass(void)
{
    if (s_helper_class)
        return;
    t_noxclass *c = class_new("module_helper", reinterpret_cast<method>(helper_new), nox_kernel_internal::as_method(helper_free),
                              sizeof(t_module_helper), nullptr, atomtype_gimme, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, reinterpret_cast<method>(helper_paint), "paint", atomtype_private, 0);
    class_addmethod(c, reinterpret_cast<method>(jbox_notify), "notify", atomtype_private, 0);
    class_register(_sym_box, c);
    s_helper_class = c;
}

// ---- layout ----

double jbpatcher_module_portx(long i, long n, double w)
{
    // A lone or first port sits at 4 and the last at w - 14; the ports between are spread evenly.
    // With w = 100 and n = 3, port 1 is at 1 * (82 / 2) + 4 = 45 and port 2 is at 86.
    if (n <= 1 || i == 0)
        return 4.;
    if (i == n - 1)
        return w - 14.;
    return static_cast<double>(i) * ((w - 8. - 10.) / static_cast<double>(n - 1)) + 4.;
}

t_jrgba jbpatcher_module_statecolor(long state)
{
    // States 1, 2 and 3 have their own colours; 0 and every other value get the default grey.
    switch (state) {
    case 1: return {0.69, 0.69, 0.69, 1.};
    case 2: return {0.76, 0.82, 0.57, 1.};
    case 3: return {0.68, 0.82, 0.82, 1.};
    default: return {0.75, 0.75, 0.75, 1.};
    }
}

void jbpatcher_module_calcpositions(t_jbpatcher *x, t_jbpatcher_modulepositions *pos)
{
    if (!x || !pos)
        return;
    *pos = {};
    pos->headerheight = 18.f;
    pos->second = 6.f;
    pos->framecolor = {0.5, 0.5, 0.5, 1.};
    const t_rect r = x->j_box.b_patching_rect;
    pos->numinlets = ports(x, false);
    pos->numoutlets = ports(x, true);
    for (long i = 0; i < std::min(pos->numinlets, kMax); i++) {
        pos->inlets[i].rect = port_rect(i, pos->numinlets, r.width, r.height, false);
        // An inlet counts as offered for any non-zero state.
        pos->inlets[i].offered = x->j_module.inletstate[i] != 0;
        pos->inlets[i].color = jbpatcher_module_statecolor(x->j_module.inletstate[i]);
    }
    for (long i = 0; i < std::min(pos->numoutlets, kMax); i++) {
        pos->outlets[i].rect = port_rect(i, pos->numoutlets, r.width, r.height, true);
        pos->outlets[i].color = jbpatcher_module_statecolor(x->j_module.outletstate[i]);
    }
}

// ---- start and release ----

void jbpatcher_module_init(t_jbpatcher *x)
{
    // Sets the module-mode state for a freshly adopted or dropped patcher: a panel exists only
    // when the inner patcher has a box named "editorpanel", inlets start not offered and outlets
    // start normal.
    if (!x)
        return;
    t_jbpatcher_module &m = x->j_module;
    x->j_modulehelper = nullptr;
    m.selectedoutlet = -1;
    m.moving = m.closehover = m.expandhover = 0;
    t_jpatcher *p = inner_of(x);
    m.panelbox = p ? reinterpret_cast<t_object *>(jpatcher_getnamedbox(p, S("editorpanel"))) : nullptr;
    m.haspanel = m.panelbox ? 1 : 0;
    m.expanded = 0;
    m.panel = nullptr;
    std::fill(std::begin(m.inletstate), std::end(m.inletstate), 0);
    std::fill(std::begin(m.outletstate), std::end(m.outletstate), 1);
}

void jbpatcher_module_release(t_jbpatcher *x)
{
    if (!x)
        return;
    // The panel shows the adopted patcher: it goes before the patcher does.
    close_panel(x);
    x->j_module.expanded = 0;
    free_helper(x);
    // If the search of a drag in progress points at this box, it is cleared so a release cannot
    // connect to a box that is going away.
    if (s_nearest == x)
        forget_nearest();
}

// ---- tags and connections ----

void jbpatcher_module_gettagsforinlet(t_jbpatcher *x, long n, long *count, t_symbol ***tags)
{
    // A null box gives an empty result instead of searching.
    if (count && tags)
        x ? gettags(x, n, false, count, tags) : (void)(*count = 0, *tags = nullptr);
}

void jbpatcher_module_gettagsforoutlet(t_jbpatcher *x, long n, long *count, t_symbol ***tags)
{
    if (count && tags)
        x ? gettags(x, n, true, count, tags) : (void)(*count = 0, *tags = nullptr);
}

long jbpatcher_module_isconnectableinlet(t_jbpatcher *dst, t_jbpatcher *src, long outlet, long inlet, long count,
                                         t_symbol **tags)
{
    // No tags on the source outlet means no inlet is connectable.
    if (!dst || !src || !tags || count <= 0)
        return 0;
    // The box-level port check must pass first; after that, the outlet's tags and the inlet's tags
    // must share at least one symbol: {a, b} against {c, b} answers 1.
    if (!jbox_outletcanconnecttoinlet(&dst->j_box, &src->j_box, outlet, inlet))
        return 0;
    long n = 0;
    t_symbol **mine = nullptr;
    jbpatcher_module_gettagsforinlet(dst, inlet, &n, &mine);
    bool shared = false;
    for (long i = 0; i < n && !shared; i++)
        shared = std::find(tags, tags + count, mine[i]) != tags + count;
    sysmem_freeptr(mine);
    return shared ? 1 : 0;
}

t_object *jpatcher_getconnectedobjects(t_jpatcher *p, t_jbox *box, long index, long outletside)
{
    if (!p || !box)
        return nullptr;
    t_linklist *out = linklist_new();
    // KEEP lets callers chuck the list without freeing the boxes; a box reached by two cords
    // appears twice.
    linklist_flags(out, LINKLIST_FLAG_KEEP);
    if (p->p_lines) {
        const t_atom_long n = linklist_getsize(p->p_lines);
        for (t_atom_long i = 0; i < n; i++) {
            auto *l = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i));
            if (!l)
                continue;
            // An index of -1 matches every port number.
            if (outletside && l->box1 == box && (index == -1 || l->outletnum == index))
                linklist_append(out, l->box2);
            else if (!outletside && l->box2 == box && (index == -1 || l->inletnum == index))
                linklist_append(out, l->box1);
        }
    }
    return reinterpret_cast<t_object *>(out);
}

// ---- the search ----

t_jbpatcher *jbpatcher_module_nearest(long *inlet)
{
    // The result of the last search; the inlet is -1 when nothing was found.
    if (inlet)
        *inlet = s_nearestinlet;
    return s_nearest;
}

void jbpatcher_module_find_nearest(t_jbpatcher *x, t_object *view, double px, double py)
{
    if (!x)
        return;
    const long outlet = x->j_module.selectedoutlet;
    t_jbpatcher *best = nullptr;
    long bestinlet = -1;
    double bestd = 0.;
    const t_rect own = box_rect(x, view);
    // The search runs only while an outlet is selected and the pointer is outside the module's own
    // box; otherwise the result is cleared. px and py are parent-view coordinates.
    if (outlet >= 0 && !in_rect(own, px, py)) {
        long count = 0;
        t_symbol **tags = nullptr;
        jbpatcher_module_gettagsforoutlet(x, outlet, &count, &tags);
        each_module(x, [&](t_jbpatcher *m) {
            const t_rect r = box_rect(m, view);
            const long all = ports(m, false);
            for (long i = 0; i < std::min(all, kMax); i++) {
                if (!jbpatcher_module_isconnectableinlet(m, x, outlet, i, count, tags))
                    continue;
                // Manhattan distance to the inlet's centre (port x + 5, top + 9). An inlet centre
                // at (209, 59) and a pointer at (200, 80) give 9 + 21 = 30.
                const double d = std::fabs(px - (r.x + jbpatcher_module_portx(i, all, r.width) + 5.)) +
                                 std::fabs(py - (r.y + 4. + 5.));
                // Strict less-than keeps the first module in patcher order on a tie.
                if (!best || d < bestd) {
                    best = m;
                    bestinlet = i;
                    bestd = d;
                }
            }
        });
        sysmem_freeptr(tags);
    }
    s_nearest = best;
    s_nearestinlet = best ? bestinlet : -1;
    if (outlet >= 0)
        light(x, outlet, s_nearest, s_nearestinlet, 1);
}

// ---- mouse ----

void jbpatcher_module_mousemove(t_jbpatcher *x, t_object *view, double px, double py, long)
{
    if (!x || !x->j_modulemode)
        return;
    const long o = outlet_at(x, view, px, py);
    t_jbpatcher_module &m = x->j_module;
    // Hovering lights the outlet under the pointer in state 3, and a redraw happens only when that
    // changes.
    if (o != m.selectedoutlet) {
        select_outlet(m, o, 3);
        jbox_redraw(&x->j_box);
    }
    track_hovers(x, view, px, py);
}

void jbpatcher_module_mouseleave(t_jbpatcher *x, t_object *, double, double, long)
{
    if (!x || !x->j_modulemode)
        return;
    t_jbpatcher_module &m = x->j_module;
    // Whether anything was lit is noted before clearing, so a redraw happens only if something
    // changes.
    const bool any = m.selectedoutlet != -1 || m.closehover || m.expandhover;
    select_outlet(m, -1, 0);
    m.closehover = m.expandhover = 0;
    if (any)
        jbox_redraw(&x->j_box);
}

void jbpatcher_module_mousedown(t_jbpatcher *x, t_object *view, double px, double py, long)
{
    if (!x || !x->j_modulemode)
        return;
    t_jbpatcher_module &m = x->j_module;
    const t_rect r = box_rect(x, view);
    // A press in the header band starts a move unless it lands on the close or expand box; the
    // press point is stored in canvas terms for move_to.
    if (py < kHeader) {
        if (in_rect(close_rect(r.width), px, py) || (m.haspanel && in_rect(expand_rect(r.width), px, py)))
            return;
        m.boxorigin[0] = r.x;
        m.boxorigin[1] = r.y;
        m.mouseorigin[0] = px + r.x;
        m.mouseorigin[1] = py + r.y;
        m.moving = 1;
        return;
    }
    m.moving = 0;
    const long o = outlet_at(x, view, px, py);
    if (o < 0)
        return;
    select_outlet(m, o, 2);
    // The drag start is the centre of the pressed outlet in parent-view coordinates: its x + 5,
    // and the bottom edge - 14 + 5.
    m.dragstart[0] = r.x + jbpatcher_module_portx(o, ports(x, true), r.width) + 5.;
    m.dragstart[1] = r.y + r.height - 14. + 5.;
    jbox_redraw(&x->j_box);
    // A new drag: nothing found yet.
    forget_nearest();
    light(x, o, nullptr, -1, 1);
    // The inlets are lit before the helper is made, so reachable inlets show as soon as the drag
    // begins.
    make_helper(x, view);
}

void jbpatcher_module_mousedrag(t_jbpatcher *x, t_object *view, double px, double py, long)
{
    if (!x || !x->j_modulemode)
        return;
    t_jbpatcher_module &m = x->j_module;
    if (m.moving) {
        move_to(x, view, px, py);
    } else if (x->j_modulehelper) {
        const t_rect r = box_rect(x, view);
        auto *h = reinterpret_cast<t_module_helper *>(x->j_modulehelper);
        // The pointer is converted from box-local to parent-view coordinates, both for the line's
        // end and for the search.
        h->h_end[0] = px + r.x;
        h->h_end[1] = py + r.y;
        jbpatcher_module_find_nearest(x, view, px + r.x, py + r.y);
        jbox_redraw(&h->h_box);
    } else {
        track_hovers(x, view, px, py);
    }
}

void jbpatcher_module_mouseup(t_jbpatcher *x, t_object *view, double px, double py, long)
{
    if (!x || !x->j_modulemode)
        return;
    t_jbpatcher_module &m = x->j_module;
    // A move ends with a final placement at the release point.
    if (m.moving) {
        move_to(x, view, px, py);
        m.moving = 0;
        return;
    }
    if (x->j_modulehelper) {
        free_helper(x);
        const long outlet = m.selectedoutlet;
        // Value 0 with no nearest inlet clears every inlet light, and all outlets return to
        // normal.
        light(x, outlet, nullptr, -1, 0);
        std::fill(std::begin(m.outletstate), std::end(m.outletstate), 1);
        t_jbpatcher *dst = s_nearest;
        const long inlet = s_nearestinlet;
        // The destination is taken and then cleared before connecting, so the next drag starts
        // clean.
        forget_nearest();
        // The view's own patcher is preferred; the box's parent patcher is used when the view has
        // none.
        t_jpatcher *p = view ? reinterpret_cast<t_jpatcher *>(object_attr_getobj(view, S("patcher"))) : nullptr;
        if (!p)
            p = parent_of(x);
        if (dst && outlet >= 0 && p)
            jpatcher_connectobj(p, &x->j_box, outlet, &dst->j_box, inlet, reinterpret_cast<void *>(1), 0, 0);
        jbox_redraw(&x->j_box);
        return;
    }
    const double w = box_rect(x, view).width;
    // A release on the close box frees the module later, through the deferred queue.
    if (in_rect(close_rect(w), px, py))
        defer_low(x, nox_kernel_internal::as_method(deferred_free), nullptr, 0, nullptr);
    else
        m.closehover = 0;
    if (m.haspanel) {
        if (in_rect(expand_rect(w), px, py)) {
            // The toggle does its own redraw, so this path returns at once.
            jbpatcher_module_togglepanel(x, view);
            return;
        }
        m.expandhover = 0;
    }
    jbox_redraw(&x->j_box);
}

void jbpatcher_module_togglepanel(t_jbpatcher *x, t_object *view)
{
    if (!x)
        return;
    // Flips the flag, redraws, then opens or closes the panel to match.
    x->j_module.expanded = !x->j_module.expanded;
    jbox_redraw(&x->j_box);
    if (x->j_module.expanded)
        open_panel(x, view);
    else
        close_panel(x);
}
