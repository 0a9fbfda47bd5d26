// The patcher view object, class "patcherview" in "nobox" (see patcherview.h).
#include "jpatcherlib/ui/patcherview.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/files/translation.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/quittask.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "core/shell/preferences.h"
#include "core/shell/trace.h"
#include "jpatcherlib/components/FindComponent.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_notify.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/drawercontroller.h"
#include "jpatcherlib/ui/magnifier.h"
#include "appshell/noxwindow.h"
#include "jpatcherlib/ui/PatcherToolbarComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/PatcherviewMouseListener.h"
#include "jpatcherlib/ui/TrackingTooltipWindow.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/SymbolDispatchTable.h"
#include "jpatcherlib/ui/patcherview_commands.h"
#include "jpatcherlib/ui/patcherview_services.h"

namespace {

// Casts any function pointer to the kernel's `method` type through a plain void function pointer,
// so the class tables below can hold callbacks of any signature.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Shorthand for gensym; symbols are unique per text, so the code here compares names and class
// names by pointer.
t_symbol *S(const char *s) { return gensym(s); }

using View = t_patcherview;

// Set once by patcherview_initclass; a non-null value makes later calls to it return at once.
t_noxclass *s_class = nullptr;
// Live view count: raised at the end of patcherview_new, lowered in patcherview_free, and
// published after each change.
long s_instances = 0;
// The object palette preference's rectangle (x, y, width, height): refreshed from the palette when
// it is read, written as is when it is set.
double s_objectpalette_rect[4] = {0., 0., 0., 0.};

// Publishes the live view count under a named debug key, formatted as a long.
void publish_count() { noxdebug_setformat(S("patcherview_instances"), "%ld", s_instances); }

// Both helpers tolerate a null view; frame_of casts the untyped frame field to its component type.
PatcherComponent *canvas_of(View *x) { return x ? x->canvas : nullptr; }

PatcherFrameComponent *frame_of(View *x) { return x ? static_cast<PatcherFrameComponent *>(x->frame) : nullptr; }

// The window's content: the frame when the view has one, else the canvas.
juce::Component *window_content(View *x)
{
    // The frame, when present, is what the window holds; otherwise the canvas is the top
    // component.
    if (PatcherFrameComponent *f = frame_of(x))
        return f;
    return x->canvas;
}

// ---- answers of the getters ---------------------------------------------------------------------------

t_noxerr answer_doubles(long *ac, t_atom **av, const double *v, long n)
{
    // atom_alloc_array either uses the caller's array or allocates one; a failure, or a missing
    // array afterwards, is reported as out of memory and nothing is written.
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, v[i]);
    *ac = n;
    return NOX_ERR_NONE;
}

t_noxerr answer_rect(long *ac, t_atom **av, const t_rect &r)
{
    // Rectangles are always answered as four float atoms in the order x, y, width, height.
    const double v[4] = {r.x, r.y, r.width, r.height};
    return answer_doubles(ac, av, v, 4);
}

// One atom, set by the caller's setter.
template <typename Set> t_noxerr answer_one(long *ac, t_atom **av, Set set)
{
    // A single atom, allocated when the caller gave none; on failure nothing is set and the count
    // is left alone.
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    set(*av);
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr answer_long(long *ac, t_atom **av, t_atom_long v)
{
    return answer_one(ac, av, [v](t_atom *a) { atom_setlong(a, v); });
}

t_noxerr answer_obj(long *ac, t_atom **av, t_object *o)
{
    return answer_one(ac, av, [o](t_atom *a) { atom_setobj(a, o); });
}

t_noxerr answer_sym(long *ac, t_atom **av, t_symbol *s)
{
    // A null symbol is answered as _sym_nothing, so getters never hand back a null symbol atom.
    return answer_one(ac, av, [s](t_atom *a) { atom_setsym(a, s ? s : _sym_nothing); });
}

// The first atom read as an integer decides; an empty list or a null array counts as false.
bool truth(long ac, t_atom *av) { return ac > 0 && av && atom_getlong(av) != 0; }

// ---- attribute accessors --------------------------------------------------------------------------------

t_noxerr set_visible(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Showing and hiding belong to the holder's window requests; without them only the state is kept.
    t_symbol *request = truth(ac, av) ? S("vis") : S("invis");
    // This class registers "vis" and "invis" (see window_methods), so the lookup finds m_vis or
    // m_invis; only when it fails is the field written directly.
    if (zgetfn(&x->ob, request))
        object_method(&x->ob, request);
    else
        x->visible = truth(ac, av) ? 1 : 0;
    return NOX_ERR_NONE;
}

// Every view is locked: the value is read and dropped.
t_noxerr set_locked(View *, void *, long ac, t_atom *av) { return ac < 1 || !av ? NOX_ERR_GENERIC : NOX_ERR_NONE; }

// Does nothing without a patcher; otherwise it stores 0 or 1, lets the canvas relayout, and
// notifies everything that depends on the mode.
void setpresentation(View *x, bool on)
{
    if (!x->patcher)
        return;
    x->presentation = on ? 1 : 0;
    if (x->canvas)
        x->canvas->patcherviewnotify_presentation();
    // The title depends on presentation mode (see get_title), so attached objects are told it may
    // have changed.
    object_attr_touch(&x->ob, S("title"));
    jpatcher_viewnotify(reinterpret_cast<t_jpatcher *>(x->patcher), &x->ob, S("presentation"));
}

t_noxerr set_presentation(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    setpresentation(x, truth(ac, av));
    return NOX_ERR_NONE;
}

t_noxerr get_zoomfactor(View *x, void *, long *ac, t_atom **av)
{
    // A view without a canvas answers a zoom of 1.
    const double z = x->canvas ? x->canvas->getZoomFactor() : 1.;
    return answer_doubles(ac, av, &z, 1);
}

t_noxerr set_zoomfactor(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    const double z = atom_getfloat(av);
    // The negated comparison also rejects NaN; zero, negative and infinite zooms are refused as
    // well, so ZoomTo only ever sees a positive finite factor.
    if (!(z > 0.) || !std::isfinite(z))
        return NOX_ERR_GENERIC;
    if (x->canvas)
        x->canvas->ZoomTo(z);
    return NOX_ERR_NONE;
}

t_noxerr get_nextview(View *x, void *, long *ac, t_atom **av)
{
    // The next view is the one after this view in the patcher's list of views; the last view, or a
    // view missing from the list, answers a null object atom.
    auto *p = reinterpret_cast<t_jpatcher *>(x->patcher);
    t_object *next = nullptr;
    if (p && p->p_views) {
        const long i = static_cast<long>(linklist_objptr2index(p->p_views, x));
        if (i >= 0 && i + 1 < static_cast<long>(linklist_getsize(p->p_views)))
            next = static_cast<t_object *>(linklist_getindex(p->p_views, i + 1));
    }
    return answer_obj(ac, av, next);
}

// A shown view: the canvas's place on the screen; a hidden one: the patcher's default rectangle.
// A view without a holder answers the canvas's place in its parent.
t_noxerr get_rect(View *x, void *, long *ac, t_atom **av)
{
    // Three cases in turn: a shown view with a holder and canvas gives the canvas's screen
    // position and size; a view with a holder but not shown gives the patcher's default rectangle;
    // a view without a holder gives the canvas's bounds in its parent.
    t_rect r = {0., 0., 0., 0.};
    if (x->holder && x->visible && x->canvas) {
        const auto p = x->canvas->getScreenPosition();
        r = {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(x->canvas->getWidth()),
             static_cast<double>(x->canvas->getHeight())};
    } else if (x->holder && x->patcher) {
        jpatcher_get_defrect(x->patcher, &r);
    } else if (x->canvas) {
        const auto b = x->canvas->getBounds();
        r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
             static_cast<double>(b.getHeight())};
    }
    return answer_rect(ac, av, r);
}

t_noxerr set_rect(View *x, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    // Each of the four values must be finite and at most 1e7 in magnitude; for example a width of
    // 2e7 rejects the whole list and leaves the view untouched.
    double v[4];
    for (int i = 0; i < 4; i++) {
        v[i] = atom_getfloat(av + i);
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e7)
            return NOX_ERR_GENERIC;
    }
    if (x->holder) {
        t_rect r = {v[0], v[1], v[2], v[3]};
        // Example: canvas bounds (100, 100, 400, 300) with a toolbar become a taller frame
        // rectangle that starts higher, so the canvas ends up with the requested size inside the
        // window.
        if (PatcherFrameComponent *f = frame_of(x)) {
            // The window holds the frame: the canvas's rectangle grows by the bars around it.
            const auto b = f->getBoundsForPatcherComponentBounds(
                {juce::roundToInt(v[0]), juce::roundToInt(v[1]), juce::roundToInt(v[2]), juce::roundToInt(v[3])});
            r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
                 static_cast<double>(b.getHeight())};
        }
        // The holder receives a pointer to the rectangle, which is either the frame's bounds or
        // the canvas's own.
        object_method(x->holder, S("setrect"), &r);
        // The default rectangle is the canvas's.
        if (!x->visible && x->patcher)
            reinterpret_cast<t_jpatcher *>(x->patcher)->p_defrect = {v[0], v[1], v[2], v[3]};
    } else if (x->canvas)
        x->canvas->setBounds(juce::roundToInt(v[0]), juce::roundToInt(v[1]), std::max(0, juce::roundToInt(v[2])),
                             std::max(0, juce::roundToInt(v[3])));
    return NOX_ERR_NONE;
}

// The window's rectangle: the peer's bounds when the canvas is on the screen, else the canvas's.
t_noxerr get_windowrect(View *x, void *, long *ac, t_atom **av)
{
    // Zeros when the view has neither a frame nor a canvas.
    t_rect r = {0., 0., 0., 0.};
    if (juce::Component *c = window_content(x)) {
        if (juce::ComponentPeer *peer = c->getPeer()) {
            const auto b = peer->getBounds();
            r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
                 static_cast<double>(b.getHeight())};
        } else {
            const auto p = c->getScreenPosition();
            r = {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(c->getWidth()),
                 static_cast<double>(c->getHeight())};
        }
    }
    return answer_rect(ac, av, r);
}

t_noxerr set_windowrect(View *x, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    // All four values must be finite; unlike set_rect there is no magnitude bound, and width and
    // height are only clamped at 0 further down.
    t_rect r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return NOX_ERR_GENERIC;
    // With a peer the native window is moved directly (the false means it is not being made full
    // screen); without one, the holder is asked to do it.
    if (juce::ComponentPeer *peer = window_content(x) ? window_content(x)->getPeer() : nullptr)
        peer->setBounds({juce::roundToInt(r.x), juce::roundToInt(r.y), std::max(0, juce::roundToInt(r.width)),
                         std::max(0, juce::roundToInt(r.height))},
                        false);
    else if (x->holder)
        object_method(x->holder, S("setrect"), &r);
    return NOX_ERR_NONE;
}

// The owner's title when it has one; an untitled patcher in a box reads "[sub patch]".
t_noxerr get_title(View *x, void *, long *ac, t_atom **av)
{
    // An owner that has a "title" attribute decides the title outright.
    if (x->owner && object_attr_get(x->owner, S("title")))
        return answer_sym(ac, av, object_attr_getsym(x->owner, S("title")));
    auto *p = reinterpret_cast<t_jpatcher *>(x->patcher);
    if (!p)
        return answer_sym(ac, av, _sym_nothing);
    long explicit_ = 0;
    t_symbol *title = jpatcher_get_windowtitle(p, &explicit_);
    const bool empty = !title || !title->name[0];
    // An untitled patcher that sits in a box and does not allow modification is shown bracketed:
    // window title "mix" gives "[mix]"; no title gives the translated "sub patch" in brackets.
    if (!explicit_ && p->p_box && !p->p_allowmod) {
        const std::string name = std::string("[") + (empty ? str_tr("sub patch") : title->name) + "]";
        return answer_sym(ac, av, gensym(name.c_str()));
    }
    // A locked view not in presentation mode leaves an empty title empty; other views fall back to
    // the translated "sub patch".
    if (x->locked && !x->presentation)
        return answer_sym(ac, av, empty ? _sym_nothing : title);
    return answer_sym(ac, av, empty ? gensym_tr("sub patch") : title);
}

t_noxerr get_viewspan(View *x, void *, long *ac, t_atom **av)
{
    // A view without a canvas answers a zero rectangle.
    return answer_rect(ac, av, x->canvas ? x->canvas->getViewSpan() : t_rect{0., 0., 0., 0.});
}

t_noxerr get_visiblecanvasrect(View *x, void *, long *ac, t_atom **av)
{
    return answer_rect(ac, av, x->canvas ? x->canvas->getVisibleCanvasRect() : t_rect{0., 0., 0., 0.});
}

// Zooms and scrolls so that the canvas rectangle fills the viewport.
t_noxerr set_visiblecanvasrect(View *x, void *, long ac, t_atom *av)
{
    // Example: viewport 800 by 600 and rect (0, 0, 400, 400) give z1 = min(600/400, 800/400) =
    // 1.5; with no scroll bars z2 is also 1.5, so the zoom becomes 1.5 and the viewport scrolls to
    // the rect's corner.
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    PatcherComponent *c = x->canvas;
    if (!c)
        return NOX_ERR_NONE;
    const double rx = atom_getfloat(av), ry = atom_getfloat(av + 1), rw = atom_getfloat(av + 2),
                 rh = atom_getfloat(av + 3);
    // The negated comparisons also reject NaN, so a zero, negative or NaN size fails, as does any
    // non-finite coordinate.
    if (!(rw > 0.) || !(rh > 0.) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rw) || !std::isfinite(rh))
        return NOX_ERR_GENERIC;
    PatcherViewport *vp = c->getViewport();
    double W = vp->getWidth(), H = vp->getHeight();
    const double T = vp->getScrollBarThickness();
    const t_rect S_ = c->getViewSpan();
    const double z1 = std::min(H / rh, W / rw);
    // A bar's thickness is subtracted only while that bar is shown and the view span reaches past
    // the rect along that axis, since the bar would stay after zooming. Example: viewport 400 by
    // 300, bar 10, rect 800 by 600: H becomes 290, z2 = min(290/600, 400/800) ≈ 0.483.
    if (vp->isHorizontalScrollBarShown() && (rx > S_.x || S_.x + S_.width > rx + rw))
        H -= T;
    if (vp->isVerticalScrollBarShown() && (ry > S_.y || S_.y + S_.height > ry + rh))
        W -= T;
    const double z2 = std::min(H / rh, W / rw);
    // When the bars alone push the zoom just under 1 (z1 1.02, z2 0.98), the zoom stays at 1
    // rather than shrinking a little.
    const double z = (z2 < 1. && z1 > 1.) ? 1. : z2;
    if (z > 0. && std::isfinite(z))
        c->ZoomTo(z);
    int px = 0, py = 0;
    // After zooming, the rect's top-left corner in canvas coordinates is converted to content
    // component pixels and made the viewport's position.
    c->canvasToComponentPosition(c->getContentComponent(), rx, ry, px, py);
    vp->setViewPosition(px, py);
    return NOX_ERR_NONE;
}

t_noxerr get_topview(View *x, void *, long *ac, t_atom **av)
{
    // Defaults to this view; a canvas nested in another patcher's canvas answers the view of the
    // outermost one that has a view.
    t_object *top = &x->ob;
    if (x->canvas)
        if (PatcherComponent *t = x->canvas->getTopLevelPatcherComponent())
            if (t->getView())
                top = t->getView();
    return answer_obj(ac, av, top);
}

t_noxerr get_viewownswindow(View *x, void *, long *ac, t_atom **av)
{
    // True only when the holder exists, was made by this view, and is of class "jwind".
    const bool owns = x->holder && x->holderowned && object_classname(x->holder) == S("jwind");
    return answer_long(ac, av, owns ? 1 : 0);
}

// One integer atom exactly.
bool one_int(long ac, t_atom *av) { return ac == 1 && av && atom_gettype(av) == atomtype_long; }

// Both flags are stored as 0 or 1; note that the viewport takes the vertical flag first, then the
// horizontal one.
void setenablescrollbars(View *x, bool h, bool v)
{
    x->enablehscroll = h ? 1 : 0;
    x->enablevscroll = v ? 1 : 0;
    if (x->canvas)
        x->canvas->getViewport()->setScrollBarsShown(v, h);
}

t_noxerr set_enablehscroll(View *x, void *, long ac, t_atom *av)
{
    if (!one_int(ac, av))
        return NOX_ERR_GENERIC;
    // Changing one axis passes the stored flag of the other unchanged.
    setenablescrollbars(x, atom_getlong(av) != 0, x->enablevscroll != 0);
    return NOX_ERR_NONE;
}

t_noxerr set_enablevscroll(View *x, void *, long ac, t_atom *av)
{
    if (!one_int(ac, av))
        return NOX_ERR_GENERIC;
    setenablescrollbars(x, x->enablehscroll != 0, atom_getlong(av) != 0);
    return NOX_ERR_NONE;
}

// ---- the selection attributes ----------------------------------------------------------------------

// A selection of the canvas as object atoms, in the caller's array when it gave one big enough,
// else in one allocated for the caller (none when the selection is empty).
t_noxerr answer_selection(View *x, long *ac, t_atom **av, bool lines)
{
    // Example: the caller passes ac 8 with an array and 3 boxes are selected: they are copied in,
    // the canvas's array is freed, ac becomes 3. With ac 0 the caller receives the canvas's array
    // and owns it. An empty selection sets ac to 0 and leaves av untouched.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    long count = 0;
    t_atom *atoms = nullptr;
    if (x->canvas) {
        const long r = lines ? x->canvas->getSelectedLines(&count, &atoms)
                             : x->canvas->getSelectedBoxes(&count, &atoms, 0, 0);
        // Any nonzero result from the canvas is reported as out of memory.
        if (r != 0)
            return NOX_ERR_OUT_OF_MEM;
    }
    if (count == 0) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    if (*ac >= count && *av) {
        std::copy(atoms, atoms + count, *av);
        sysmem_freeptr(atoms);
    } else {
        *av = atoms;
    }
    *ac = count;
    return NOX_ERR_NONE;
}

t_noxerr get_selectedboxes(View *x, void *, long *ac, t_atom **av)
{
    // An owner that has a "selectedboxes" attribute answers for the view, in its own format.
    if (x->owner && object_attr_get(x->owner, S("selectedboxes")))
        return object_attr_getvalueof(x->owner, S("selectedboxes"), ac, av);
    return answer_selection(x, ac, av, false);
}

t_noxerr set_selectedboxes(View *x, void *, long ac, t_atom *av)
{
    // A null array is taken as an empty list, which leaves no box selected.
    if (x->canvas)
        x->canvas->setSelectedBoxes(av ? ac : 0, av);
    return NOX_ERR_NONE;
}

t_noxerr get_selectedlines(View *x, void *, long *ac, t_atom **av) { return answer_selection(x, ac, av, true); }

t_noxerr set_selectedlines(View *x, void *, long ac, t_atom *av)
{
    if (x->canvas)
        x->canvas->setSelectedLines(av ? ac : 0, av);
    return NOX_ERR_NONE;
}

// What the font panel edits: the box being edited, else the selection (as `selectedboxes` is
// read), else the patcher.
t_noxerr get_fonttarget(View *x, void *, long *ac, t_atom **av)
{
    // Order of choice: the box whose text is being edited, then the selected boxes, then the
    // patcher itself.
    if (BoxComponent *edited = x->canvas ? x->canvas->getEditedBox() : nullptr)
        return answer_obj(ac, av, edited->getObject());
    const t_noxerr err = get_selectedboxes(x, nullptr, ac, av);
    // An error or a non-empty selection is the answer; only an empty selection falls through to
    // the patcher.
    if (err != NOX_ERR_NONE || *ac > 0)
        return err;
    return answer_obj(ac, av, x->patcher);
}

t_noxerr get_editbox(View *x, void *, long *ac, t_atom **av)
{
    BoxComponent *edited = x->canvas ? x->canvas->getEditedBox() : nullptr;
    // Without an edited box the count is set to 0 and no array is made.
    if (!edited) {
        if (ac)
            *ac = 0;
        return NOX_ERR_NONE;
    }
    return answer_obj(ac, av, edited->getObject());
}

// The owner's attribute of that name when it answers it, else the patcher's.
t_object *owner_or_patcher(View *x, t_symbol *attr)
{
    // object_attr_get answers non-null when the owner has an attribute of that name, so owner
    // attributes take precedence over the patcher's.
    if (x->owner && object_attr_get(x->owner, attr))
        return x->owner;
    return x->patcher;
}

t_noxerr get_dirty(View *x, void *, long *ac, t_atom **av)
{
    t_object *o = owner_or_patcher(x, S("dirty"));
    // 0 when neither the owner nor a patcher is there.
    return answer_long(ac, av, o ? object_attr_getlong(o, S("dirty")) : 0);
}

t_noxerr set_dirty(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // The owner's "dirty" is tried first; if the owner lacks it or its setter fails, the value
    // goes to the patcher.
    if (x->owner && object_attr_get(x->owner, S("dirty"))
        && object_attr_setlong(x->owner, S("dirty"), atom_getlong(av)) == NOX_ERR_NONE)
        return NOX_ERR_NONE;
    if (!x->patcher)
        return NOX_ERR_NONE;
    return object_attr_setlong(x->patcher, S("dirty"), atom_getlong(av));
}

t_noxerr get_named_symbol(View *x, t_symbol *attr, long *ac, t_atom **av)
{
    t_object *o = owner_or_patcher(x, attr);
    // A missing object gives a null symbol, which answer_sym turns into _sym_nothing.
    return answer_sym(ac, av, o ? object_attr_getsym(o, attr) : nullptr);
}
t_noxerr get_name(View *x, void *, long *ac, t_atom **av) { return get_named_symbol(x, S("name"), ac, av); }
t_noxerr get_filepath(View *x, void *, long *ac, t_atom **av) { return get_named_symbol(x, S("filepath"), ac, av); }
t_noxerr get_savefilepath(View *x, void *, long *ac, t_atom **av)
{
    return get_named_symbol(x, S("savefilepath"), ac, av);
}
t_noxerr get_filename(View *x, void *, long *ac, t_atom **av) { return get_named_symbol(x, S("filename"), ac, av); }

t_noxerr get_bgcolor(View *x, void *, long *ac, t_atom **av)
{
    // A view without a patcher answers transparent black (all components 0).
    t_jrgba c = {0., 0., 0., 0.};
    if (x->patcher)
        jpatcher_get_bgcolor(x->patcher, &c);
    const double v[4] = {c.red, c.green, c.blue, c.alpha};
    return answer_doubles(ac, av, v, 4);
}

t_noxerr set_bgcolor(View *x, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    t_jrgba c;
    // The list is converted by atoms_to_jrgba; a list it cannot convert is rejected before
    // anything is written.
    if (atoms_to_jrgba(ac, av, &c) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (x->patcher)
        jpatcher_set_bgcolor(x->patcher, &c);
    if (x->canvas)
        x->canvas->repaint();
    return NOX_ERR_NONE;
}

t_noxerr set_grid(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Only a change of truth value repaints; any nonzero value is stored as 1.
    const char on = truth(ac, av) ? 1 : 0;
    if (on != (x->grid != 0)) {
        x->grid = on;
        if (x->canvas)
            x->canvas->repaint();
    }
    return NOX_ERR_NONE;
}

t_noxerr set_toolbarid(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // The symbol is stored as given, and the frame, if present, rebuilds its toolbar.
    x->toolbarid = atom_getsym(av);
    if (PatcherFrameComponent *f = frame_of(x))
        f->toolbarChanged();
    return NOX_ERR_NONE;
}

// On a change of truth value the frame, when there is one, shows or hides the bar; 0 or 1 is kept.
t_noxerr set_bar(View *x, char *field, void (PatcherFrameComponent::*show)(bool), long ac, t_atom *av)
{
    // Example: field 1 and value 0 make the frame hide the bar and store 0; value 5 on field 1 is
    // stored as 1 with no frame call. Without a frame only the field changes.
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    const bool on = truth(ac, av);
    if (on != (*field != 0))
        if (PatcherFrameComponent *f = frame_of(x))
            (f->*show)(on);
    *field = on ? 1 : 0;
    return NOX_ERR_NONE;
}
t_noxerr set_bookmarksbar(View *x, void *, long ac, t_atom *av)
{
    return set_bar(x, &x->bookmarksbarvisible, &PatcherFrameComponent::setBookmarksBarVisible, ac, av);
}
t_noxerr set_statusbar(View *x, void *, long ac, t_atom *av)
{
    return set_bar(x, &x->statusbarvisible, &PatcherFrameComponent::setStatusbarVisible, ac, av);
}
t_noxerr set_toolbar(View *x, void *, long ac, t_atom *av)
{
    return set_bar(x, &x->toolbarvisible, &PatcherFrameComponent::setToolbarVisible, ac, av);
}

t_noxerr set_explorertarget(View *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // The old target, if it has a box view in this canvas, is redrawn so that it draws without
    // target state; a non-object atom clears the target.
    t_object *old = x->explorertarget;
    x->explorertarget = atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    if (old && x->canvas && x->canvas->boxComponentFromBox(old))
        jbox_redraw(reinterpret_cast<t_jbox *>(old));
    return NOX_ERR_NONE;
}

// ---- the object palette preference ---------------------------------------------------------------------

t_noxerr palette_get(t_object *, void *, long *ac, t_atom **av)
{
    // When the symbol is bound to a palette that answers "getrect", the palette writes its current
    // rectangle into the static array; otherwise the last stored rectangle is answered.
    if (t_object *palette = S("__objectpalette__")->thing)
        if (zgetfn(palette, S("getrect")))
            object_method(palette, S("getrect"), s_objectpalette_rect);
    return answer_doubles(ac, av, s_objectpalette_rect, 4);
}

t_noxerr palette_set(t_object *, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_GENERIC;
    // The four values are stored as given, without checks.
    for (int i = 0; i < 4; i++)
        s_objectpalette_rect[i] = atom_getfloat(av + i);
    return NOX_ERR_NONE;
}

// ---- methods ---------------------------------------------------------------------------------------------

void *m_patchercomponent(View *x, juce::Component **out)
{
    // Each component getter writes into the caller's pointer, when one is given, and returns null.
    if (out)
        *out = canvas_of(x);
    return nullptr;
}

void *m_patchercontentcomponent(View *x, juce::Component **out)
{
    if (out)
        *out = x->canvas ? x->canvas->getContentComponent() : nullptr;
    return nullptr;
}

void *m_boxcomponent(View *x, t_object *box, juce::Component **out)
{
    // Null when there is no canvas, no box, or no view of that box in this canvas.
    if (out)
        *out = x->canvas && box ? x->canvas->boxComponentFromBox(box) : nullptr;
    return nullptr;
}

void *m_getcontainedcomponent(View *x, t_object *box, juce::Component **out)
{
    if (!out)
        return nullptr;
    *out = nullptr;
    // The output is cleared first, so a missing box view yields null rather than stale contents.
    if (BoxComponent *bc = x->canvas && box ? x->canvas->boxComponentFromBox(box) : nullptr)
        *out = bc->getContainedComponent();
    return nullptr;
}

void *m_setcontainedcomponent(View *x, t_object *box, juce::Component *c)
{
    if (BoxComponent *bc = x->canvas && box ? x->canvas->boxComponentFromBox(box) : nullptr)
        bc->setContainedComponent(c);
    return nullptr;
}

// Starts at 1, replaced by the platform scale factor only when the canvas is on the screen.
void *m_getdevicescalefactor(View *x, double *out)
{
    if (!out)
        return nullptr;
    *out = 1.;
    if (x->canvas)
        if (juce::ComponentPeer *peer = x->canvas->getPeer())
            *out = peer->getPlatformScaleFactor();
    return nullptr;
}

void *m_select(View *x)
{
    // Giving keyboard focus to the canvas is the view's form of selection.
    if (x->canvas)
        x->canvas->grabKeyboardFocus();
    return nullptr;
}

// ---- text editing in a box ----
// Each has a direct form (objects of this program call it with object_method) and, but for
// "insertboxtext", an atom-list form reached by typed messages.

void *m_begineditbox(View *x, t_object *box)
{
    // Begins editing with no initial text, unlike "insertboxtext" below.
    if (x->canvas && box)
        x->canvas->beginEditBox(box, nullptr);
    return nullptr;
}

// Answers the view of the box that stands where the edited box stood (null without one).
void *m_endeditbox(View *x) { return x->canvas ? x->canvas->endEditBox() : nullptr; }

void *m_seteditboxcaretposition(View *x, t_ptr_int position)
{
    if (x->canvas)
        x->canvas->setEditBoxCaretPosition(static_cast<int>(position));
    return nullptr;
}

void *m_seteditboxhighlightedregion(View *x, t_ptr_int start, t_ptr_int end)
{
    if (x->canvas)
        x->canvas->setEditBoxHighlightedRegion(static_cast<int>(start), static_cast<int>(end));
    return nullptr;
}

// Same as begineditbox but starts the edit with the given text.
void *m_insertboxtext(View *x, t_object *box, const char *text)
{
    if (x->canvas && box)
        x->canvas->beginEditBox(box, text);
    return nullptr;
}

// The first atom names the box: an object, or a symbol taken as box id.
void *typed_begineditbox(View *x, t_symbol *, long ac, t_atom *av)
{
    // The box is looked up in this view's patcher from the first atom; an atom that names no box
    // does nothing.
    if (ac < 1 || !av || !x->canvas || !x->patcher)
        return nullptr;
    if (t_object *box = jpatcher_boxfromatom(reinterpret_cast<t_jpatcher *>(x->patcher), av))
        x->canvas->beginEditBox(box, nullptr);
    return nullptr;
}

// The answer is the box that now stands where the edited box stood, as an object atom.
void *typed_endeditbox(View *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    // The component is cast to a box view; only when that succeeds and a return atom was given is
    // the box written to it.
    auto *bc = dynamic_cast<BoxComponent *>(x->canvas ? x->canvas->endEditBox() : nullptr);
    if (rv && bc)
        atom_setobj(rv, bc->getObject());
    return nullptr;
}

void *typed_seteditboxcaretposition(View *x, t_symbol *, long ac, t_atom *av)
{
    // Positions are read with atom_getlong and narrowed to int.
    if (ac >= 1 && av && x->canvas)
        x->canvas->setEditBoxCaretPosition(static_cast<int>(atom_getlong(av)));
    return nullptr;
}

void *typed_seteditboxhighlightedregion(View *x, t_symbol *, long ac, t_atom *av)
{
    // Requires at least two atoms: start, then end.
    if (ac >= 2 && av && x->canvas)
        x->canvas->setEditBoxHighlightedRegion(static_cast<int>(atom_getlong(av)), static_cast<int>(atom_getlong(av + 1)));
    return nullptr;
}

void *m_screentocanvas(View *x, long sx, long sy, double *cx, double *cy)
{
    if (!x->canvas)
        return nullptr;
    // Either output pointer may be null; nothing is written without a canvas.
    double a = 0., b = 0.;
    x->canvas->screenToCanvas(static_cast<int>(sx), static_cast<int>(sy), a, b);
    if (cx)
        *cx = a;
    if (cy)
        *cy = b;
    return nullptr;
}

void *m_canvastoscreen(View *x, double cx, double cy, long *sx, long *sy)
{
    // Non-finite canvas coordinates return without writing the outputs.
    if (!x->canvas || !std::isfinite(cx) || !std::isfinite(cy))
        return nullptr;
    int a = 0, b = 0;
    x->canvas->canvasToScreen(cx, cy, a, b);
    if (sx)
        *sx = a;
    if (sy)
        *sy = b;
    return nullptr;
}

void *m_getvisiblecanvasrect(View *x, t_rect *r)
{
    if (r)
        *r = x->canvas ? x->canvas->getVisibleCanvasRect() : t_rect{0., 0., 0., 0.};
    return nullptr;
}

void *m_resizenotify(View *x)
{
    // Touching "rect" sends attr_modified to attached objects so that they read the new rectangle.
    object_attr_touch(&x->ob, S("rect"));
    return nullptr;
}

void *m_visiblecanvasrectnotify(View *x)
{
    // Touching lets attached objects read the new visible canvas rectangle.
    object_attr_touch(&x->ob, S("visiblecanvasrect"));
    return nullptr;
}

// Null when the canvas, the box or its view in this canvas is missing.
BoxComponent *box_view(View *x, t_object *box) { return x->canvas && box ? x->canvas->boxComponentFromBox(box) : nullptr; }

void *m_getboxlayer(View *x, t_object *box, t_symbol *name)
{
    BoxComponent *bc = box_view(x, box);
    return bc ? bc->getLayer(name, true) : nullptr;
}

void *m_invalidateboxlayer(View *x, t_object *box, t_symbol *name)
{
    BoxComponent *bc = box_view(x, box);
    // The layer result, or -1 when the box has no view here, is returned packed into the pointer.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(bc ? bc->invalidateLayer(name) : -1));
}

void *m_removeboxlayer(View *x, t_object *box, t_symbol *name)
{
    BoxComponent *bc = box_view(x, box);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(bc ? bc->removeLayer(name) : -1));
}

void *m_invalidateallboxlayers(View *x, t_object *box)
{
    BoxComponent *bc = box_view(x, box);
    // -1 signals that the box has no view in this canvas; 0 (null) that the layers were
    // invalidated.
    if (!bc)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    bc->invalidateAllLayers();
    return nullptr;
}

void *m_getjgraphics(View *x) { return x->jgraphics; }

// Answers 1 only when the patcher allows modification and its p_vol is negative, else 0.
void *m_refcountoverride(View *x)
{
    if (!x || !x->patcher)
        return nullptr;
    auto *p = reinterpret_cast<t_jpatcher *>(x->patcher);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(p->p_allowmod && p->p_vol < 0 ? 1 : 0));
}

// Only index 0 (a null pointer) answers the patcher; every other index answers null.
void *m_subpatcher(View *x, void *index, void *) { return index == nullptr ? x->patcher : nullptr; }


// ---- visibility, activation, closing and window requests ------------------------------------------

void *num(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

t_jpatcher *patcher_of(View *x) { return reinterpret_cast<t_jpatcher *>(x->patcher); }

// The number of views linked into the patcher; 0 without a patcher or list.
long numviews(View *x)
{
    t_jpatcher *p = patcher_of(x);
    return p && p->p_views ? static_cast<long>(linklist_getsize(p->p_views)) : 0;
}

// Every box of the patcher, from the first, is sent the message with the view.
void each_box(View *x, t_symbol *msg)
{
    // Boxes are visited from the first, following each box's next object, and each receives the
    // message with this view as its argument.
    for (t_jbox *b = patcher_of(x) ? jpatcher_getfirstobject(patcher_of(x)) : nullptr; b; b = jbox_get_nextobject(b))
        object_method(b, msg, x);
}

// The holder's associated view, or the view itself.
t_object *assoc_of(View *x)
{
    // Null when there is no holder, the holder has no "assoc" attribute, or its value is null; all
    // three cases fall back to this view.
    t_object *a = x->holder && object_attr_get(x->holder, S("assoc"))
                      ? static_cast<t_object *>(object_attr_getobj(x->holder, S("assoc")))
                      : nullptr;
    return a ? a : &x->ob;
}

void touch_visible(View *x) { object_attr_touch(&x->ob, S("visible")); }

// The flag is set before the holder is asked to show, so that anything reacting to the show
// already sees the view as visible.
void dovisible(View *x, bool front)
{
    x->visible = 1;
    juce::Component *focus = nullptr;
    if (x->holder) {
        object_method(x->holder, S("vis"), num(front ? 1 : 0));
        patcherview_seteventcontextparam(x->holder); // the first show makes the window's peer
        // When the window comes to the front the holder may name the component that should receive
        // focus.
        if (front)
            object_method(x->holder, S("getdefaultfocuscomponent"), &focus);
    }
    // Boxes are told about the show before the canvas recomputes its view span.
    each_box(x, S("patcherview_vis"));
    if (x->canvas)
        x->canvas->patcherviewnotify_viewspan();
    if (x->holder && front) {
        // Without a holder-chosen component, a holder whose "focusonvis" answers null gets no
        // focus change and the method returns here.
        if (!focus) {
            if (!object_method(x->holder, S("focusonvis")))
                return;
            focus = x->canvas;
            // A named default focus box is looked up by name, then by id; its contained component,
            // if any, is preferred to the box view, and the canvas is the fallback.
            t_symbol *name = object_attr_getsym(x->patcher, S("defaultfocusbox"));
            if (x->canvas && name && name != _sym_nothing && name->name[0]) {
                t_jbox *box = jpatcher_getnamedbox(patcher_of(x), name);
                if (!box)
                    box = jpatcher_getboxfromid(patcher_of(x), name);
                if (BoxComponent *bc = box ? x->canvas->boxComponentFromBox(&box->b_ob) : nullptr)
                    focus = bc->getContainedComponent() ? bc->getContainedComponent() : bc;
            }
        }
        // Focus only moves to a component that is actually showing.
        if (focus && focus->isShowing())
            focus->grabKeyboardFocus();
    }
    touch_visible(x);
}

// "vis" brings the window to the front; "makevisible" shows it without bringing it forward.
void *m_vis(View *x) { return dovisible(x, true), nullptr; }
void *m_makevisible(View *x) { return dovisible(x, false), nullptr; }

void *m_invis(View *x)
{
    // A hidden view ignores the request, so closebang and the owner's notification happen once per
    // hide.
    if (!x->visible)
        return nullptr;
    t_jpatcher *p = patcher_of(x);
    // When this is the patcher's only window view, its rectangle becomes the patcher's default, so
    // the next view opens in the same place.
    if (p && jpatcher_numwindowviews(p) == 1) {
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(&x->ob, S("rect"), &ac, &av) == NOX_ERR_NONE && ac >= 4 && av)
            p->p_defrect = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        if (av)
            sysmem_freeptr(av);
    }
    if (x->owner)
        object_method(x->owner, S("patcherview_invis"), x);
    // No closebang during a window "exec" request (see m_window), since the window is only being
    // rebuilt.
    if (!x->windowrequest && x->patcher)
        object_method(x->patcher, S("closebang"));
    x->visible = 0;
    // Only a holder this view made is hidden; the argument tells it whether the view is being
    // freed.
    if (x->holder && x->holderowned)
        object_method(x->holder, S("invis"), num(x->freeing ? 1 : 0));
    each_box(x, S("patcherview_invis"));
    touch_visible(x);
    return nullptr;
}

// Declared here because activation reopens the find bar, which is defined further down.
PatcherFrameComponent *findframe_of(View *x);
void patcherview_openfind(View *x);

void *m_activate(View *x, long flag)
{
    // Only the low 16 bits of the flag count; a repeat of the current state does nothing.
    const bool on = static_cast<short>(flag) != 0;
    if (on == (x->active != 0))
        return nullptr;
    // Activation takes over the holder's command target; another patcherview that held it is
    // deactivated first.
    if (on && x->holder) {
        auto *target = static_cast<t_object *>(object_attr_getobj(x->holder, S("commandtarget")));
        if (target && target != &x->ob && object_classname(target) == S("patcherview"))
            object_method(target, S("activate"), num(0));
        object_attr_setobj(x->holder, S("commandtarget"), &x->ob);
    }
    x->active = on ? 1 : 0;
    if (on) {
        // A find bar shown in the window is opened again for the view now active.
        PatcherFrameComponent *f = findframe_of(x);
        if (f && f->isFindVisible()) {
            patcherview_openfind(x);
            if (x->findupdate)
                qelem_set(x->findupdate);
        }
    }
    // A skip set by a window "exec" request is consumed here instead of informing the patcher's
    // "active" objects; a view being freed informs none.
    if (x->skipnextactivation) {
        x->skipnextactivation = 0;
    } else if (!x->freeing) {
        for (t_jbox *b = patcher_of(x) ? jpatcher_getfirstobject(patcher_of(x)) : nullptr; b; b = jbox_get_nextobject(b))
            if (t_object *o = b->b_firstin; o && object_classname(o) == S("active"))
                object_method(o, S("int"), num(on ? 1 : 0));
    }
    return nullptr;
}

void *m_close(View *x)
{
    // Set first so that m_invis passes 1 to the holder's "invis".
    x->freeing = 1;
    m_invis(x);
    t_jpatcher *p = patcher_of(x);
    // The last view of a top-level patcher, or of one that does not allow modification, closes by
    // freeing the patcher; otherwise only this view is freed.
    if (p && numviews(x) == 1 && (!jpatcher_getparentpatcher(p) || !p->p_allowmod)) {
        // The patcher's free notification frees this view with it.
        x->freeing = 0;
        object_free(p);
    } else {
        object_free(x);
    }
    return nullptr;
}

void *m_hidewindow(View *x)
{
    if (!x->visible)
        return nullptr;
    // With other views on the patcher this one is freed; the last view is only hidden.
    if (numviews(x) > 1)
        object_free(x);
    else
        m_invis(x);
    return nullptr;
}

void *m_wclose(View *x)
{
    // Only the holder's associated view may close the window; any other view, or a view without
    // holder, returns null.
    if (!x->holder || assoc_of(x) != &x->ob)
        return nullptr;
    return object_method(x->holder, S("close"));
}

// A nonzero answer from the owner's "okclose" is returned and stored; otherwise the answer is 3
// when the patcher has two or more window views, else 0.
void *m_okclose(View *x, char *text, short *answer)
{
    if (x->owner && zgetfn(x->owner, S("okclose"))) {
        long a = 0;
        object_method(x->owner, S("okclose"), text, &a);
        if (a) {
            if (answer)
                *answer = static_cast<short>(a);
            return num(a);
        }
    }
    const short a = patcher_of(x) && jpatcher_numwindowviews(patcher_of(x)) >= 2 ? 3 : 0;
    if (answer)
        *answer = a;
    return num(a);
}

void *m_forbidclose(View *x)
{
    // Only with fewer than two views does the patcher decide; otherwise null.
    return patcher_of(x) && numviews(x) < 2 ? jpatcher_forbidclose(patcher_of(x)) : nullptr;
}

void *m_window(View *x, void *first, long count, t_atom *atoms)
{
    if (!count || !atoms || !x->holder)
        return nullptr;
    // For "exec" on a shown view, the next activation is skipped and closebang is suppressed while
    // the holder runs the request; the request flag is restored afterwards.
    const char saved = x->windowrequest;
    if (x->visible && atom_gettype(atoms) == atomtype_sym && atom_getsym(atoms) == S("exec")) {
        x->skipnextactivation = 1;
        x->windowrequest = 1;
    }
    object_method(x->holder, S("window"), first, num(count), atoms);
    x->windowrequest = saved;
    // After an "exec" the event context is set again.
    if (x->visible && atom_gettype(atoms) == atomtype_sym && atom_getsym(atoms) == S("exec"))
        patcherview_seteventcontextparam(x->holder); // a rebuild may have given a new peer
    return nullptr;
}

// Forwards a named message with two arguments to the holder, or answers null without a holder.
void *m_tholder(View *x, const char *msg, void *a, void *b)
{
    return x->holder ? object_method(x->holder, S(msg), a, b) : nullptr;
}
void *m_fullscreen(View *x, void *a, long v)
{
    // The event context is refreshed after a full-screen change, as the window may have a new
    // peer.
    void *r = m_tholder(x, "fullscreen", a, num(v));
    patcherview_seteventcontextparam(x->holder);
    return r;
}
void *m_addmouselistener(View *x, t_object *object)
{
    // A null view passes null for both object and canvas.
    return num(patcherview_addmouselistener(x ? &x->ob : nullptr, x ? x->canvas : nullptr, object));
}
void *m_removemouselistener(View *x, t_object *object)
{
    return num(patcherview_removemouselistener(x ? &x->ob : nullptr, object));
}
void *m_seteventcontextparam(View *, t_object *holder)
{
    // The view argument is ignored; the event context follows the holder passed in.
    patcherview_seteventcontextparam(holder);
    return nullptr;
}
void *m_topmost(View *x, void *a, long v) { return m_tholder(x, "topmost", a, num(v)); }
void *m_savewindow(View *x, void *a, void *b) { return m_tholder(x, "savewindow", a, b); }
void *m_moveifoffdisplay(View *x) { return m_tholder(x, "moveifoffdisplay", nullptr, nullptr); }

// "getwind" and "getholder" answer as their result: the callers in the tree (the embedded
// patcher's holder, the console, the canvas) read it so and pass no pointer.
void *m_getwind(View *x) { return x->holder ? object_method(x->holder, S("getwind")) : &x->ob; }

void *m_getsyswind(View *x) { return x->holder ? object_method(x->holder, S("getsyswind")) : nullptr; }

void *m_getholder(View *x) { return x ? x->holder : nullptr; }

// A view answers itself as associated view; rootpatcherview instead asks the holder.
void *m_getassoc(View *x) { return x; }

void *m_rootpatcherview(View *x, t_object **out)
{
    if (out)
        *out = assoc_of(x);
    return nullptr;
}

// The window content: the owner's component when it names one, else the frame, or the canvas
// without a frame.
void *m_getcomponent(View *x, juce::Component **out)
{
    if (!out)
        return nullptr;
    // An owner that answers "getcomponent" fills the pointer itself.
    if (x->owner && zgetfn(x->owner, S("getcomponent"))) {
        object_method(x->owner, S("getcomponent"), out);
        return nullptr;
    }
    *out = window_content(x);
    return nullptr;
}

// ---- the sidebar drawer ---------------------------------------------------------------------------------

// "noxwindow": the console in its own window for a view with an owner, else through the drawer
// controller, in the drawer when the frame's drawer is open.
void *m_noxwindow(View *x)
{
    // The associated view decides: one with an owner shows the console window; otherwise the
    // drawer controller gets 1 when the frame's drawer is open, else 0.
    auto *a = reinterpret_cast<View *>(assoc_of(x));
    if (a->owner) {
        jnoxwindow_show();
    } else if (a->drawercontroller) {
        PatcherFrameComponent *f = frame_of(a);
        drawercontroller_noxwindow(a->drawercontroller, f && f->isDrawerOpen() ? 1 : 0);
    }
    return nullptr;
}

// Hides the controller's "activeview" when it is visible, deactivated first.
void *m_deactivatedrawerview(View *x)
{
    // Nothing happens without a controller, an active view, or when that view is already hidden.
    t_object *active = x->drawercontroller ? static_cast<t_object *>(object_attr_getobj(x->drawercontroller, S("activeview"))) : nullptr;
    if (active && patcherview_isvisible(active)) {
        object_method(active, S("activate"), num(0));
        object_method(active, S("invis"));
    }
    return nullptr;
}

// Shows a tool's view in the drawer: the view gets a frame of its own (and, without a holder, this
// view's holder, not owned), is shown without coming to the front, and its frame goes into this
// frame's drawer. Without a view: the drawer's current one, else the reference for a help patcher,
// else the default tab.
void *m_opendrawerwithpatcherview(View *x, t_object *view)
{
    PatcherFrameComponent *f = frame_of(x);
    if (!f || !x->drawercontroller)
        return nullptr;
    auto *current = static_cast<t_object *>(object_attr_getobj(x->drawercontroller, S("activeview")));
    t_object *target = view ? view : current;
    // Without a target nothing is shown here: the controller is told to open the reference for a
    // help patcher, else its default tab is clicked.
    if (!target) {
        if (x->patcher && object_attr_getlong(x->patcher, S("ishelpfile")))
            drawercontroller_reference(x->drawercontroller, 1);
        else
            drawercontroller_clicked(x->drawercontroller, drawercontroller_defaulttab(x->drawercontroller));
        return nullptr;
    }
    // Another visible tool view is deactivated and hidden first, so the drawer holds one view at a
    // time.
    if (current && current != target && patcherview_isvisible(current)) {
        object_method(current, S("activate"), num(0));
        object_method(current, S("invis"));
    }
    if (object_classname(target) == S("patcherview")) {
        auto *t = reinterpret_cast<View *>(target);
        // A frame is made only once per view; a borrowed holder is marked not owned so that
        // freeing that view leaves it alone.
        if (!t->frame) {
            t->frame = new PatcherFrameComponent(target);
            if (!t->holder) {
                t->holder = x->holder;
                t->holderowned = 0;
            }
        }
    }
    // Shown without coming to the front; getcomponent then answers the new frame, which is placed
    // in the drawer.
    object_method(target, S("makevisible"));
    juce::Component *c = nullptr;
    object_method(target, S("getcomponent"), &c);
    f->openDrawer(c);
    object_attr_setobj(x->drawercontroller, S("activeview"), target);
    // The controller's name for the active view updates the drawer buttons.
    f->updateDrawerButtonState(object_attr_getsym(x->drawercontroller, S("activeviewname")));
    return nullptr;
}

void *m_getframecomponent(View *x, juce::Component **out)
{
    if (out)
        *out = frame_of(x);
    return nullptr;
}

void *m_recreate_vis(View *x) { return each_box(x, S("recreate_vis")), nullptr; }
void *m_recreate_invis(View *x) { return each_box(x, S("recreate_invis")), nullptr; }

// ---- the find bar --------------------------------------------------------------------------------------
//
// The find bar is the one of the frame of the holder's associated view, or of this view when there
// is no associated view; every message does nothing without that frame. Views are locked, so the
// view's own search never runs: the bar works for a find master object only.

PatcherFrameComponent *findframe_of(View *x)
{
    // A holder whose associated object is not a patcherview gives no find frame.
    t_object *a = assoc_of(x);
    if (a != &x->ob && object_classname(a) != S("patcherview"))
        return nullptr;
    return frame_of(reinterpret_cast<View *>(a));
}

FindComponent *findbar_of(View *x)
{
    PatcherFrameComponent *f = findframe_of(x);
    return f ? f->getFindComponent() : nullptr;
}

// Opening the find bar for this view: its find master (in a locked view the "findmaster" object,
// which answers "showfind" with a component) becomes the receiver of the bar's messages.
void patcherview_openfind(View *x)
{
    PatcherFrameComponent *f = findframe_of(x);
    // A locked view delegates to its "findmaster"; an unlocked view is its own master.
    t_object *master = x->locked ? x->findmaster : &x->ob;
    if (!f || !master)
        return;
    // A locked view's master must answer "showfind" with non-null, else the bar is not opened.
    if (x->locked && (!zgetfn(master, S("showfind")) || !object_method(master, S("showfind"))))
        return;
    // Select-all is offered only when the master answers "find_enableselectall" with non-null.
    const bool selectAll = zgetfn(master, S("find_enableselectall")) && object_method(master, S("find_enableselectall"));
    f->setFindVisible(true, selectAll);
    if (FindComponent *bar = f->getFindComponent())
        bar->setFindMaster(master);
}

void *patcherview_setfindtext(View *x, const char *text)
{
    if (FindComponent *bar = findbar_of(x))
        bar->setFindText(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}

// A copy the caller frees, of the whole text however long; nothing written without a find bar.
void *patcherview_getfindtext(View *x, char **out)
{
    // Example: a 5-byte UTF-8 text gives a 6-byte block, the text plus a terminating zero; a
    // failed allocation writes nothing.
    FindComponent *bar = findbar_of(x);
    if (!out || !bar)
        return nullptr;
    const juce::String text = bar->getFindText();
    const size_t n = text.getNumBytesAsUTF8();
    auto *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.toRawUTF8(), n);
    copy[n] = 0;
    *out = copy;
    return nullptr;
}

void *patcherview_setfindflags(View *x, uint64_t flags)
{
    if (FindComponent *bar = findbar_of(x))
        bar->setFindFlags(flags);
    return nullptr;
}

void *patcherview_getfindflags(View *x, uint64_t *out)
{
    // A null output pointer leaves the flags unread.
    if (FindComponent *bar = findbar_of(x); bar && out)
        *out = bar->getFindFlags();
    return nullptr;
}

void *patcherview_setfindresult1text(View *x, const char *text)
{
    if (FindComponent *bar = findbar_of(x))
        bar->setFindResult1Text(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}

void *patcherview_setfindresult2text(View *x, const char *text)
{
    if (FindComponent *bar = findbar_of(x))
        bar->setFindResult2Text(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}

void *patcherview_setfindenablement(View *x, long on)
{
    if (FindComponent *bar = findbar_of(x))
        bar->setFindEnablement(on != 0);
    return nullptr;
}

// Always answers 1, so a view acting as its own master offers select-all.
void *patcherview_find_enableselectall(View *) { return num(1); }

void *patcherview_finddoneclicked(View *x)
{
    if (PatcherFrameComponent *f = findframe_of(x))
        f->setFindVisible(false, false);
    return nullptr;
}

void *patcherview_updatefind(View *x)
{
    // Schedules the view's update qelem, whose function does nothing (see patcherview_new).
    if (x->findupdate)
        qelem_set(x->findupdate);
    return nullptr;
}

// A locked view records no matches: the search and its stepping do nothing.
void *patcherview_findnothing(View *) { return nullptr; }
void *patcherview_executefind(View *, const char *) { return nullptr; }

void *patcherview_scrollto(View *x, t_pt *point, long animate)
{
    // The flag is passed on as a bool.
    if (x->canvas)
        x->canvas->scrollViewportTo(point, animate != 0);
    return nullptr;
}

// The model's notifications. Only what keeps the canvas's box views in step with the patcher is
// handled here: views are made and removed, placed, shown and laid out.
// ---- the model's notifications -------------------------------------------------------------------------
//
// "boxnotify", "linenotify" and "patchernotify" arrive as messages of two atoms (the name, then
// the box, cord or patcher) on the main thread. The name is looked up in a table keyed by the
// symbol (the first row of a name wins, as a walk of the rows in their order would find it) and
// its row runs; a name not in the table is ignored. Every notification of the model also tells the
// canvas that what it read of the model may be stale.

using BoxHandler = void (*)(View *, PatcherComponent *, t_object *);
using PatcherHandler = void (*)(View *, PatcherComponent *);

// Adapts a canvas member function to a box row; the view argument is not used.
template <void (PatcherComponent::*Fn)(t_object *)> void on_canvas(View *, PatcherComponent *c, t_object *o)
{
    (c->*Fn)(o);
}

// Sends the notification to the objects attached to this view, with the box as data.
void tell_listeners(View *x, const char *msg, t_object *box) { object_notify(x, S(msg), box); }

// The canvas makes the box view before listeners hear of it, and the find update is scheduled
// after.
void boxnotify_newobject_row(View *x, PatcherComponent *c, t_object *box)
{
    c->boxnotify_newobject(box);
    tell_listeners(x, "boxnotify_newobject", box);
    if (x->findupdate)
        qelem_set(x->findupdate);
}

void boxnotify_free_row(View *x, PatcherComponent *c, t_object *box)
{
    // A box freed on another thread before this row reached the main thread is gone: its view
    // goes without the box being read.
    c->boxnotify_free(box, jpatcher_notifyobjectgone(box) != 0);
    // Listeners hear of the free after the canvas dropped the box view.
    tell_listeners(x, "boxnotify_freeobject", box);
    if (x->findupdate)
        qelem_set(x->findupdate);
}

void boxnotify_zorder_row(View *x, PatcherComponent *c, t_object *box)
{
    c->boxnotify_zorder(box);
    tell_listeners(x, "boxnotify_zorder", box);
}

// Lists these names as handled while doing nothing with them.
void boxnotify_none(View *, PatcherComponent *, t_object *) {}

const SymbolDispatchTable<BoxHandler> &box_rows()
{
    using C = PatcherComponent;
    // Built once on the first call; several text settings share one handler, and names may repeat
    // across the box and cord tables without conflict.
    static const SymbolDispatchTable<BoxHandler> rows = {
        {"patching_rect", on_canvas<&C::boxnotify_rect>},
        {"hidden", on_canvas<&C::boxnotify_hidden>},
        {"varname_set", boxnotify_none},
        {"varname_unset", boxnotify_none},
        {"canhilite", on_canvas<&C::boxnotify_canhilite>},
        {"background", on_canvas<&C::boxnotify_background>},
        {"ignoreclick", on_canvas<&C::boxnotify_ignoreclick>},
        {"newobject", boxnotify_newobject_row},
        {"free", boxnotify_free_row},
        {"redraw", on_canvas<&C::boxnotify_redraw>},
        {"redrawcontents", on_canvas<&C::boxnotify_redrawcontents>},
        {"color", on_canvas<&C::boxnotify_color>},
        {"textmargins", on_canvas<&C::boxnotify_textmargins>},
        {"grabfocus", on_canvas<&C::boxnotify_grabfocus>},
        {"zorder", boxnotify_zorder_row},
        {"outline", on_canvas<&C::boxnotify_outline>},
        {"fontchanged", on_canvas<&C::boxnotify_fontchanged>},
        {"inletoutlet", on_canvas<&C::boxnotify_inletoutlet>},
        {"presentation_rect", on_canvas<&C::boxnotify_presentation_rect>},
        {"presentation", on_canvas<&C::boxnotify_presentation>},
        {"opaque", on_canvas<&C::boxnotify_opaque>},
        {"useimagebuffer", on_canvas<&C::boxnotify_useimagebuffer>},
        {"annotation", on_canvas<&C::boxnotify_annotation>},
        {"textchanged", on_canvas<&C::boxnotify_textsettings>},
        {"textcolor", on_canvas<&C::boxnotify_textsettings>},
        {"readonly", on_canvas<&C::boxnotify_textsettings>},
        {"wordwrap", on_canvas<&C::boxnotify_textsettings>},
        {"useellipsis", on_canvas<&C::boxnotify_textsettings>},
        {"autoscroll", on_canvas<&C::boxnotify_textsettings>},
        {"wantsreturn", on_canvas<&C::boxnotify_textsettings>},
        {"wantstab", on_canvas<&C::boxnotify_textsettings>},
        {"showcaption", on_canvas<&C::boxnotify_showcaption>},
        {"hidecaption", on_canvas<&C::boxnotify_hidecaption>},
        {"editonclick", on_canvas<&C::boxnotify_editonclick>},
    };
    return rows;
}

const SymbolDispatchTable<BoxHandler> &line_rows()
{
    using C = PatcherComponent;
    // The cord table; "addwiretap" and "removewiretap" share one handler.
    static const SymbolDispatchTable<BoxHandler> rows = {
        {"linechanged", on_canvas<&C::linenotify_linechanged>},
        {"color", on_canvas<&C::linenotify_color>},
        {"hidden", on_canvas<&C::linenotify_hidden>},
        {"newobject", on_canvas<&C::linenotify_newobject>},
        {"free", on_canvas<&C::linenotify_free>},
        {"addwiretap", on_canvas<&C::linenotify_wiretap>},
        {"removewiretap", on_canvas<&C::linenotify_wiretap>},
        {"pulsate", on_canvas<&C::linenotify_pulsate>},
        {"watchpoint_gotmessage", on_canvas<&C::linenotify_watchpoint_gotmessage>},
    };
    return rows;
}

// The patcher's attribute of a name copied into the view's attribute of the same name, through
// the view's setter (which leaves an unchanged value alone).
void copy_patcher_attr(View *x, const char *name)
{
    // A failed read or an empty value leaves the view attribute alone; the allocated array is
    // always freed.
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x->patcher, S(name), &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
        object_attr_setvalueof(&x->ob, S(name), ac, av);
    if (av)
        sysmem_freeptr(av);
}

void touch_title(View *x) { object_attr_touch(&x->ob, S("title")); }

const SymbolDispatchTable<PatcherHandler> &patcher_rows()
{
    // Captureless lambdas convert to plain PatcherHandler pointers.
    static const SymbolDispatchTable<PatcherHandler> rows = {
        {"redraw", [](View *, PatcherComponent *c) { c->repaintCanvas(); }},
        {"title", [](View *x, PatcherComponent *) { touch_title(x); }},
        {"filepath", [](View *, PatcherComponent *) {}},
        {"rect", [](View *, PatcherComponent *c) { c->patchernotify_rect(); }},
        {"bgcolor", [](View *, PatcherComponent *c) { c->patchernotify_bgcolor(); }},
        {"free",
         [](View *x, PatcherComponent *c) {
             // A view already being freed is not freed again from here.
             c->patchernotify_free();
             // A patcher that goes takes its views with it.
             if (!x->freeing)
                 object_free(x);
         }},
        {"vis",
         [](View *x, PatcherComponent *) {
             // Shown again when already visible: "front" and "vis" of a shown patcher bring its
             // window to the front.
             if (x->holder)
                 dovisible(x, true);
         }},
        {"invis", [](View *x, PatcherComponent *) { m_invis(x); }},
        {"bglocked", [](View *, PatcherComponent *c) { c->patchernotify_bglocked(); }},
        {"imbed",
         [](View *x, PatcherComponent *) {
             // The holder is told first, then the title is touched, as embedding can change it.
             if (x->holder)
                 object_method(x->holder, S("imbed"));
             touch_title(x);
         }},
        {"snaptogrid", [](View *, PatcherComponent *c) { c->repaintCanvas(); }},
        {"toolbarvisible", [](View *x, PatcherComponent *) { copy_patcher_attr(x, "toolbarvisible"); }},
        {"enablehscroll", [](View *x, PatcherComponent *) { copy_patcher_attr(x, "enablehscroll"); }},
        {"enablevscroll", [](View *x, PatcherComponent *) { copy_patcher_attr(x, "enablevscroll"); }},
        {"obtrusiveerror",
         [](View *x, PatcherComponent *) {
             if (PatcherFrameComponent *f = frame_of(x))
                 f->updateObtrusiveErrors();
         }},
        {"toolbarid", [](View *x, PatcherComponent *) { copy_patcher_attr(x, "toolbarid"); }},
        {"tabschanged",
         [](View *x, PatcherComponent *) {
             if (PatcherFrameComponent *f = frame_of(x))
                 f->updateTabs();
         }},
    };
    return rows;
}

// The name and the object of a notification: two atoms, a symbol first; false when malformed.
bool notification_atoms(long argc, t_atom *argv, t_symbol *&name, t_object *&o)
{
    // Example: ("free", box) gives name "free" and the box; a non-object second atom gives a null
    // object but still succeeds.
    if (argc < 2 || !argv || atom_gettype(argv) != atomtype_sym || !atom_getsym(argv))
        return false;
    name = atom_getsym(argv);
    o = atom_gettype(argv + 1) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv + 1)) : nullptr;
    return true;
}

// Runs the row of a box or cord notification. A box notification for a null box is dropped; a
// cord's object is passed on unchecked (the canvas finds no view of it).
void route_object_notification(View *x, long argc, t_atom *argv, const SymbolDispatchTable<BoxHandler> &rows,
                               bool needsObject)
{
    t_symbol *name = nullptr;
    t_object *o = nullptr;
    PatcherComponent *c = x->canvas;
    if (!c || !notification_atoms(argc, argv, name, o) || (needsObject && !o))
        return;
    // The canvas is marked stale before lookup, so even names without a row invalidate what it has
    // read.
    c->modelChanged();
    if (const BoxHandler *row = rows.find(name))
        (*row)(x, c, o);
}

void patcherview_boxnotify(View *x, t_symbol *, long argc, t_atom *argv)
{
    // Box notifications require an object; cord ones do not.
    route_object_notification(x, argc, argv, box_rows(), true);
}

void patcherview_linenotify(View *x, t_symbol *, long argc, t_atom *argv)
{
    route_object_notification(x, argc, argv, line_rows(), false);
}

void patcherview_patchernotify(View *x, t_symbol *, long argc, t_atom *argv)
{
    // Only the first atom, a symbol, is read; any further atoms are ignored.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return;
    PatcherComponent *c = x->canvas;
    if (!c)
        return;
    c->modelChanged();
    if (const PatcherHandler *row = patcher_rows().find(atom_getsym(argv)))
        (*row)(x, c);
}

// Notifications of the objects the view is attached to (the patcher and itself). The object
// explorer's target that goes is forgotten; the transaction brackets pause and restart the
// toolbar's refresh timer. Only the patcher's notifications can change what the canvas has read
// from the model.
void *patcherview_notify(View *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // Forgetting the freed explorer target prevents set_explorertarget from redrawing a box that
    // is gone.
    if (msg == _sym_free && sender && sender == x->explorertarget)
        x->explorertarget = nullptr;
    if (msg == S("begintransaction") || msg == S("endtransaction"))
        if (PatcherFrameComponent *f = frame_of(x))
            if (PatcherToolbarComponent *t = f->getToolbar())
                t->updateTimer();
    // Notifications from the view itself, such as touched attributes, do not mark the canvas
    // stale.
    if (x->canvas && sender != &x->ob)
        x->canvas->modelChanged();
    return nullptr;
}

// ---- creation and freeing --------------------------------------------------------------------------------

// The toolkit is started counted, like every other user of it in the process (the application
// and its windows, tests), so that none of them stops it under the views; the views' count is
// given back by the quit task.
juce::ScopedJuceInitialiser_GUI *s_toolkit = nullptr;

// Runs once; quittask undoes it, stopping the tooltip and event context and removing the
// look-and-feel before the toolkit goes.
void initjuce()
{
    if (s_toolkit)
        return;
    s_toolkit = new juce::ScopedJuceInitialiser_GUI();
    // Views paint with the application's look-and-feel, also when no application installed it
    // (tests, plug-in hosts); installing again keeps the one instance.
    noxlookandfeel_install();
    jfont_copy_juce_platform_fontname(nullptr, 0);
    patcherview_eventcontext_start();
    patcherview_tooltip_start();
}

void *patcherview_new(t_symbol *, long argc, t_atom *argv)
{
    // The first atom must be a non-null patcher object; otherwise no view is made.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !atom_getobj(argv))
        return nullptr;
    auto *patcher = static_cast<t_object *>(atom_getobj(argv));
    t_object *owner = nullptr;
    t_symbol *holderclass = S("jwind");
    long n = 1;
    // Examples: (patcher) gives holder class "jwind" with n 1; (patcher, owner) keeps n 1 with the
    // owner set; (patcher, "jwind", window) gives n 2, so the third atom is taken as a given
    // holder.
    if (argc > 1 && atom_gettype(argv + 1) == atomtype_obj)
        owner = static_cast<t_object *>(atom_getobj(argv + 1));
    else if (argc > 1 && atom_gettype(argv + 1) == atomtype_sym) {
        holderclass = atom_getsym(argv + 1);
        n = argc - 1;
    }
    auto *x = static_cast<View *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    object_register(_sym_nobox, symbol_unique(), x);
    // Attached to the patcher and to itself, so patcherview_notify hears both.
    object_attach_byptr(x, patcher);
    object_attach_byptr(x, x);
    x->patcher = patcher;
    // The patcher is stored in the view's obex under "#P".
    object_obex_store(&x->ob, S("#P"), patcher);
    x->owner = owner;

    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    x->locked = 1;
    x->presentation = p->p_presentation ? 1 : 0;
    x->unlockedinteraction = 0;
    x->listwindow = 1;
    const long gridonopen = p->p_gridonopen;
    // Open setting 0 follows the preference, 1 turns the grid off, any other value turns it on;
    // snapping below uses the same rule.
    x->grid = gridonopen == 0 ? (g_nox_options.gridshowdefault ? 1 : 0) : (gridonopen == 1 ? 0 : 1);
    const long snaponopen = p->p_gridsnaponopen;
    x->gridsnap = snaponopen == 0 ? (g_nox_options.gridsnapdefault ? 1 : 0) : (snaponopen == 1 ? 0 : 1);
    x->snaptoobjects = g_nox_options.snaptoobjectsdefault ? 1 : 0;
    x->toolbarvisible = p->p_toolbarvisible;
    x->bookmarksbarvisible = static_cast<char>(object_attr_getlong(patcher, S("bookmarksbarvisible")));
    x->toolbarid = p->p_toolbarid;
    x->statusbarvisible = p->p_statusbarvisible;
    // Status bar value 2 means off without a toolbar id, else the toolbar's visibility.
    if (x->statusbarvisible == 2)
        x->statusbarvisible = (!x->toolbarid || x->toolbarid == _sym_nothing) ? 0 : x->toolbarvisible;

    x->canvas = new PatcherComponent(patcher, &x->ob);
    // Until the view is made, the box span is read once (the canvas's bounds are worked out three
    // times on the way) and box views laid out by populate are not laid out again.
    x->canvas->beginConstruction();
    setenablescrollbars(x, p->p_enablehscroll != 0, p->p_enablevscroll != 0);
    // The update qelem exists so that find messages can schedule it; its function does nothing.
    x->findupdate = qelem_new(x, [](void *) {}); // a locked view runs no search of its own

    // The default is 400 by 300 unless the patcher supplies its rectangle; help files open at
    // (100, 100).
    t_rect def = {0., 0., 400., 300.};
    jpatcher_get_defrect(patcher, &def);
    int left = juce::roundToInt(def.x), top = juce::roundToInt(def.y);
    if (object_attr_getlong(patcher, S("ishelpfile"))) {
        left = 100;
        top = 100;
    }
    x->canvas->setBounds(left, top, std::max(0, juce::roundToInt(def.width)), std::max(0, juce::roundToInt(def.height)));

    // A view that makes its own "jwind" window shows the frame in it, with the bounds that hold
    // the canvas's; the window takes the frame's rectangle when it is made.
    const juce::Rectangle<int> canvasBounds = x->canvas->getBounds();
    // A frame and drawer controller exist only when the view makes its own "jwind" window with no
    // extra arguments and that class is loaded.
    if (holderclass == S("jwind") && n == 1 && class_getifloaded(_sym_nobox, S("jwind"))) {
        x->drawercontroller = drawercontroller_new(&x->ob);
        auto *frame = new PatcherFrameComponent(&x->ob);
        x->frame = frame;
        frame->setBounds(frame->getBoundsForPatcherComponentBounds(canvasBounds));
    }

    // The holder: made with the view first and the arguments from the third on, or handed in.
    if (holderclass == S("jwind") && n >= 2 && argc > 2 && atom_gettype(argv + 2) == atomtype_obj) {
        x->holder = static_cast<t_object *>(atom_getobj(argv + 2));
        x->holderowned = 0;
    } else if (holderclass && holderclass != _sym_nothing) {
        // Example: argc 4 gives count 3: the view, then argv[2] and argv[3].
        const long count = 1 + (argc > 2 ? argc - 2 : 0);
        auto *list = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(count * sizeof(t_atom))));
        if (list) {
            atom_setobj(list, x);
            for (long i = 1; i < count; i++)
                list[i] = argv[i + 1];
            x->holder = static_cast<t_object *>(object_new_typed(_sym_nobox, holderclass, count, list));
            sysmem_freeptr(list);
        }
        if (x->holder) {
            x->holderowned = 1;
            // A holder of a subpatcher is retained.
            if (jpatcher_getparentpatcher(p))
                object_method(x->holder, S("retain"));
            object_obex_store(x->holder, S("#P"), patcher);
        }
    }
    patcherview_seteventcontextparam(x->holder);
    // Without a holder the frame and controller are discarded and the canvas keeps the bounds it
    // had before the frame.
    if (x->frame && !x->holder) {
        // No window was made: the view works as a canvas without frame.
        delete frame_of(x);
        x->frame = nullptr;
        if (x->drawercontroller)
            object_free(x->drawercontroller);
        x->drawercontroller = nullptr;
        x->canvas->setBounds(canvasBounds);
    }
    // Linked into the patcher's views before population.
    jpatcher_linkview(p, &x->ob);

    // Populate: a view for every box and every cord, then the bounds.
    x->canvas->populate();
    x->canvas->populateLines();
    x->canvas->patcherviewnotify_viewspan();
    x->canvas->patchernotify_bglocked();
    x->canvas->getBoxSelection().updateSelectionForView();
    x->canvas->getLineSelection().updateSelectionForView();
    x->canvas->initBoundsAndVisibility();
    if (PatcherFrameComponent *f = frame_of(x))
        f->updateTabs();
    // Ends the construction phase started above, after all population steps.
    x->canvas->endConstruction();

    s_instances++;
    publish_count();
    return x;
}

void patcherview_free(View *x)
{
    // Flags are cleared first, so that anything called during teardown sees the view as going and
    // hidden.
    x->freeing = 1;
    x->visible = 0;
    // The holder's command target is cleared only when it is this view.
    if (x->active && x->holder && object_attr_getobj(x->holder, S("commandtarget")) == &x->ob)
        object_attr_setobj(x->holder, S("commandtarget"), nullptr);
    // The controller closes the tool views it made, while the frame that shows them still exists.
    if (t_object *ctl = x->drawercontroller) {
        x->drawercontroller = nullptr;
        object_free(ctl);
    }
    if (x->findupdate)
        qelem_free(x->findupdate);
    x->findupdate = nullptr;
    patcherview_freemouselisteners(&x->ob);
    // The canvas is deleted before the frame that may contain it.
    delete x->canvas;
    x->canvas = nullptr;
    delete frame_of(x);
    x->frame = nullptr;
    // Unlinked and detached before the holder goes, so the patcher stops sending to this view.
    if (x->patcher) {
        jpatcher_unlinkview(reinterpret_cast<t_jpatcher *>(x->patcher), &x->ob);
        object_detach_byptr(x, x->patcher);
    }
    object_detach_byptr(x, x);
    // A borrowed holder is left alone; the pointer is nulled in either case.
    if (x->holder && x->holderowned)
        object_free(x->holder);
    x->holder = nullptr;
    object_unregister(x);
    s_instances--;
    publish_count();
}

void quittask(void *)
{
    // The magnifier goes before the toolkit it draws with.
    magnifier_shutdown();
    // The views' count on the toolkit goes with the application; the look-and-feel before it.
    if (s_toolkit) {
        // Stopped in the reverse order of initjuce, and only when the toolkit was started.
        patcherview_tooltip_stop();
        patcherview_eventcontext_stop();
        noxlookandfeel_uninstall();
    }
    delete s_toolkit;
    s_toolkit = nullptr;
}

} // namespace

void patcherview_initclass(void)
{
    if (s_class)
        return;
    // The toolkit is started before the class, so every view finds it ready.
    initjuce();
    t_noxclass *c = class_new("patcherview", M(patcherview_new), M(patcherview_free), sizeof(View), nullptr,
                              atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(View, obex));
    // Offset attributes: with a getter or setter of their own the offset is not used, so 0 is
    // passed for values kept outside the struct.
    auto attr = [c](const char *name, const char *type, long flags, method get, method set, long offset) {
        class_addattr(c, attr_offset_new(name, gensym(type), flags, get, set, offset));
    };
    // Arrays of four float64 values, x, y, width, height.
    auto rect = [c](const char *name, long flags, method get, method set, long offset) {
        class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, flags, get, set, 0, offset));
    };
    // Combined flags for attributes that are read-only to setters.
    constexpr long RO = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER; // 514
    attr("visible", "char", 0, nullptr, M(set_visible), offsetof(View, visible));
    attr("locked", "char", 0, nullptr, M(set_locked), offsetof(View, locked));
    attr("unlockedinteraction", "char", 0, nullptr, nullptr, offsetof(View, unlockedinteraction));
    attr("presentation", "char", 0, nullptr, M(set_presentation), offsetof(View, presentation));
    attr("zoomfactor", "float64", 0, M(get_zoomfactor), M(set_zoomfactor), 0);
    attr("nextview", "object", RO, M(get_nextview), nullptr, 0);
    rect("rect", 0, M(get_rect), M(set_rect), 0);
    rect("windowrect", 0, M(get_windowrect), M(set_windowrect), 0);
    attr("title", "symbol", RO, M(get_title), nullptr, 0); // derived from the owner; no storage of its own
    rect("viewspan", RO, M(get_viewspan), nullptr, 0);
    rect("minimumviewspan", 0, nullptr, nullptr, offsetof(View, minimumviewspan));
    rect("visiblecanvasrect", 0, M(get_visiblecanvasrect), M(set_visiblecanvasrect), 0);
    attr("patcher", "object", RO, nullptr, nullptr, offsetof(View, patcher));
    attr("topview", "object", RO, M(get_topview), nullptr, 0);
    attr("viewownswindow", "object", RO, M(get_viewownswindow), nullptr, 0);
    attr("owner", "object", 0, nullptr, nullptr, offsetof(View, owner));
    attr("listwindow", "char", 0, nullptr, nullptr, offsetof(View, listwindow));
    attr("enablehscroll", "char", 0, nullptr, M(set_enablehscroll), offsetof(View, enablehscroll));
    attr("enablevscroll", "char", 0, nullptr, M(set_enablevscroll), offsetof(View, enablevscroll));
    // Alias names sharing the same field and setter.
    attr("hashorizscroll", "char", 0, nullptr, M(set_enablehscroll), offsetof(View, enablehscroll));
    attr("hasvertscroll", "char", 0, nullptr, M(set_enablevscroll), offsetof(View, enablevscroll));
    attr("selectedboxes", "object", 0, M(get_selectedboxes), M(set_selectedboxes), 0);
    attr("fonttarget", "object", RO, M(get_fonttarget), nullptr, 0);
    attr("selectedlines", "object", 0, M(get_selectedlines), M(set_selectedlines), 0);
    attr("editbox", "object", RO, M(get_editbox), nullptr, 0);
    attr("dirty", "char", 0, M(get_dirty), M(set_dirty), 0);
    attr("name", "symbol", RO, M(get_name), nullptr, 0);
    attr("filepath", "symbol", RO, M(get_filepath), nullptr, 0);
    attr("savefilepath", "symbol", RO, M(get_savefilepath), nullptr, 0);
    attr("filename", "symbol", RO, M(get_filename), nullptr, 0);
    class_addattr(c, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, M(get_bgcolor), M(set_bgcolor), 0, 0));
    attr("active", "char", 0, nullptr, nullptr, offsetof(View, active));
    attr("showcpuusage", "char", 0, nullptr, nullptr, offsetof(View, showcpuusage));
    attr("grid", "char", 0, nullptr, M(set_grid), offsetof(View, grid));
    attr("gridsnap", "char", 0, nullptr, nullptr, offsetof(View, gridsnap));
    attr("snaptoobjects", "char", 0, nullptr, nullptr, offsetof(View, snaptoobjects));
    attr("toolbarid", "symbol", 0, nullptr, M(set_toolbarid), offsetof(View, toolbarid));
    attr("bookmarksbarvisible", "char", 0, nullptr, M(set_bookmarksbar), offsetof(View, bookmarksbarvisible));
    attr("statusbarvisible", "char", 0, nullptr, M(set_statusbar), offsetof(View, statusbarvisible));
    attr("toolbarvisible", "char", 0, nullptr, M(set_toolbar), offsetof(View, toolbarvisible));
    attr("keydelegate", "object", 0, nullptr, nullptr, offsetof(View, keydelegate));
    attr("explorertarget", "object", 0, nullptr, M(set_explorertarget), offsetof(View, explorertarget));

    // Private methods, called by objects of this program with C arguments.
    const char P = atomtype_private;
    attr("findmaster", "object", 0, nullptr, nullptr, offsetof(View, findmaster));
    attr("drawercontroller", "object", 0, nullptr, nullptr, offsetof(View, drawercontroller));
    class_addmethod(c, M(m_patchercomponent), "patchercomponent", P, 0);
    class_addmethod(c, M(m_patchercontentcomponent), "patchercontentcomponent", P, 0);
    class_addmethod(c, M(m_boxcomponent), "boxcomponent", P, 0);
    class_addmethod(c, M(m_getcontainedcomponent), "getcontainedcomponent", P, 0);
    class_addmethod(c, M(m_setcontainedcomponent), "setcontainedcomponent", P, 0);
    class_addmethod(c, M(m_getdevicescalefactor), "getdevicescalefactor", P, 0);
    class_addmethod(c, M(m_select), "select", P, 0);
    class_addmethod(c, M(m_screentocanvas), "screentocanvas", P, 0);
    class_addmethod(c, M(m_canvastoscreen), "canvastoscreen", P, 0);
    class_addmethod(c, M(m_getvisiblecanvasrect), "getvisiblecanvasrect", P, 0);
    class_addmethod(c, M(m_resizenotify), "resizenotify", P, 0);
    class_addmethod(c, M(m_visiblecanvasrectnotify), "visiblecanvasrectnotify", P, 0);
    class_addmethod(c, M(m_getboxlayer), "getboxlayer", P, 0);
    class_addmethod(c, M(m_invalidateboxlayer), "invalidateboxlayer", P, 0);
    class_addmethod(c, M(m_removeboxlayer), "removeboxlayer", P, 0);
    class_addmethod(c, M(m_invalidateallboxlayers), "invalidateallboxlayers", P, 0);
    class_addmethod(c, M(m_getjgraphics), "getjgraphics", P, 0);
    class_addmethod(c, M(m_refcountoverride), "refcountoverride", P, 0);
    class_addmethod(c, M(m_subpatcher), "subpatcher", P, 0);
    class_addmethod(c, M(m_begineditbox), "begineditbox", P, 0);
    class_addmethod(c, M(m_endeditbox), "endeditbox", P, 0);
    class_addmethod(c, M(m_seteditboxcaretposition), "seteditboxcaretposition", P, 0);
    class_addmethod(c, M(m_seteditboxhighlightedregion), "seteditboxhighlightedregion", P, 0);
    class_addmethod(c, M(m_insertboxtext), "insertboxtext", P, 0);
    // Atom-list forms of the editing methods, under the same names as the direct ones.
    class_addtypedwrapper(c, M(typed_begineditbox), "begineditbox", atomtype_gimme, 0);
    // The "gimmeback" form writes its answer into the return atom.
    class_addtypedwrapper(c, M(typed_endeditbox), "endeditbox", atomtype_gimmeback, 0);
    class_addtypedwrapper(c, M(typed_seteditboxcaretposition), "seteditboxcaretposition", atomtype_gimme, 0);
    class_addtypedwrapper(c, M(typed_seteditboxhighlightedregion), "seteditboxhighlightedregion", atomtype_gimme, 0);
    class_addmethod(c, M(patcherview_boxnotify), "boxnotify", atomtype_gimme, 0);
    class_addmethod(c, M(patcherview_patchernotify), "patchernotify", atomtype_gimme, 0);
    class_addmethod(c, M(patcherview_linenotify), "linenotify", atomtype_gimme, 0);
    class_addmethod(c, M(patcherview_notify), "notify", P, 0);
    struct Named {
        const char *name;
        method fn;
    };
    // "makefrontmost" is an alias of "vis"; every entry is registered as private.
    const Named window_methods[] = {{"vis", M(m_vis)},
                                    {"makefrontmost", M(m_vis)},
                                    {"makevisible", M(m_makevisible)},
                                    {"invis", M(m_invis)},
                                    {"activate", M(m_activate)},
                                    {"close", M(m_close)},
                                    {"hidewindow", M(m_hidewindow)},
                                    {"wclose", M(m_wclose)},
                                    {"okclose", M(m_okclose)},
                                    {"forbidclose", M(m_forbidclose)},
                                    {"window", M(m_window)},
                                    {"fullscreen", M(m_fullscreen)},
                                    {"seteventcontextparam", M(m_seteventcontextparam)},
                                    {"addmouselistener", M(m_addmouselistener)},
                                    {"removemouselistener", M(m_removemouselistener)},
                                    {"topmost", M(m_topmost)},
                                    {"savewindow", M(m_savewindow)},
                                    {"moveifoffdisplay", M(m_moveifoffdisplay)},
                                    {"getwind", M(m_getwind)},
                                    {"getsyswind", M(m_getsyswind)},
                                    {"getholder", M(m_getholder)},
                                    {"getassoc", M(m_getassoc)},
                                    {"rootpatcherview", M(m_rootpatcherview)},
                                    {"getcomponent", M(m_getcomponent)},
                                    {"getframecomponent", M(m_getframecomponent)},
                                    {"noxwindow", M(m_noxwindow)},
                                    {"opendrawerwithpatcherview", M(m_opendrawerwithpatcherview)},
                                    {"deactivatedrawerview", M(m_deactivatedrawerview)},
                                    {"recreate_vis", M(m_recreate_vis)},
                                    {"recreate_invis", M(m_recreate_invis)}};
    for (const Named &m : window_methods)
        class_addmethod(c, m.fn, m.name, P, 0);
    // Text changes and the return key only schedule the update; stepping and selecting do nothing.
    const Named find_methods[] = {{"setfindtext", M(patcherview_setfindtext)},
                                  {"getfindtext", M(patcherview_getfindtext)},
                                  {"setfindflags", M(patcherview_setfindflags)},
                                  {"getfindflags", M(patcherview_getfindflags)},
                                  {"setfindresult1text", M(patcherview_setfindresult1text)},
                                  {"setfindresult2text", M(patcherview_setfindresult2text)},
                                  {"setfindenablement", M(patcherview_setfindenablement)},
                                  {"find_enableselectall", M(patcherview_find_enableselectall)},
                                  {"finddoneclicked", M(patcherview_finddoneclicked)},
                                  {"updatefind", M(patcherview_updatefind)},
                                  {"findtextchanged", M(patcherview_updatefind)},
                                  {"findreturnkeypressed", M(patcherview_updatefind)},
                                  {"executefind", M(patcherview_executefind)},
                                  {"findnextclicked", M(patcherview_findnothing)},
                                  {"findprevclicked", M(patcherview_findnothing)},
                                  {"findselectallclicked", M(patcherview_findnothing)},
                                  {"findresults1clicked", M(patcherview_findnothing)},
                                  {"findresults2clicked", M(patcherview_findnothing)},
                                  {"scrollto", M(patcherview_scrollto)}};
    for (const Named &m : find_methods)
        class_addmethod(c, m.fn, m.name, P, 0);
    // Commands and services add their methods before the class is registered.
    patcherview_commands_initclass(c);
    patcherview_services_initclass(c);
    class_register(_sym_nobox, c);
    s_class = c;
    // The preference is defined only when the preferences class exists, and is hidden.
    if (preferences_class())
        preferences_define("objectpalette_rect", "atom", "Object Palette Size", "rect", "Clue", 0, M(palette_get),
                           M(palette_set), PREFERENCES_FLAG_INVISIBLE);
    // The quit task frees the magnifier and stops the toolkit.
    quittask_install(M(quittask), nullptr);
}

long patcherview_instancecount(void) { return s_instances; }

// The flag field read directly; 0 for a null view.
long patcherview_isvisible(t_object *view) { return view ? reinterpret_cast<View *>(view)->visible : 0; }

t_jgraphics *patcherview_get_jgraphics(t_object *view) { return view ? reinterpret_cast<View *>(view)->jgraphics : nullptr; }

// -1 for a null view, 0 once the pointer is stored.
long patcherview_set_jgraphics(t_object *view, t_jgraphics *g)
{
    if (!view)
        return -1;
    reinterpret_cast<View *>(view)->jgraphics = g;
    return 0;
}
