// The embedded patcher box in its parent views: making and dropping a component per parent view,
// keeping components in step (patcher, zoom, scroll bars), rebuilding, the hit test, dragging the
// inner patcher to scroll it, and the holder class the inner views make. Module mode is in
// jbpatcher_module.cpp.
#include "jpatcherlib/model/jbpatcher_views.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/model/jbpatcher_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "system/event_state.h"

using nox_bpatcher::Components;

namespace {

// Interns a C string as a symbol through gensym; every message and attribute name in this file is
// looked up this way.
t_symbol *S(const char *s) { return gensym(s); }

// Which box and parent view each component belongs to. The component interface knows neither,
// and a parent view need not answer "getcontainedcomponent" (tests use views that only record).
struct Owner {
    // The box that made the component; jbpatcher_views_forget matches entries on this field.
    t_jbpatcher *box;
    // The parent view the component was made for; component_for matches on this field to find a
    // box's component in a given view.
    t_object *view;
};
// A function-local static map, built on first use and shared by every box, keyed by component
// pointer. Entries are added in jbpatcher_newpatcherview and removed in jbpatcher_freepatcherview
// and jbpatcher_views_forget.
std::unordered_map<JBPatcherComponent *, Owner> &owners()
{
    static std::unordered_map<JBPatcherComponent *, Owner> m;
    return m;
}

// Hooks installed from outside through the setters below. While they stay null, cursor changes and
// holder hosting are skipped.
t_jbpatcher_cursorfn s_cursorfn = nullptr;
t_jbpatcher_hostfn s_hostfn = nullptr;
t_noxclass *s_holder_class = nullptr;

// Bit flags that current_modifiers combines. The mouse handlers test the caller's modifiers
// against the same bits.
constexpr long kModCommand = 1;
constexpr long kModShift = 2;

// j_views holds the box's Components list as an opaque pointer. A null box yields null.
Components *components_of(t_jbpatcher *x) { return x ? static_cast<Components *>(x->j_views) : nullptr; }

// Searches the box's list linearly and looks each component up in owners(). It skips components
// that have no entry and returns the first match. jbpatcher_newpatcherview refuses a second
// component for a view that already has one.
JBPatcherComponent *component_for(t_jbpatcher *x, t_object *view)
{
    Components *v = components_of(x);
    if (!v || !view)
        return nullptr;
    for (JBPatcherComponent *c : *v) {
        auto it = owners().find(c);
        if (it != owners().end() && it->second.view == view)
            return c;
    }
    return nullptr;
}

void set_cursor(t_object *view, long kind)
{
    if (s_cursorfn)
        s_cursorfn(view, kind);
}

// Example: with Command and Shift both down this gives 1 | 2 = 3; with neither down it gives 0.
long current_modifiers()
{
    return (CmdKeyDown() ? kModCommand : 0) | (ShiftKeyDown() ? kModShift : 0);
}

// A null view counts as unlocked.
bool view_locked(t_object *view)
{
    return view && object_attr_getlong(view, S("locked")) != 0;
}

// Attaches a component to a patcher (or none), moving the box's listening from the old inner view
// to the new one so that the inner view's "dirty" notices reach the box.
void update_component_patcher(t_jbpatcher *x, JBPatcherComponent *c, t_object *patcher)
{
    // The old inner view must be read before attachToPatcher replaces it, otherwise the box would
    // go on listening to a view it no longer shows.
    if (t_object *old = c->innerView())
        object_detach_byptr(x, old);
    c->attachToPatcher(patcher);
    if (t_object *inner = c->innerView())
        object_attach_byptr(x, inner);
}

} // namespace

void jbpatcher_setcursorfn(t_jbpatcher_cursorfn fn) { s_cursorfn = fn; }
void jbpatcher_setholderhostfn(t_jbpatcher_hostfn fn) { s_hostfn = fn; }

// ---- parent views --------------------------------------------------------------------------------

void jbpatcher_newpatcherview(t_jbpatcher *x, t_object *parentview)
{
    // Returns early when there is no factory, no component list, or already a component for this
    // view, so repeated calls for the same view make only one component.
    t_jbpatcher_componentfactory make = jbpatcher_getcomponentfactory();
    Components *v = components_of(x);
    if (!x || !parentview || !make || !v || component_for(x, parentview))
        return;
    JBPatcherComponent *c = make(x, parentview);
    if (!c)
        return;
    // Hands the toolkit component to the parent view before the component is recorded in the list
    // and the owners map.
    object_method(parentview, _sym_setcontainedcomponent, x, c->toolkitComponent());
    v->push_back(c);
    owners()[c] = {x, parentview};
    // The component is attached only when the box already has a patcher. Otherwise
    // jbpatcher_views_patcherchanged attaches it later.
    if (t_object *p = jbpatcher_getpatcher(x))
        update_component_patcher(x, c, p);
    // Applies the box's current scroll offset before the first resized call.
    c->updateOffset(x->j_offset[0], x->j_offset[1]);
    // The box also listens to the parent view itself, not only to the inner view.
    object_attach_byptr(x, parentview);
    c->resized();
}

void jbpatcher_freepatcherview(t_jbpatcher *x, t_object *parentview)
{
    Components *v = components_of(x);
    if (!x || !parentview || !v)
        return;
    // Detaching from the parent view happens even when no component is found for it.
    object_detach_byptr(x, parentview);
    JBPatcherComponent *c = component_for(x, parentview);
    if (!c)
        return;
    // Stops listening to the inner view, then drops the component from the list and the map.
    // Nothing in this function destroys the component.
    if (t_object *inner = c->innerView())
        object_detach_byptr(x, inner);
    v->erase(std::remove(v->begin(), v->end(), c), v->end());
    owners().erase(c);
}

// Called by the box when it adopts or drops a patcher, and when it is freed (views gone).
void jbpatcher_views_patcherchanged(t_jbpatcher *x)
{
    Components *v = components_of(x);
    if (!v)
        return;
    // Loops over a copy, so the loop stays valid even if a call changes the box's list. The
    // current patcher, possibly null, is fetched for each component.
    const Components copy = *v;
    for (JBPatcherComponent *c : copy)
        update_component_patcher(x, c, jbpatcher_getpatcher(x));
}

void jbpatcher_views_forget(t_jbpatcher *x)
{
    // Erases while iterating by using the iterator that erase returns. Each of this box's entries
    // also stops the box listening to that parent view. The box's Components list itself is left
    // untouched.
    for (auto it = owners().begin(); it != owners().end();) {
        if (it->second.box == x) {
            object_detach_byptr(x, it->second.view);
            it = owners().erase(it);
        } else {
            ++it;
        }
    }
}

// The reverse lookup from component to parent view; an unknown component gives null.
t_object *jbpatcher_views_parentview(JBPatcherComponent *c)
{
    auto it = owners().find(c);
    return it == owners().end() ? nullptr : it->second.view;
}

JBPatcherComponent *jbpatcher_views_component(t_jbpatcher *x, t_object *parentview) { return component_for(x, parentview); }

void jbpatcher_recreate(t_jbpatcher *x, t_object *parentview, long vis)
{
    // Nothing happens without both a patcher and a component for this parent view.
    t_object *p = jbpatcher_getpatcher(x);
    JBPatcherComponent *c = component_for(x, parentview);
    if (!p || !c)
        return;
    t_object *inner = c->innerView();
    t_symbol *msg = vis ? S("recreate_vis") : S("recreate_invis");
    // Walks the inner patcher's box list from the first box through each next one. Every box gets
    // the component's inner view with the recreate message.
    for (t_jbox *b = jpatcher_getfirstobject(reinterpret_cast<t_jpatcher *>(p)); b; b = jbox_get_nextobject(b))
        object_method(b, msg, inner);
}

void jbpatcher_notifyzoom(t_jbpatcher *x, t_object *parentview)
{
    // Only the component in this parent view is zoomed, to that view's zoomfactor attribute.
    if (JBPatcherComponent *c = component_for(x, parentview))
        c->zoomTo(object_attr_getfloat(parentview, S("zoomfactor")));
}

void jbpatcher_updatescrollbars(t_jbpatcher *x)
{
    Components *v = components_of(x);
    if (!v)
        return;
    // Pushes the box's two scroll flags to every component's inner view and skips components that
    // have none.
    for (JBPatcherComponent *c : *v) {
        if (t_object *inner = c->innerView()) {
            object_attr_setlong(inner, S("enablehscroll"), x->j_enablehscroll);
            object_attr_setlong(inner, S("enablevscroll"), x->j_enablevscroll);
        }
    }
}

// ---- hit test and drag-scrolling --------------------------------------------------------------------

long jbpatcher_hittest(t_jbpatcher *x, t_object *parentview, double px, double py)
{
    // Returns 1 when the box takes the click and 0 to let it through. It tests in order: no
    // patcher with clickthrough gives 0; lockeddragscroll with Command or Shift gives 1, so a
    // drag-scroll can start; clickthrough off gives 1; no component gives 1; otherwise the inner
    // patcher decides.
    if (!x)
        return 0;
    t_object *p = jbpatcher_getpatcher(x);
    if (!p && x->j_clickthrough)
        return 0;
    if (x->j_lockeddragscroll && (current_modifiers() & (kModCommand | kModShift)))
        return 1;
    if (!x->j_clickthrough)
        return 1;
    JBPatcherComponent *c = component_for(x, parentview);
    if (!c)
        return 1;
    long code = 0;
    t_jbox *hit = nullptr;
    long part = 0;
    // The point is shifted into inner coordinates by the scroll offset. Example: offset (10, -20)
    // and point (50, 50) are tested at (40, 70).
    jpatcher_hittest(reinterpret_cast<t_jpatcher *>(p), c->innerView(), &code, &hit, &part, px - x->j_offset[0],
                     py - x->j_offset[1]);
    // Takes the click if the inner patcher hit a box or reported a nonzero code.
    return hit || code ? 1 : 0;
}

void jbpatcher_mousedown(t_jbpatcher *x, t_object *parentview, double px, double py, long modifiers)
{
    if (!x)
        return;
    // Module mode gets the event first, and the drag-scroll check below still runs afterwards.
    if (x->j_modulemode)
        jbpatcher_module_mousedown(x, parentview, px, py, modifiers);
    const long both = kModCommand | kModShift;
    // A drag-scroll needs both Command and Shift. In a locked parent view it also needs
    // lockeddragscroll. It records the start point and marks the drag.
    if ((modifiers & both) == both && (!view_locked(parentview) || x->j_lockeddragscroll)) {
        x->j_dragpoint[0] = px;
        x->j_dragpoint[1] = py;
        x->j_dragging = 1;
        set_cursor(parentview, 7);
    }
}

void jbpatcher_mousedrag(t_jbpatcher *x, t_object *parentview, double px, double py, long modifiers)
{
    if (!x)
        return;
    if (x->j_modulemode)
        jbpatcher_module_mousedrag(x, parentview, px, py, modifiers);
    if (!x->j_dragging)
        return;
    // Adds the mouse delta since the last event to the offset. Example: offset (0, 0), drag point
    // (100, 100) and mouse (110, 95) give offset (10, -5). The drag point then moves to (110, 95),
    // so the next event adds only its own delta.
    const double nx = x->j_offset[0] + (px - x->j_dragpoint[0]);
    const double ny = x->j_offset[1] + (py - x->j_dragpoint[1]);
    jbpatcher_setoffset(x, nx, ny);
    char text[128];
    // Shows the new offset, truncated to whole numbers, as translated text in the clue window.
    sprintf_tr(text, sizeof text, "X Offset %ld, Y Offset %ld", static_cast<long>(nx), static_cast<long>(ny));
    jclue_writetext(1, str_tr("Move bpatcher Contents"), text);
    x->j_dragpoint[0] = px;
    x->j_dragpoint[1] = py;
}

void jbpatcher_mouseup(t_jbpatcher *x, t_object *parentview, double px, double py, long modifiers)
{
    if (!x)
        return;
    if (x->j_modulemode)
        jbpatcher_module_mouseup(x, parentview, px, py, modifiers);
    // Any mouseup ends a drag and resets the cursor, wherever the mouse is.
    if (x->j_dragging) {
        set_cursor(parentview, 1);
        x->j_dragging = 0;
    }
}

// ---- the holder ---------------------------------------------------------------------------------------

namespace {

void *holder_new(t_symbol *, long argc, t_atom *argv)
{
    // Expects two object atoms, view then host, and an optional third object atom for the parent.
    // Any other pattern makes no object, and atoms past the third are not checked.
    if (argc < 2 || !argv || atom_gettype(argv) != atomtype_obj || atom_gettype(argv + 1) != atomtype_obj)
        return nullptr;
    if (argc > 2 && atom_gettype(argv + 2) != atomtype_obj)
        return nullptr;
    auto *h = static_cast<t_bpatcher_holder *>(object_alloc(s_holder_class));
    if (!h)
        return nullptr;
    h->h_view = static_cast<t_object *>(atom_getobj(argv));
    h->h_host = atom_getobj(argv + 1);
    h->h_parent = argc > 2 ? static_cast<t_object *>(atom_getobj(argv + 2)) : nullptr;
    return h;
}

// The holder releases nothing on free.
void holder_free(t_bpatcher_holder *) {}

// Asks the view for its component through getcomponent writing into c. The result stays null when
// there is no view or no answer.
void *inner_component(t_bpatcher_holder *h)
{
    void *c = nullptr;
    if (h->h_view)
        object_method(h->h_view, S("getcomponent"), &c);
    return c;
}

void *holder_vis(t_bpatcher_holder *h)
{
    // Calls the host hook twice: first with a null host and 0, then with the holder's host and 1.
    // Nothing happens without a component or a hook.
    if (void *c = inner_component(h); c && s_hostfn) {
        s_hostfn(nullptr, c, 0);
        s_hostfn(h->h_host, c, 1);
    }
    return nullptr;
}

void *holder_invis(t_bpatcher_holder *h)
{
    if (void *c = inner_component(h); c && s_hostfn)
        s_hostfn(nullptr, c, 0);
    return nullptr;
}

// The box that holds the inner view's patcher.
t_jbox *holding_box(t_bpatcher_holder *h)
{
    // Reads the view's patcher attribute, checks that it really is a patcher, and returns that
    // patcher's box.
    if (!h->h_view)
        return nullptr;
    auto *p = static_cast<t_object *>(object_attr_getobj(h->h_view, S("patcher")));
    if (!p || !jpatcher_is_patcher(p))
        return nullptr;
    return reinterpret_cast<t_jbox *>(reinterpret_cast<t_jpatcher *>(p)->p_box);
}

void *holder_getrect(t_bpatcher_holder *h, t_rect *r)
{
    t_jbox *b = holding_box(h);
    if (r && b) {
        // Uses the presentation rect when the parent's presentation attribute is nonzero,
        // otherwise the patching rect. r is left unchanged when there is no holding box.
        const bool presentation = h->h_parent && object_attr_getlong(h->h_parent, S("presentation"));
        *r = presentation ? b->b_presentation_rect : b->b_patching_rect;
    }
    // The same value is returned in every case, whether or not r was filled.
    return reinterpret_cast<void *>(-1);
}

void *holder_parentpatcherview(t_bpatcher_holder *h) { return h->h_parent; }
void *holder_getwind(t_bpatcher_holder *h)
{
    // Forwards to the parent view; null when there is none.
    return h->h_parent ? object_method(h->h_parent, S("getwind")) : nullptr;
}
void *holder_focusonvis(t_bpatcher_holder *) { return nullptr; }
void *holder_getassoc(t_bpatcher_holder *h) { return h->h_view; }
void *holder_selectwindow(t_bpatcher_holder *h)
{
    if (h->h_parent)
        object_method(h->h_parent, S("selectwindow"));
    return nullptr;
}

void *holder_window(t_bpatcher_holder *h, t_symbol *, long argc, t_atom *argv)
{
    // Requires a symbol verb and a view. The three known verbs each name the view attribute to
    // read and the label to send; any other verb does nothing.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym || !h->h_view)
        return nullptr;
    t_symbol *verb = atom_getsym(argv);
    t_symbol *attr = nullptr;
    t_symbol *label = nullptr;
    if (verb == S("getsize")) {
        attr = S("rect");
        label = S("size");
    } else if (verb == S("getwindowrect")) {
        attr = label = S("windowrect");
    } else if (verb == S("getvisiblecanvasrect")) {
        attr = label = S("visiblecanvasrect");
    } else {
        return nullptr;
    }
    double r[4] = {0., 0., 0., 0.};
    // Nothing is sent unless all four values are read.
    if (object_attr_getdouble_array(h->h_view, attr, 4, r) < 4)
        return nullptr;
    // The outlet is found through the thing slot of a named symbol, and nothing is sent unless
    // that slot holds an outlet.
    t_object *out = S("g_thispatcher_out")->thing;
    if (!out || !outlet_isoutlet(out))
        return nullptr;
    t_atom a[5];
    atom_setsym(a, label);
    // The values are treated as left, top, width and height, and sent as left, top, right, bottom.
    // Example: (10, 20, 300, 200) becomes "window size 10 20 310 220". The casts truncate toward
    // zero.
    const auto left = static_cast<t_atom_long>(r[0]);
    const auto top = static_cast<t_atom_long>(r[1]);
    atom_setlong(a + 1, left);
    atom_setlong(a + 2, top);
    atom_setlong(a + 3, left + static_cast<t_atom_long>(r[2]));
    atom_setlong(a + 4, top + static_cast<t_atom_long>(r[3]));
    outlet_anything(reinterpret_cast<t_outlet *>(out), S("window"), 5, a);
    return nullptr;
}

// Box methods as the views call them.
void *m_newpatcherview(t_jbpatcher *x, t_object *v) { jbpatcher_newpatcherview(x, v); return nullptr; }
// Thin wrappers that give the jbpatcher_ functions the void-pointer return that registered methods
// use.
void *m_freepatcherview(t_jbpatcher *x, t_object *v) { jbpatcher_freepatcherview(x, v); return nullptr; }
void *m_recreate_vis(t_jbpatcher *x, t_object *v) { jbpatcher_recreate(x, v, 1); return nullptr; }
void *m_recreate_invis(t_jbpatcher *x, t_object *v) { jbpatcher_recreate(x, v, 0); return nullptr; }
void *m_hittest(t_jbpatcher *x, t_object *v, double px, double py)
{
    // The 0 or 1 from jbpatcher_hittest travels back as the pointer value.
    return reinterpret_cast<void *>(jbpatcher_hittest(x, v, px, py));
}
void *m_mousedown(t_jbpatcher *x, t_object *v, t_pt pt, long mods) { jbpatcher_mousedown(x, v, pt.x, pt.y, mods); return nullptr; }
void *m_mousedrag(t_jbpatcher *x, t_object *v, t_pt pt, long mods) { jbpatcher_mousedrag(x, v, pt.x, pt.y, mods); return nullptr; }
void *m_mouseup(t_jbpatcher *x, t_object *v, t_pt pt, long mods) { jbpatcher_mouseup(x, v, pt.x, pt.y, mods); return nullptr; }
// Mouse move and leave go straight to the module code, unlike down, drag and up, which also handle
// drag-scrolling.
void *m_mousemove(t_jbpatcher *x, t_object *v, t_pt pt, long mods) { jbpatcher_module_mousemove(x, v, pt.x, pt.y, mods); return nullptr; }
void *m_mouseleave(t_jbpatcher *x, t_object *v, t_pt pt, long mods) { jbpatcher_module_mouseleave(x, v, pt.x, pt.y, mods); return nullptr; }
void *m_calcpositions(t_jbpatcher *x, t_jbpatcher_modulepositions *pos)
{
    jbpatcher_module_calcpositions(x, pos);
    return nullptr;
}

} // namespace

void jbpatcher_views_initclass(void)
{
    // The holder class is built and registered only once, guarded by s_holder_class. The module
    // helper init below runs on every call.
    if (!s_holder_class) {
        t_noxclass *h = class_new("bpatcher_holder", reinterpret_cast<method>(holder_new),
                                  nox_kernel_internal::as_method(holder_free), sizeof(t_bpatcher_holder), nullptr,
                                  atomtype_gimme, 0);
        const auto P = atomtype_private;
        class_addmethod(h, reinterpret_cast<method>(holder_vis), "vis", 0);
        class_addmethod(h, reinterpret_cast<method>(holder_invis), "invis", 0);
        class_addmethod(h, reinterpret_cast<method>(holder_getrect), "getrect", P, 0);
        class_addmethod(h, reinterpret_cast<method>(holder_parentpatcherview), "parentpatcherview", P, 0);
        class_addmethod(h, reinterpret_cast<method>(holder_getwind), "getwind", P, 0);
        class_addmethod(h, reinterpret_cast<method>(holder_focusonvis), "focusonvis", P, 0);
        class_addmethod(h, reinterpret_cast<method>(holder_getassoc), "getassoc", P, 0);
        class_addmethod(h, reinterpret_cast<method>(holder_selectwindow), "selectwindow", P, 0);
        // window takes its verb and any further atoms as a gimme list.
        class_addmethod(h, reinterpret_cast<method>(holder_window), "window", atomtype_gimme, 0);
        // The holder is registered in the nobox namespace.
        class_register(_sym_nobox, h);
        s_holder_class = h;
    }
    jbpatcher_module_helper_initclass();
}

void jbpatcher_views_addmethods(t_noxclass *c)
{
    const auto P = atomtype_private;
    // Installs the box-side messages on the given class. The module positions method is registered
    // as module_calcpositions.
    class_addmethod(c, reinterpret_cast<method>(m_newpatcherview), "newpatcherview", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_freepatcherview), "freepatcherview", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_recreate_vis), "recreate_vis", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_recreate_invis), "recreate_invis", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_hittest), "hittest", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_mousedown), "mousedown", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_mousedrag), "mousedrag", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_mouseup), "mouseup", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_mousemove), "mousemove", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_mouseleave), "mouseleave", P, 0);
    class_addmethod(c, reinterpret_cast<method>(m_calcpositions), "module_calcpositions", P, 0);
}
