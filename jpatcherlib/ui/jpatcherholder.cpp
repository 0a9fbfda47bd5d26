// The palette holder, class "jpatcherholder" in "nobox" (see jpatcherholder.h).
#include "jpatcherlib/ui/jpatcherholder.h"

#include <cmath>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/JPatcherHolderComponent.h"

namespace {

// Casts through a plain function pointer type so that any method signature can be handed to
// class_new and class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

using H = t_jpatcherholder;

t_noxclass *s_class = nullptr;

// Packs a long into a pointer-sized answer, as method answers are pointers.
void *arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// Rounds halves up.
int round_up(double v) { return static_cast<int>(std::floor(juce::jlimit(-1e7, 1e7, v) + 0.5)); }

// `r` is the content rectangle. The window bounds are grown by the border and rounded. Example: r
// = {100, 50, 200, 150} with borders left 4, top 20, right 4, bottom 4 gives bounds (96, 30, 208,
// 174). A rectangle with any non-finite value is ignored.
void set_window_rect(JPatcherHolderComponent *w, const t_rect &r)
{
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return;
    const auto border = w->getBorderThickness();
    const juce::Rectangle<int> b(round_up(r.x - border.getLeft()), round_up(r.y - border.getTop()),
                                 std::max(0, round_up(r.width + border.getLeftAndRight())),
                                 std::max(0, round_up(r.height + border.getTopAndBottom())));
    w->setBounds(b);
    // A constrainer then keeps the bounds' shape (208/174 above) when the user resizes. A zero
    // height is skipped so that there is no division by zero.
    if (auto *k = w->getOwnConstrainer(); k && b.getHeight() > 0)
        k->setFixedAspectRatio(static_cast<double>(b.getWidth()) / b.getHeight());
}

void *m_vis(H *x, long)
{
    if (x->window)
        x->window->showPalette();
    return nullptr;
}

void *m_invis(H *x, long)
{
    if (x->window)
        x->window->hidePalette();
    return nullptr;
}

void *m_settitle(H *) { return nullptr; }

void *m_getrect(H *x, t_rect *r)
{
    if (!x->window || !r)
        return nullptr;
    // The inverse of set_window_rect: the screen bounds less the border. A setrect followed by a
    // getrect gives back the rectangle up to rounding.
    const auto b = x->window->getBorderThickness().subtractedFrom(x->window->getScreenBounds());
    *r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
          static_cast<double>(b.getHeight())};
    return nullptr;
}

void *m_setrect(H *x, t_rect *r)
{
    if (x->window && r)
        set_window_rect(x->window, *r);
    return nullptr;
}

void *m_getdefaultfocuscomponent(H *x, juce::Component **out)
{
    if (out && x->window)
        *out = x->window;
    return nullptr;
}

// Any non-null answer reads as "yes".
void *m_paintsbackground(H *) { return arg(1); }

void *m_getcomponentpeer(H *x, juce::ComponentPeer **out)
{
    if (out)
        *out = x->window ? x->window->getPeer() : nullptr;
    return nullptr;
}

void *jpatcherholder_new(t_symbol *, long argc, t_atom *argv)
{
    // Expects three object atoms: the palette view, the target view and the palette. Only the
    // first atom's type is checked.
    if (argc < 3 || !argv || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    auto *paletteview = static_cast<t_object *>(atom_getobj(argv));
    auto *targetview = static_cast<t_object *>(atom_getobj(argv + 1));
    auto *palette = static_cast<t_object *>(atom_getobj(argv + 2));
    if (!paletteview || !targetview || !palette)
        return nullptr;
    auto *x = static_cast<H *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->paletteview = paletteview;
    x->targetview = targetview;
    // Registered under a fresh unique name in "nobox" before the window is made.
    object_register(_sym_nobox, symbol_unique(), x);
    x->window = new JPatcherHolderComponent(paletteview, targetview, palette);
    t_rect r = {0., 0., 0., 0.};
    // The first size comes from the palette view's rectangle. If that read fails, the window keeps
    // its own default bounds.
    if (patcherview_get_rect(paletteview, &r) == NOX_ERR_NONE)
        set_window_rect(x->window, r);
    return x;
}

void jpatcherholder_free(H *x)
{
    // The pointer is cleared before the window is torn down, so that the window-object methods,
    // which all check `x->window`, see no window during the teardown.
    if (JPatcherHolderComponent *w = x->window) {
        x->window = nullptr;
        w->releasePatcherComponent();
        delete w;
    }
    object_unregister(x);
}

} // namespace

void jpatcherholder_initclass(void)
{
    // A second call does nothing.
    if (s_class)
        return;
    t_noxclass *c = class_new("jpatcherholder", M(jpatcherholder_new), M(jpatcherholder_free), sizeof(H), nullptr,
                              atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(H, obex));
    // Every method is registered with the private type: they are reached by message name from the
    // owning view, not by user messages.
    const char P = atomtype_private;
    class_addmethod(c, M(m_vis), "vis", P, 0);
    class_addmethod(c, M(m_invis), "invis", P, 0);
    class_addmethod(c, M(m_settitle), "settitle", P, 0);
    class_addmethod(c, M(m_getrect), "getrect", P, 0);
    class_addmethod(c, M(m_setrect), "setrect", P, 0);
    class_addmethod(c, M(m_getdefaultfocuscomponent), "getdefaultfocuscomponent", P, 0);
    class_addmethod(c, M(m_paintsbackground), "paintsbackground", P, 0);
    class_addmethod(c, M(m_getcomponentpeer), "getcomponentpeer", P, 0);
    class_register(_sym_nobox, c);
    s_class = c;
}
