// The colour popup: colours the selected boxes and patch cords of a patcher view through the colour
// panel, one undoable edit per mouse gesture. It frees itself when the panel leaves it, when an
// object it edits goes away, when the view's selection changes or another window becomes active.
#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/colorpanel_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_class = nullptr;

// Calls f for each edited object (the array's own atoms).
template <typename F> void each_object(t_colorpopup *x, F f)
{
    // With no array, the loop runs zero times. Atoms holding no object are skipped.
    long n = 0;
    t_atom *av = nullptr;
    if (x->objects)
        atomarray_getatoms(x->objects, &n, &av);
    for (long i = 0; i < n; i++)
        if (t_object *o = static_cast<t_object *>(atom_getobj(av + i)))
            f(o);
}

// Each edited object is flagged as being edited for the span of one gesture.
void set_editactive(t_colorpopup *x, long on)
{
    each_object(x, [on](t_object *o) { object_attr_setlong(o, S("editactive"), on); });
}

// Every setattr made through the controller until end_change falls into one transaction named
// "colorchange". Without a controller, nothing groups the edits.
void begin_change(t_colorpopup *x)
{
    set_editactive(x, 1);
    if (x->controller)
        jpatchercontroller_begintransaction_localized(x->controller, S("colorchange"));
}

void end_change(t_colorpopup *x)
{
    set_editactive(x, 0);
    if (x->controller)
        jpatchercontroller_endtransaction(x->controller);
}

// freeing is set first. The proxy's phase 4, sent while the proxy is freed, calls close_popup,
// which must not free the popup a second time.
void popup_free(t_colorpopup *x)
{
    x->freeing = 1;
    if (x->proxy) {
        // The pointer is cleared before the free, and the objects array is freed only later, so a
        // phase 3 during this free can still end the transaction on the objects.
        t_colorproxy *proxy = x->proxy;
        x->proxy = nullptr;
        object_free(proxy); // leaves the panel
    }
    each_object(x, [x](t_object *o) { object_detach_byptr(x, o); });
    if (x->view)
        object_detach_byptr(x, x->view);
    if (x->receiver)
        object_detach_byptr(x, x->receiver);
    if (x->objects)
        object_free(x->objects);
    x->objects = nullptr;
}

// Frees the popup unless it is already going.
void close_popup(t_colorpopup *x)
{
    if (!x->freeing)
        object_free(x);
}

bool is_edited(t_colorpopup *x, void *o)
{
    bool found = false;
    each_object(x, [&](t_object *e) { found = found || e == o; });
    return found;
}

// A "free" from any attached object closes the popup: an edited box or cord, the view, or the
// receiver.
void *popup_notify(t_colorpopup *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (msg == _sym_free) {
        close_popup(x);
        return nullptr;
    }
    if (msg != _sym_attr_modified || !data)
        return nullptr;
    t_symbol *name = static_cast<t_attr *>(data)->name;
    if (sender == x->view) {
        if (name == S("selectedboxes"))
            close_popup(x);
    } else if (sender == x->receiver) {
        // The popup stays open only if the newly active window's "assoc" is the popup's own view.
        // A null window closes it.
        if (name == S("activewindow")) {
            auto *window = static_cast<t_object *>(object_attr_getobj(x->receiver, S("activewindow")));
            t_object *assoc = window ? static_cast<t_object *>(object_attr_getobj(window, S("assoc"))) : nullptr;
            if (assoc != x->view)
                close_popup(x);
        }
    } else if (name == x->attrname && !x->changing && is_edited(x, sender)) {
        // A colour set from elsewhere (the inspector) moves the panel's colour.
        t_jrgba c = {0, 0, 0, 1};
        object_attr_getcolor(sender, x->attrname, &c);
        if (x->proxy)
            colorpanel_client_setcolor(&x->proxy->ob, &c);
    }
    return nullptr;
}

} // namespace

void colorpopup_initclass_internal()
{
    if (s_class)
        return;
    t_noxclass *c = class_new("colorpopup", M(colorpopup_new), M(popup_free), sizeof(t_colorpopup), nullptr,
                              atomtype_private, 0);
    class_addmethod(c, M(popup_notify), "notify", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_colorpopup *colorpopup_new(t_object *view, long count, t_atom *objects)
{
    if (!s_class)
        return nullptr;
    auto *x = static_cast<t_colorpopup *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // The first object decides both the edited attribute and the starting colour for every object.
    t_object *first = count > 0 && objects ? static_cast<t_object *>(atom_getobj(objects)) : nullptr;
    x->attrname = S("color");
    if (first && object_attr_get(first, S("colorattrname"))) {
        t_symbol *name = object_attr_getsym(first, S("colorattrname"));
        // An empty or "nothing" answer keeps "color". For example, a first object whose
        // "colorattrname" is "bgcolor" makes every object's "bgcolor" be edited.
        if (name && name != _sym_nothing)
            x->attrname = name;
    }
    t_jrgba start = {0, 0, 0, 1};
    if (first)
        object_attr_getcolor(first, x->attrname, &start);
    // A negative count gives an empty array.
    x->objects = atomarray_new(count > 0 ? count : 0, objects);
    t_object *patcher = view ? static_cast<t_object *>(object_attr_getobj(view, S("patcher"))) : nullptr;
    // With no view or no patcher there is no controller, and colour changes go straight to each
    // object's attribute with no undo grouping.
    x->controller = patcher ? reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(patcher)) : nullptr;
    x->proxy = colorproxy_new(colorpopup_colorchanged, x);
    x->freeing = 0;
    x->changing = 0;
    x->view = view;
    // The receiver is watched for "activewindow" changes in popup_notify.
    x->receiver = nox_get();
    object_register(_sym_nobox, symbol_unique(), x);
    each_object(x, [x](t_object *o) {
        // Patch cords are attached in nobox, and every other object in box.
        t_symbol *ns = object_classname(o) == S("jpatchline") ? _sym_nobox : _sym_box;
        object_attach_byptr_register(x, o, ns);
    });
    if (view)
        object_attach_byptr_register(x, view, _sym_nobox);
    if (x->receiver)
        object_attach_byptr_register(x, x->receiver, _sym_nobox);
    // This is done last. The proxy becomes the panel's client (state 1) and the window opens on
    // the start colour.
    colorproxy_enable(x->proxy, &start);
    return x;
}

void colorpopup_colorchanged(void *owner, long phase, t_jrgba *color)
{
    auto *x = static_cast<t_colorpopup *>(owner);
    if (!x)
        return;
    // Phase 4 means the panel left the proxy, so the popup frees itself. During popup_free this is
    // skipped because freeing is set.
    if (phase == 4) {
        close_popup(x);
        return;
    }
    if (phase == 3)
        end_change(x);
    else if (phase == 1)
        begin_change(x);
    // Phases 3 and 4 carry a null colour, so only phases 1 and 2 write.
    if (!color)
        return;
    t_atom c[4];
    jrgba_to_atoms(color, c);
    // This flag is set during the writes, so the attr_modified notifications they cause are not
    // sent back to the panel by popup_notify.
    x->changing = 1;
    each_object(x, [x, &c](t_object *o) {
        t_atom one;
        atom_setobj(&one, o);
        if (x->controller)
            jpatchercontroller_setattr(x->controller, 1, &one, x->attrname, 4, c);
        else
            object_attr_setvalueof(o, x->attrname, 4, c);
    });
    x->changing = 0;
}

// This frees the popup unless it is already being freed.
void colorpopup_endcolorchange(t_colorpopup *x)
{
    if (x)
        close_popup(x);
}

// Any call closes the popup; the selection is not inspected.
void colorpopup_checkselection(t_colorpopup *x)
{
    if (x)
        close_popup(x);
}
