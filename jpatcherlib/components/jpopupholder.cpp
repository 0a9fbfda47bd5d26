// The pop-up holder, class "jpopupholder" in "nobox" (see jpopupholder.h).
#include "jpatcherlib/components/jpopupholder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/JPopupHolderComponent.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Casts any function to the kernel's generic method type by way of a plain function pointer, so
// methods and accessors of any signature can be registered; each one must still match the
// arguments the kernel calls it with.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

using H = t_jpopupholder;

// Set once by jpopupholder_initclass; its being nonnull is what makes a second call do nothing,
// and jpopupholder_new allocates every holder from it.
t_noxclass *s_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// Packs a long into a pointer-sized return value; m_paintsbackground answers 1 this way.
void *arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// Rounds each field on its own, e.g. {10.4, 20.6, 99.7, 50.2} becomes {10, 21, 100, 50}.
juce::Rectangle<int> to_ints(const t_rect &r)
{
    return {juce::roundToInt(r.x), juce::roundToInt(r.y), juce::roundToInt(r.width), juce::roundToInt(r.height)};
}

// ---- methods ----

void *m_vis(H *x)
{
    JPopupHolderComponent *c = x->component;
    // Without a component nothing happens and shown stays 0, so the first-time placement still
    // runs on a later "vis".
    if (!c)
        return nullptr;
    // The toolbar item the pop-up opens under, when the owner view answers one of some size.
    juce::Rectangle<int> anchor;
    bool anchored = false;
    // The owner is asked only when both the owner view and a toolbar command other than
    // _sym_nothing are set.
    if (x->ownerview && x->toolbarcmd && x->toolbarcmd != _sym_nothing) {
        // Zeroed first: an owner that does not fill it leaves width 0, and no anchor is used.
        t_rect r = {0., 0., 0., 0.};
        object_method(x->ownerview, S("gettoolbaritemscreenbounds"), x->toolbarcmd, &r);
        // Refuses empty or negative sizes, a non-finite origin and sizes of 1e7 or more, NaN or
        // infinity included, since each of these comparisons is false for NaN.
        if (r.width > 0. && r.height > 0. && std::isfinite(r.x) && std::isfinite(r.y) && r.width < 1e7 && r.height < 1e7) {
            anchor = to_ints(r);
            // Rounding can still empty it, e.g. a width of 0.3 rounds to 0, and the pop-up is then
            // not anchored.
            anchored = !anchor.isEmpty();
        }
    }
    // Placement under the anchor, following the owner and turning on clipping happen only before
    // the first "vis"; afterwards the pop-up keeps its bounds apart from the on-screen check
    // below.
    if (!x->shown) {
        if (anchored)
            c->setBounds(JPopupHolderComponent::placeUnder(c->getBounds(), anchor));
        // The owner's component is followed only when "followownerview" is on and the owner
        // answers "getcomponent" with one.
        if (x->ownerview && x->followownerview) {
            juce::Component *owner = nullptr;
            object_method(x->ownerview, S("getcomponent"), &owner);
            if (owner)
                c->followComponent(owner);
        }
        // Clipping is only ever turned on here, never off; setting "cliptopath" back to 0 later
        // leaves it on.
        if (x->cliptopath && !c->getClipToPath()) {
            c->setClipToPath(true);
            c->setPatcherComponent(c->getPatcherComponent());
        }
    }
    // Runs on every "vis": the usable area is taken at the centre of the bounds as placed so far,
    // and the pop-up is moved into it, still using the anchor when there is one.
    const juce::Rectangle<int> area = JPopupHolderComponent::usableAreaAt(c->getBounds().getCentre());
    c->setBounds(JPopupHolderComponent::keepOnScreen(area, c->getBounds(), anchored ? &anchor : nullptr));
    // Marked shown even when it was already shown; only the first call does the placement above.
    c->vis(x->autodismiss != 0);
    x->shown = 1;
    return nullptr;
}

// The default rectangle is the content's, as the view's own: a pop-up opened again from it
// lands where it was, without growing by its border.
void *m_invis(H *x)
{
    JPopupHolderComponent *c = x->component;
    if (!c)
        return nullptr;
    // The content rectangle becomes the patcher's default rectangle only when the view answers a
    // patcher.
    if (t_object *patcher = x->view ? patcherview_get_patcher(x->view) : nullptr) {
        const t_rect r = c->getrect();
        jpatcher_set_defrect(patcher, &r);
    }
    c->invis();
    return nullptr;
}

// A null component or null rectangle leaves the caller's rectangle untouched.
void *m_getrect(H *x, t_rect *r)
{
    if (x->component && r)
        *r = x->component->getrect();
    return nullptr;
}

void *m_setrect(H *x, t_rect *r)
{
    if (x->component && r)
        x->component->setrect(*r);
    return nullptr;
}

// Always answers no focus component.
void *m_getdefaultfocuscomponent(H *, juce::Component **out)
{
    if (out)
        *out = nullptr;
    return nullptr;
}

// Null when there is no component or when the component has no peer, i.e. it is not on the
// desktop.
void *m_getcomponentpeer(H *x, juce::ComponentPeer **out)
{
    if (out)
        *out = x->component ? x->component->getPeer() : nullptr;
    return nullptr;
}

// Answers 1 as a pointer-sized value.
void *m_paintsbackground(H *) { return arg(1); }

// Always answers 0.
void *m_helpok(H *, long *out)
{
    if (out)
        *out = 0;
    return nullptr;
}

// Every notification is ignored.
void *m_notify(H *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }

// ---- attributes of the component ----

bool has_value(long ac, t_atom *av) { return ac > 0 && av; }

// A failed allocation, or a null array after it, is reported as out of memory; otherwise the count
// is set to n and the n floats are written.
t_noxerr answer_floats(long *ac, t_atom **av, const float *v, long n)
{
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    *ac = n;
    return atom_setfloat_array(n, *av, n, v);
}

// Answers one long, 1 or 0.
t_noxerr answer_flag(long *ac, t_atom **av, bool on)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, on ? 1 : 0);
    *ac = 1;
    return NOX_ERR_NONE;
}

// The component's flags ("candragbackground", "clickscreenshouldblockmouse"), stored as 0 or 1.
using C = JPopupHolderComponent;
// With no component the flag reads as 0.
template <bool (C::*Get)() const> t_noxerr get_flag(H *x, void *, long *ac, t_atom **av)
{
    return answer_flag(ac, av, x->component && (x->component->*Get)());
}

// With no value the setter fails; with no component the value is accepted and dropped. Any nonzero
// long counts as on, e.g. 2 becomes true.
template <void (C::*Set)(bool)> t_noxerr set_flag(H *x, void *, long ac, t_atom *av)
{
    if (!has_value(ac, av))
        return NOX_ERR_GENERIC;
    if (x->component)
        (x->component->*Set)(atom_getlong(av) != 0);
    return NOX_ERR_NONE;
}

// The border's sizes ("borderthickness", "bordercornersize"): a value that is not finite (or
// beyond a million) is refused, one below 0 counts as 0.
template <float (C::*Get)() const> t_noxerr get_size(H *x, void *, long *ac, t_atom **av)
{
    // With no component the size reads as 0.
    const float v = x->component ? (x->component->*Get)() : 0.f;
    return answer_floats(ac, av, &v, 1);
}

template <void (C::*Set)(float)> t_noxerr set_size(H *x, void *, long ac, t_atom *av)
{
    if (!has_value(ac, av))
        return NOX_ERR_GENERIC;
    // E.g. -3 is stored as 0, while both 2e6 and -2e6 are refused, because the magnitude is tested
    // before the clamp.
    const double v = atom_getfloat(av);
    if (!std::isfinite(v) || std::fabs(v) > 1e6)
        return NOX_ERR_GENERIC;
    if (x->component)
        (x->component->*Set)(static_cast<float>(std::max(0., v)));
    return NOX_ERR_NONE;
}

t_noxerr get_bordercolor(H *x, void *, long *ac, t_atom **av)
{
    // Answers red, green, blue and alpha in 0..1; with no component it answers dark grey.
    const juce::Colour c = x->component ? x->component->getBorderColour() : juce::Colours::darkgrey;
    const float v[4] = {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
    return answer_floats(ac, av, v, 4);
}

// Up to four values: a missing red, green or blue counts as 0, a missing alpha as 1.
t_noxerr set_bordercolor(H *x, void *, long ac, t_atom *av)
{
    float v[4] = {0.f, 0.f, 0.f, 1.f};
    // Atoms past the fourth are ignored, and no atoms at all still succeeds and sets opaque black.
    for (long i = 0; i < 4 && i < ac && av; i++) {
        const double d = atom_getfloat(av + i);
        // Each value is clamped to 0..1 and a non-finite one counts as 0, e.g. (1.5, 0.2) gives
        // red 1, green 0.2, blue 0 and alpha 1.
        v[i] = static_cast<float>(std::isfinite(d) ? juce::jlimit(0., 1., d) : 0.);
    }
    if (x->component)
        x->component->setBorderColour(juce::Colour::fromFloatRGBA(v[0], v[1], v[2], v[3]));
    return NOX_ERR_NONE;
}

// ---- life ----

void *jpopupholder_new(t_symbol *, long argc, t_atom *argv)
{
    // The first argument must be a nonnull object, the patcher view; otherwise no holder is made.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !atom_getobj(argv))
        return nullptr;
    auto *view = static_cast<t_object *>(atom_getobj(argv));
    auto *x = static_cast<H *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // Registered in "nobox" under a fresh unique name.
    object_register(_sym_nobox, symbol_unique(), x);
    x->view = view;
    x->ownerview = nullptr;
    x->toolbarcmd = nullptr;
    x->autodismiss = x->followownerview = x->cliptopath = 0;
    x->shown = 0;
    // Made before the attribute dictionary is processed, so the component-backed setters below
    // find a component and apply their values.
    x->component = new JPopupHolderComponent(view);
    t_rect r = {0., 0., 0., 0.};
    // The view's rectangle becomes the initial one only when the view answers it without error.
    if (patcherview_get_rect(view, &r) == NOX_ERR_NONE)
        x->component->setrect(r);
    // A second argument is used only when it is an object of class dictionary.
    if (argc > 1 && atom_gettype(argv + 1) == atomtype_obj)
        if (auto *d = static_cast<t_object *>(atom_getobj(argv + 1)); d && object_classname(d) == _sym_dictionary)
            attr_dictionary_process(x, d);
    return x;
}

void jpopupholder_free(H *x)
{
    // The pointer is cleared before the patcher component is detached and the component deleted,
    // so the methods above, which all test it, do nothing from then on.
    if (JPopupHolderComponent *c = x->component) {
        x->component = nullptr;
        c->setPatcherComponent(nullptr);
        delete c;
    }
    object_unregister(x);
}

} // namespace

void jpopupholder_initclass(void)
{
    // A second call returns at once, leaving the first class registered.
    if (s_class)
        return;
    // The constructor takes the arguments as a gimme list: the view, then an optional dictionary.
    t_noxclass *c = class_new("jpopupholder", M(jpopupholder_new), M(jpopupholder_free), sizeof(H), nullptr,
                              atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(H, obex));
    // All nine methods are registered with the private argument type, so they are called directly
    // with pointer arguments.
    const char P = atomtype_private;
    class_addmethod(c, M(m_vis), "vis", P, 0);
    class_addmethod(c, M(m_invis), "invis", P, 0);
    class_addmethod(c, M(m_getrect), "getrect", P, 0);
    class_addmethod(c, M(m_setrect), "setrect", P, 0);
    class_addmethod(c, M(m_getdefaultfocuscomponent), "getdefaultfocuscomponent", P, 0);
    class_addmethod(c, M(m_getcomponentpeer), "getcomponentpeer", P, 0);
    class_addmethod(c, M(m_paintsbackground), "paintsbackground", P, 0);
    class_addmethod(c, M(m_helpok), "helpok", P, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);
    // The record's fields through the default accessors, the component's through its own.
    struct Attr {
        const char *name;
        t_symbol *type;
        method get, set;
        long offset;
    };
    // The first five entries have null accessors and are read and written at their offsets in the
    // record; the last four use the component's own accessors, and their offset of 0 goes unused.
    const Attr attrs[] = {
        {"ownerview", _sym_object, nullptr, nullptr, offsetof(H, ownerview)},
        {"toolbarcmd", _sym_symbol, nullptr, nullptr, offsetof(H, toolbarcmd)},
        {"autodismiss", _sym_char, nullptr, nullptr, offsetof(H, autodismiss)},
        {"followownerview", _sym_char, nullptr, nullptr, offsetof(H, followownerview)},
        {"cliptopath", _sym_char, nullptr, nullptr, offsetof(H, cliptopath)},
        {"candragbackground", _sym_char, M(get_flag<&C::getCanDragBackground>), M(set_flag<&C::setCanDragBackground>), 0},
        {"clickscreenshouldblockmouse", _sym_char, M(get_flag<&C::getClickScreenShouldBlockMouse>),
         M(set_flag<&C::setClickScreenShouldBlockMouse>), 0},
        {"borderthickness", _sym_float32, M(get_size<&C::getBorderThickness>), M(set_size<&C::setBorderThickness>), 0},
        {"bordercornersize", _sym_float32, M(get_size<&C::getBorderCornerSize>), M(set_size<&C::setBorderCornerSize>), 0},
    };
    for (const Attr &a : attrs)
        class_addattr(c, attr_offset_new(a.name, a.type, 0, a.get, a.set, a.offset));
    // "bordercolor" is an array of four float32 values: red, green, blue, alpha.
    class_addattr(c, attr_offset_array_new("bordercolor", _sym_float32, 4, 0, M(get_bordercolor), M(set_bordercolor), 0, 0));
    class_register(_sym_nobox, c);
    // Stored only after registration, so a failed call partway leaves the guard off.
    s_class = c;
}
