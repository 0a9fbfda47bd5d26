// The window of a device in the Stage host, class "stagewind" (see stagewind.h).
#include "jpatcherlib/ui/stagewind.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/ui/StageDeviceComponent.h"
#include "system/childwindow.h"

namespace {

// Casts any handler to the kernel's method type, for the class registration in
// stagewind_initclass.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

using Wind = t_stagewind;

// Set once by stagewind_initclass, which returns early when it is already set, so the class is
// made and registered only once.
t_noxclass *s_class = nullptr;

// The live objects in creation order (made on first use, kept for the process).
std::vector<Wind *> &live()
{
    // The vector is allocated and never deleted, so it is not destroyed with other statics and is
    // there for every later free.
    static auto *list = new std::vector<Wind *>();
    return *list;
}

void *num(long v) { return reinterpret_cast<void *>(static_cast<intptr_t>(v)); }

StageDeviceComponent *component_of(Wind *x) { return x ? static_cast<StageDeviceComponent *>(x->component) : nullptr; }

// ---- "devicerects" --------------------------------------------------------------------------------

// Places and sizes are held to what an X window can take (16-bit coordinates): values from the
// host are outside input, and sums of them must stay within an int.
constexpr t_atom_long kMaxCoord = 32767;

// Exactly eight values or nothing changes; widths and heights below 0 are taken as 0.
t_noxerr set_devicerects(Wind *x, void *attr, long ac, t_atom *av)
{
    // Each value is read as a float; a non-finite one becomes 0. It is clamped to ±1e9 before
    // llround so the rounding fits a long, then held to 16 bits: positions to -32768..32767, and
    // indices 2, 3, 6 and 7 (sizes) to 0..32767. For example, 40000.4 becomes 32767, and a width
    // of -5 becomes 0.
    if (ac != STAGEWIND_DEVICERECTS || !av)
        return NOX_ERR_GENERIC;
    t_atom v[STAGEWIND_DEVICERECTS];
    for (long i = 0; i < STAGEWIND_DEVICERECTS; i++) {
        const bool size = i == 2 || i == 3 || i == 6 || i == 7;
        double d = atom_getfloat(av + i);
        if (!std::isfinite(d))
            d = 0.;
        const auto r = static_cast<t_atom_long>(std::llround(std::clamp(d, -1e9, 1e9)));
        atom_setlong(v + i, std::clamp<t_atom_long>(r, size ? 0 : -kMaxCoord - 1, kMaxCoord));
    }
    // Writes the count and the values at the offsets the attribute was made with in
    // stagewind_initclass.
    return attr_offset_array_set(x, attr, STAGEWIND_DEVICERECTS, v);
}

// The device component shows the visible part of the device at its place; the view's
// component lies in it so that its visible part is what shows.
void apply_devicerects(Wind *x)
{
    // Indices 0–1 plus 4–5 give the device component's place and 6–7 its size; the view sits at
    // minus 4–5 inside it with size 2–3. For example, {100,50,800,600,20,10,300,200} puts the
    // device at (120,60) sized 300×200, and the 800×600 view at (-20,-10), so its part from
    // (20,10) shows.
    StageDeviceComponent *c = component_of(x);
    if (!c || !x->assoc)
        return;
    // Until a full set of values has been stored the count is 0, so nothing is applied.
    if (x->devicerectcount != STAGEWIND_DEVICERECTS)
        return;
    int r[STAGEWIND_DEVICERECTS] = {};
    for (long i = 0; i < STAGEWIND_DEVICERECTS; i++)
        r[i] = static_cast<int>(x->devicerects[i]);
    c->setBounds(r[0] + r[4], r[1] + r[5], r[6], r[7]);
    if (juce::Component *vc = c->getViewComponent())
        vc->setBounds(-r[4], -r[5], r[2], r[3]);
}

// ---- showing and hiding ----------------------------------------------------------------------------

juce::Component *view_component(Wind *x)
{
    // The associated object writes its component into vc through "getcomponent"; vc stays null
    // without one.
    juce::Component *vc = nullptr;
    if (x->assoc)
        object_method(x->assoc, S("getcomponent"), &vc);
    return vc;
}

// Hiding: the device leaves its host window and gives back the view's component.
void stagewind_hide(Wind *x)
{
    StageDeviceComponent *c = component_of(x);
    if (!c)
        return;
    c->setVisible(false); // the holder deletes itself and its child window goes
    // After hiding, the component leaves the desktop if it was on it. The view component is
    // dropped both as a child and as the recorded view, so the next "vis" starts from nothing.
    if (c->isOnDesktop())
        c->removeFromDesktop();
    if (juce::Component *vc = c->getViewComponent())
        c->removeChildComponent(vc);
    c->setViewComponent(nullptr);
}

// Showing: the view's component goes into the device component, which is attached to the host
// window when there is one.
void *stagewind_vis(Wind *x)
{
    StageDeviceComponent *c = component_of(x);
    if (!c)
        return nullptr;
    juce::Component *vc = view_component(x);
    // A device already showing a view is hidden first, and the view component is fetched again
    // afterwards.
    if (c->getViewComponent() && c->isVisible()) {
        stagewind_hide(x);
        vc = view_component(x);
    }
    if (vc) {
        // The stored width and height (indices 2 and 3) size the view before apply_devicerects.
        // They are what remains when apply_devicerects skips an incomplete set.
        vc->setBounds(0, 0, static_cast<int>(x->devicerects[2]), static_cast<int>(x->devicerects[3]));
        c->addChildComponent(vc);
        c->setViewComponent(vc);
        apply_devicerects(x);
        vc->setVisible(true);
    }
    // Without a host window there is nothing to attach to: the device stays unattached.
    if (x->windowhandle) {
        c->setVisible(true);
        // Each showing makes a new holder. It is placed against the host window, made its child
        // window, then placed again once attached.
        auto *holder = new StageDeviceCompHolder(c);
        c->setHolder(holder);
        holder->positionAgainst(x->windowhandle);
        AddAsChildWindow(holder, x->windowhandle);
        holder->reposition();
    }
    // After every showing the associated object is given this window as its event context.
    object_method(x->assoc, S("seteventcontextparam"), x);
    return nullptr;
}

void *stagewind_invis(Wind *x)
{
    stagewind_hide(x);
    return nullptr;
}

void *stagewind_close(Wind *x)
{
    if (x->assoc)
        object_method(x->assoc, S("close"));
    return nullptr;
}

// ---- rectangles and coordinates --------------------------------------------------------------------

void *stagewind_getrect(Wind *x, t_rect *r)
{
    // Answers num(-1) when the rectangle is filled, and num(0) without a component or rectangle.
    StageDeviceComponent *c = component_of(x);
    if (!c || !r)
        return num(0);
    const juce::Rectangle<int> b = c->getBounds();
    *r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
          static_cast<double>(b.getHeight())};
    return num(-1);
}

int round_coord(double v)
{
    // A non-finite value becomes 0. Others are rounded in the current rounding mode and clamped to
    // ±1e7 so the int cast stays in range; for example, 12.5 gives 12 under round-to-nearest-even.
    return std::isfinite(v) ? static_cast<int>(std::clamp<double>(std::nearbyint(v), -1e7, 1e7)) : 0;
}

void *stagewind_setrect(Wind *x, t_rect *r)
{
    StageDeviceComponent *c = component_of(x);
    if (!c || !r)
        return num(0);
    // Negative width or height becomes 0.
    c->setBounds(round_coord(r->x), round_coord(r->y), std::max(0, round_coord(r->width)),
                 std::max(0, round_coord(r->height)));
    return num(-1);
}

void *stagewind_getassoc(Wind *x) { return x->assoc; }
void *stagewind_getwind(Wind *x) { return x; }

void *stagewind_getsyswind(Wind *x)
{
    StageDeviceComponent *c = component_of(x);
    juce::ComponentPeer *peer = c ? c->getPeer() : nullptr;
    // Null while the component has no peer, as when it is not on the desktop.
    return peer ? peer->getNativeHandle() : nullptr;
}

void *stagewind_getcomponentpeer(Wind *x, juce::ComponentPeer **out)
{
    if (out) {
        StageDeviceComponent *c = component_of(x);
        *out = c ? c->getPeer() : nullptr;
    }
    return nullptr;
}

void *stagewind_repaint(Wind *x)
{
    if (StageDeviceComponent *c = component_of(x))
        c->repaint();
    return nullptr;
}

void *stagewind_screentocanvas(Wind *x, long sx, long sy, double *cx, double *cy)
{
    StageDeviceComponent *c = component_of(x);
    if (!c)
        return nullptr;
    // Canvas coordinates come out as whole numbers, since the conversion works on integer points.
    const juce::Point<int> p = stagedevice_screentolocal(c, juce::Point<int>(static_cast<int>(sx), static_cast<int>(sy)));
    if (cx)
        *cx = p.x;
    if (cy)
        *cy = p.y;
    return nullptr;
}

void *stagewind_canvastoscreen(Wind *x, double cx, double cy, long *sx, long *sy)
{
    StageDeviceComponent *c = component_of(x);
    if (!c)
        return nullptr;
    // The canvas point is rounded with round_coord before mapping.
    const juce::Point<int> p = stagedevice_localtoscreen(c, juce::Point<int>(round_coord(cx), round_coord(cy)));
    if (sx)
        *sx = p.x;
    if (sy)
        *sy = p.y;
    return nullptr;
}

void *stagewind_scrollto(Wind *x, void *a, void *b)
{
    if (x->assoc)
        object_method(x->assoc, S("scrollto"), a, b);
    return nullptr;
}

void *stagewind_iterate(Wind *, t_stagewind_iteratefn fn, void *data)
{
    if (!fn)
        return num(0);
    // A copy: a callback may make or free devices.
    const std::vector<Wind *> all = live();
    for (Wind *w : all) {
        // Each window is checked against the live list again before use, so one freed by an
        // earlier callback is skipped, as is one without an associated object. The first nonzero
        // callback answer stops the walk and is answered; otherwise 0.
        if (!w->assoc || std::find(live().begin(), live().end(), w) == live().end())
            continue;
        if (const long r = fn(w->assoc, data))
            return num(r);
    }
    return num(0);
}

void *stagewind_unselectdevice(Wind *x)
{
    StageDeviceComponent *c = component_of(x);
    // Focus moves to the parent key window only when the device component or one of its children
    // holds keyboard focus.
    if (c && c->hasKeyboardFocus(true))
        MakeParentKeyWindow(c);
    return nullptr;
}

// Only this object's own change of "devicerects" is acted upon.
void *stagewind_notify(Wind *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (sender == x && msg == _sym_attr_modified && data && static_cast<t_attr *>(data)->name == S("devicerects"))
        apply_devicerects(x);
    return nullptr;
}

// ---- creation and freeing --------------------------------------------------------------------------

void *stagewind_new(t_symbol *, long argc, t_atom *argv)
{
    // The first argument must be a non-null object, taken as the associated object; otherwise no
    // window is made.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !atom_getobj(argv))
        return nullptr;
    auto *x = static_cast<Wind *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // Attaching to itself as well as to the associated object is what brings its own "devicerects"
    // changes to stagewind_notify.
    object_register(_sym_nobox, symbol_unique(), x);
    x->assoc = static_cast<t_object *>(atom_getobj(argv));
    x->component = nullptr;
    x->devicerectcount = 0;
    std::fill(std::begin(x->devicerects), std::end(x->devicerects), 0);
    x->windowhandle = nullptr;
    object_attach_byptr(x, x->assoc);
    object_attach_byptr(x, x);
    auto *c = new StageDeviceComponent(x, x->assoc);
    double r[4] = {0., 0., 0., 0.};
    // The window rectangle is used only when all four values come back. A zero position keeps the
    // component's place and sets only its size: {0,0,400,300} calls setSize(400,300), while
    // {10,0,400,300} calls setBounds.
    if (object_attr_getdouble_array(x->assoc, S("windowrect"), 4, r) == 4) {
        const int rx = round_coord(r[0]), ry = round_coord(r[1]);
        const int rw = std::max(0, round_coord(r[2])), rh = std::max(0, round_coord(r[3]));
        if (rx != 0 || ry != 0)
            c->setBounds(rx, ry, rw, rh);
        else
            c->setSize(rw, rh);
    }
    x->component = c;
    // The window joins the live list only once its component is set, so iterate never sees a
    // half-made window.
    live().push_back(x);
    return x;
}

void stagewind_free(Wind *x)
{
    auto &l = live();
    // The window leaves the live list first, so iterate skips it. The device is hidden before its
    // component is deleted, and the registration goes last.
    l.erase(std::remove(l.begin(), l.end(), x), l.end());
    if (x->assoc)
        object_detach_byptr(x, x->assoc);
    object_detach_byptr(x, x);
    StageDeviceComponent *c = component_of(x);
    if (c)
        stagewind_hide(x);
    x->component = nullptr;
    delete c;
    object_unregister(x);
}

} // namespace

void stagewind_initclass(void)
{
    if (s_class)
        return;
    stagedevice_install_childwindowfns();
    t_noxclass *c = class_new("stagewind", M(stagewind_new), M(stagewind_free), sizeof(Wind), nullptr, atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(Wind, obex));
    // The associated object is registered with both set-opaque flags; the window handle has no
    // flags.
    constexpr long RO = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    class_addattr(c, attr_offset_new("assoc", S("object"), RO, nullptr, nullptr, offsetof(Wind, assoc)));
    // The count field sits at devicerectcount and the values at devicerects; every set goes
    // through set_devicerects.
    class_addattr(c, attr_offset_array_new("devicerects", S("long"), STAGEWIND_DEVICERECTS, 0, nullptr,
                                           M(set_devicerects), offsetof(Wind, devicerectcount),
                                           offsetof(Wind, devicerects)));
    class_addattr(c, attr_offset_new("windowhandle", S("object"), 0, nullptr, nullptr, offsetof(Wind, windowhandle)));
    const char P = atomtype_private;
    struct Named {
        const char *name;
        method fn;
    };
    const Named methods[] = {{"vis", M(stagewind_vis)},
                             {"invis", M(stagewind_invis)},
                             {"getrect", M(stagewind_getrect)},
                             {"setrect", M(stagewind_setrect)},
                             {"getassoc", M(stagewind_getassoc)},
                             {"getwind", M(stagewind_getwind)},
                             {"getsyswind", M(stagewind_getsyswind)},
                             {"getcomponentpeer", M(stagewind_getcomponentpeer)},
                             {"repaint", M(stagewind_repaint)},
                             {"screentocanvas", M(stagewind_screentocanvas)},
                             {"canvastoscreen", M(stagewind_canvastoscreen)},
                             {"scrollto", M(stagewind_scrollto)},
                             {"iterate", M(stagewind_iterate)},
                             {"unselectdevice", M(stagewind_unselectdevice)},
                             {"notify", M(stagewind_notify)}};
    for (const Named &m : methods)
        class_addmethod(c, m.fn, m.name, P, 0);
    // Unlike the table above, "close" is registered without the private type.
    class_addmethod(c, M(stagewind_close), "close", 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

// The number of live windows: each is added in stagewind_new and removed in stagewind_free.
long stagewind_count(void) { return static_cast<long>(live().size()); }
