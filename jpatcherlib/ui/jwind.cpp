// The window object, class "jwind" in "nobox", and the window list (see jwind.h).
#include "jpatcherlib/ui/jwind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/formats/binbuf.h"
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
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "core/shell/alerts.h"
#include "core/shell/appcmds.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "system/cocoa_platform.h"

namespace {

// Converts any function pointer to the kernel's generic method type by way of a plain void
// function pointer, so the compiler accepts the cast between unrelated function types. Every
// class_new, class_addmethod and attribute accessor below is registered through it, and owner_has
// compares zgetfn results against M(method_false).
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Shorthand for gensym. The code below compares the returned symbol pointers directly, for example
// in apply_flag and m_notify.
t_symbol *S(const char *s) { return gensym(s); }

// Packs a long into the void pointer that object_method passes and returns, through the
// pointer-sized integer type. m_save, m_close and m_getrect return their results this way, and
// saveas unpacks the reply of "saveto" the same way in reverse.
void *arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

using W = t_jwind;

// The registered jwind class. jwind_initclass sets it once, after class_register, and returns at
// once when it is already set.
t_noxclass *s_class = nullptr;

// Windows that never went on the desktop (no display reachable), in the order they were made.
std::vector<NoxTopLevelWindow *> s_offdesktop;

// The window's top-level component, or null for a null object and after jwind_free has cleared
// topwindow. Nearly every accessor tests the result before using it.
NoxTopLevelWindow *top(W *x) { return x ? x->topwindow : nullptr; }

// Rounds halves toward positive infinity.
int round_px(double v) { return static_cast<int>(std::floor(v + 1.5e-8 + 0.5)); }

// ---- the window list ------------------------------------------------------------------------------------

bool listed_on_desktop() { return NoxTopLevelWindow::desktopAvailable(); }

// With no desktop, the count is the number of windows in s_offdesktop. Otherwise it is the
// desktop's component count, which can include components that are not NoxTopLevelWindows, so
// window_at may answer null for an index below the count.
long window_count()
{
    if (!listed_on_desktop())
        return static_cast<long>(s_offdesktop.size());
    return juce::Desktop::getInstance().getNumComponents();
}

// Any index outside 0..count-1, negative ones included, gives null. On the desktop, the
// dynamic_cast also gives null for components of any other type.
NoxTopLevelWindow *window_at(long i)
{
    if (i < 0 || i >= window_count())
        return nullptr;
    if (!listed_on_desktop())
        return s_offdesktop[static_cast<size_t>(i)];
    return dynamic_cast<NoxTopLevelWindow *>(juce::Desktop::getInstance().getComponent(static_cast<int>(i)));
}

// The nth window object, counting only document windows (null past the last).
t_object *nth_window(long n)
{
    // seen grows only where window_at yields a window, so other desktop components are skipped. It
    // is compared before it is incremented. Example: components [A, other, B] with n = 1 compare A
    // against 1 (no match, seen becomes 1), skip the other one, then match B.
    for (long i = 0, seen = 0; i < window_count(); i++)
        if (NoxTopLevelWindow *w = window_at(i))
            if (seen++ == n)
                return &w->getWindowObject()->ob;
    return nullptr;
}

// ---- owner access ---------------------------------------------------------------------------------------

bool owner_has(W *x, t_symbol *m)
{
    // An object without an owner has no owner methods.
    if (!x->owner)
        return false;
    method f = zgetfn(x->owner, m);
    // A method registered as method_false counts as absent, so an owner can list a message without
    // handling it.
    return f && f != M(method_false);
}

t_symbol *owner_sym(W *x, const char *attr)
{
    // The attribute must exist on the owner before it is read as a symbol. The result is null for
    // a null symbol, _sym_nothing or an empty name, which lets callers chain fallbacks such as
    // filename, then name, then title.
    if (!x->owner || !object_attr_get(x->owner, S(attr)))
        return nullptr;
    t_symbol *s = object_attr_getsym(x->owner, S(attr));
    return s && s != _sym_nothing && s->name[0] ? s : nullptr;
}

// Without an owner this answers 0, so close_decision never asks an ownerless window about saving.
long owner_dirty(W *x) { return x->owner ? static_cast<long>(object_attr_getlong(x->owner, S("dirty"))) : 0; }

void set_owner_dirty(W *x, long v)
{
    if (x->owner)
        object_attr_setlong(x->owner, S("dirty"), v);
}

// The owner's rectangle attribute as four doubles; its error when it cannot be read.
t_noxerr owner_rect(W *x, t_symbol *attr, double r[4])
{
    // Without an owner the result is a generic error. Otherwise the getter's own error is passed
    // on. r is written only when at least four atoms arrive, so callers can pre-fill it with
    // defaults, as m_savewindow does.
    if (!x->owner)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    const t_noxerr err = object_attr_getvalueof(x->owner, attr, &ac, &av);
    if (err != NOX_ERR_NONE)
        return err;
    const bool ok = ac >= 4 && av;
    for (int i = 0; ok && i < 4; i++)
        r[i] = atom_getfloat(av + i);
    // The atom array returned by the getter is freed even when it held fewer than four values.
    if (av)
        sysmem_freeptr(av);
    return ok ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

// ---- attributes -----------------------------------------------------------------------------------------

t_symbol *attr_name(void *attr) { return attr ? static_cast<t_attr *>(attr)->name : nullptr; }

// Fails with NOX_ERR_OUT_OF_MEM when no array of n atoms can be had. Otherwise it writes n long
// atoms and reports n as the count.
t_noxerr answer_longs(long *ac, t_atom **av, const t_atom_long *v, long n)
{
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        atom_setlong(*av + i, v[i]);
    *ac = n;
    return NOX_ERR_NONE;
}

t_noxerr answer_long(long *ac, t_atom **av, t_atom_long v) { return answer_longs(ac, av, &v, 1); }

// The double counterpart of answer_longs, used by get_size and get_rect.
t_noxerr answer_doubles(long *ac, t_atom **av, const double *v, long n)
{
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, v[i]);
    *ac = n;
    return NOX_ERR_NONE;
}

// Answers one object atom. o may be null here; answer_neighbour turns that case into an error
// after the atom is written.
t_noxerr answer_obj(long *ac, t_atom **av, t_object *o)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    atom_setobj(*av, o);
    *ac = 1;
    return NOX_ERR_NONE;
}

// Read from and written to the owner's attribute of the same name.
t_noxerr get_owner(W *x, void *attr, long *ac, t_atom **av)
{
    if (!x->owner)
        return NOX_ERR_GENERIC;
    // The jwind attribute's own name is looked up on the owner, so every attribute registered with
    // GO and SO (title, dirty, visible, the scroll flags and others) reads and writes the owner's
    // attribute of the same name.
    return object_attr_getvalueof(x->owner, attr_name(attr), ac, av);
}

t_noxerr set_owner(W *x, void *attr, long ac, t_atom *av)
{
    if (!x->owner)
        return NOX_ERR_GENERIC;
    return object_attr_setvalueof(x->owner, attr_name(attr), ac, av);
}

// Setters read only the first atom, so one value in a non-null array is enough.
bool one_value(long ac, t_atom *av) { return ac >= 1 && av; }

// Generates an attribute setter. It fails when there is no window or no value, turns the first
// atom into the bool on (any nonzero long counts as true), then runs body with x, w and on in
// scope.
#define WINDOW_SETTER(name, body)                                                                                     \
    t_noxerr name(W *x, void *, long ac, t_atom *av)                                                                \
    {                                                                                                               \
        NoxTopLevelWindow *w = top(x);                                                                              \
        if (!w || !one_value(ac, av))                                                                               \
            return NOX_ERR_GENERIC;                                                                                 \
        const bool on = atom_getlong(av) != 0;                                                                      \
        body;                                                                                                       \
        return NOX_ERR_NONE;                                                                                        \
    }

// Generates a getter that answers 1 or 0. With no window the && stops before expr touches w, and
// the answer is 0 rather than an error.
#define WINDOW_GETTER(name, expr)                                                                                     \
    t_noxerr name(W *x, void *, long *ac, t_atom **av)                                                              \
    {                                                                                                               \
        NoxTopLevelWindow *w = top(x);                                                                              \
        return answer_long(ac, av, w && (expr) ? 1 : 0);                                                            \
    }

// Declared ahead because set_hastitlebar's body calls it before its definition.
void titlebar_switch(W *x, bool on);

// The getters read the window's style flags or state queries, and each setter calls the matching
// window setter. Note the pairings: zoomed is read through isFullScreen but set through
// setMaximised, while fullscreen uses the isReallyFullScreen and setReallyFullScreen pair.
WINDOW_GETTER(get_hasgrow, (w->getNoxStyleFlags() & juce::ComponentPeer::windowIsResizable) != 0)
WINDOW_SETTER(set_hasgrow, w->setGrow(on))
WINDOW_GETTER(get_hastitlebar, !(w->getNoxStyleFlags() & NoxTopLevelWindow::styleNoTitleBar))
WINDOW_SETTER(set_hastitlebar, titlebar_switch(x, on))
WINDOW_GETTER(get_haszoom, w->getHasZoom())
WINDOW_SETTER(set_haszoom, w->setHasZoom(on))
WINDOW_GETTER(get_hasminimize, w->getHasMinimise())
WINDOW_SETTER(set_hasminimize, w->setHasMinimise(on))
WINDOW_GETTER(get_hasclose, w->getHasClose())
WINDOW_SETTER(set_hasclose, w->setHasClose(on))
WINDOW_GETTER(get_floating, (w->getNoxStyleFlags() & NoxTopLevelWindow::styleFloating) != 0)
WINDOW_SETTER(set_floating, w->setFloating(on))
WINDOW_GETTER(get_fullscreen, w->isReallyFullScreen())
WINDOW_SETTER(set_fullscreen, w->setReallyFullScreen(on))
WINDOW_GETTER(get_zoomed, w->isFullScreen())
WINDOW_SETTER(set_zoomed, w->setMaximised(on))
WINDOW_GETTER(get_minimized, w->isMinimised())
WINDOW_SETTER(set_minimized, w->setMinimised(on))
WINDOW_GETTER(get_ishud, (w->getNoxStyleFlags() & NoxTopLevelWindow::styleHeadsUp) != 0)
WINDOW_SETTER(set_ishud, w->setHeadsUp(on))

t_noxerr get_size(W *x, void *, long *ac, t_atom **av)
{
    NoxTopLevelWindow *w = top(x);
    // Without a window the answer is 0 0 instead of an error.
    const double v[2] = {w ? static_cast<double>(w->getWidth()) : 0., w ? static_cast<double>(w->getHeight()) : 0.};
    return answer_doubles(ac, av, v, 2);
}

t_noxerr set_size(W *x, void *, long ac, t_atom *av)
{
    NoxTopLevelWindow *w = top(x);
    if (!w || ac < 2 || !av)
        return NOX_ERR_GENERIC;
    const double ww = atom_getfloat(av), hh = atom_getfloat(av + 1);
    // Values that are not finite or exceed 1e7 in magnitude are refused before rounding, which
    // keeps round_px's conversion to int in range.
    if (!std::isfinite(ww) || !std::isfinite(hh) || std::fabs(ww) > 1e7 || std::fabs(hh) > 1e7)
        return NOX_ERR_GENERIC;
    // Negative sizes become 0. Example: 99.5 by -3 rounds to 100 and -3, giving a size of 100 by
    // 0.
    w->setSize(std::max(0, round_px(ww)), std::max(0, round_px(hh)));
    return NOX_ERR_NONE;
}

// Answers x, y, width and height, not the left, top, right, bottom form of the "window" replies.
// All four values are zero when there is no window.
t_noxerr get_rect(W *x, void *, long *ac, t_atom **av)
{
    NoxTopLevelWindow *w = top(x);
    double v[4] = {0., 0., 0., 0.};
    if (w) {
        const auto b = w->getBounds();
        v[0] = b.getX();
        v[1] = b.getY();
        v[2] = b.getWidth();
        v[3] = b.getHeight();
    }
    return answer_doubles(ac, av, v, 4);
}

// The window's bounds from left, top, width, height; false for values that are no rectangle.
bool set_bounds(NoxTopLevelWindow *w, const double r[4])
{
    // All four values are checked before any is applied, so one bad value leaves the window
    // unchanged.
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(r[i]) || std::fabs(r[i]) > 1e7)
            return false;
    // Position may be negative. Width and height are clamped at 0.
    w->setBounds(round_px(r[0]), round_px(r[1]), std::max(0, round_px(r[2])), std::max(0, round_px(r[3])));
    return true;
}

t_noxerr set_rect(W *x, void *, long ac, t_atom *av)
{
    NoxTopLevelWindow *w = top(x);
    if (!w || ac < 4 || !av)
        return NOX_ERR_GENERIC;
    const double r[4] = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return set_bounds(w, r) ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

t_noxerr set_hasmenu(W *x, void *, long ac, t_atom *av)
{
    if (!one_value(ac, av))
        return NOX_ERR_GENERIC;
    // The flag is stored before the window check. The attribute is read straight from this field,
    // so it reports the value even when there is no window. The menu bar is refreshed only when a
    // window exists.
    x->hasmenu = atom_getlong(av) ? 1 : 0;
    if (NoxTopLevelWindow *w = top(x))
        w->updateMenuBar();
    return NOX_ERR_NONE;
}

// Always answers 1, whatever hasmenu holds.
t_noxerr get_reallyhasmenu(W *, void *, long *ac, t_atom **av) { return answer_long(ac, av, 1); }

t_noxerr answer_neighbour(long *ac, t_atom **av, t_object *o)
{
    const t_noxerr err = answer_obj(ac, av, o);
    if (err != NOX_ERR_NONE)
        return err;
    // The atom is written even for a null neighbour, but the result is then an error, so asking
    // for the next or previous window at the end of the list fails.
    return o ? t_noxerr{NOX_ERR_NONE} : t_noxerr{NOX_ERR_GENERIC};
}
// next and prev ask jwind_getnext and jwind_getprev for this window's neighbours.
t_noxerr get_next(W *x, void *, long *ac, t_atom **av) { return answer_neighbour(ac, av, jwind_getnext(&x->ob)); }
t_noxerr get_prev(W *x, void *, long *ac, t_atom **av) { return answer_neighbour(ac, av, jwind_getprev(&x->ob)); }

// Switching the title bar rebuilds this window; the window that was active is put back in front.
void titlebar_switch(W *x, bool on)
{
    t_object *nox = nox_get();
    // The active window is read from the application object before the title bar is switched.
    auto *active = nox ? static_cast<t_object *>(object_attr_getobj(nox, S("activewindow"))) : nullptr;
    // Called only from set_hastitlebar, which has already checked that the window exists.
    top(x)->setNoTitleBar(!on);
    // bringtofront is sent only to a different window whose class is jwind.
    if (active && active != &x->ob && object_classname(active) == S("jwind"))
        object_method(active, S("bringtofront"));
}

// ---- the "window" protocol --------------------------------------------------------------------------

// The reply outlet a thispatcher publishes while it passes a message on, or null.
void *reply_outlet()
{
    // The outlet that the g_thispatcher_out symbol points to, used only when it really is an
    // outlet. Replies are dropped silently when no thispatcher is passing a message on.
    t_object *o = S("g_thispatcher_out")->thing;
    return o && outlet_isoutlet(o) ? o : nullptr;
}

void reply(t_atom *atoms, long n)
{
    // Replies go out as "window" followed by the atoms. The count is narrowed to short, and
    // callers here send at most six atoms.
    if (void *out = reply_outlet())
        outlet_anything(out, S("window"), static_cast<short>(n), atoms);
}

void *jw_flags(W *x, t_symbol *, long argc, t_atom *argv)
{
    // Only leading symbols are queued: the loop stops at the first atom that is not a symbol.
    // Words past JWIND_MAXPENDING are dropped. Nothing changes until "exec" applies the queue.
    for (long i = 0; i < argc && argv && atom_gettype(argv + i) == atomtype_sym; i++)
        if (x->pendingcount < JWIND_MAXPENDING)
            x->pendingflags[x->pendingcount++] = atom_getsym(argv + i);
    return nullptr;
}

void queue(W *x, t_symbol *s)
{
    // Adds one word to the same queue, with the same limit.
    if (x->pendingcount < JWIND_MAXPENDING)
        x->pendingflags[x->pendingcount++] = s;
}

// Each of these queues its own word for jw_exec to apply.
void *jw_title(W *x, t_symbol *, long, t_atom *) { return queue(x, S("title")), nullptr; }
void *jw_notitle(W *x, t_symbol *, long, t_atom *) { return queue(x, S("notitle")), nullptr; }
void *jw_menu(W *x, t_symbol *, long, t_atom *) { return queue(x, S("menu")), nullptr; }
void *jw_nomenu(W *x, t_symbol *, long, t_atom *) { return queue(x, S("nomenu")), nullptr; }

void *jw_zoom(W *x, t_symbol *, long argc, t_atom *argv)
{
    // "zoom" with a nonzero first value queues maximize. A zero value, or no argument at all,
    // queues restore.
    queue(x, argc > 0 && argv && atom_getlong(argv) != 0 ? S("maximize") : S("restore"));
    return nullptr;
}

void pending_rect(W *x, long argc, t_atom *argv, unsigned char kind)
{
    // Exactly four atoms (left, top, right, bottom) are needed. Any other count leaves an earlier
    // pending rectangle in place.
    if (argc != 4 || !argv)
        return;
    x->pendingrect[0] = argv[0];
    x->pendingrect[1] = argv[1];
    // Left and top are kept as given, while width and height become right minus left and bottom
    // minus top. Example: size 100 50 400 350 is stored as 100 50 300 300.
    const double w = atom_getfloat(argv + 2) - atom_getfloat(argv), h = atom_getfloat(argv + 3) - atom_getfloat(argv + 1);
    auto to_long = [](double v) -> t_atom_long {
        // A non-finite difference becomes 0. The clamp keeps the conversion to t_atom_long
        // defined.
        return std::isfinite(v) ? static_cast<t_atom_long>(std::clamp(v, -1e15, 1e15)) : 0;
    };
    atom_setlong(x->pendingrect + 2, to_long(w));
    atom_setlong(x->pendingrect + 3, to_long(h));
    // kind 1 comes from "size" and kind 2 from "windowrect". jw_exec uses it to pick the owner
    // attribute.
    x->pendingrectkind = kind;
}

void *jw_size(W *x, t_symbol *, long argc, t_atom *argv) { return pending_rect(x, argc, argv, 1), nullptr; }
void *jw_windowrect(W *x, t_symbol *, long argc, t_atom *argv) { return pending_rect(x, argc, argv, 2), nullptr; }

// The limits of "constrain" and "constraincontent": minimum width, minimum height, maximum width,
// maximum height.
void limits_of(long argc, t_atom *argv, int out[4])
{
    // Missing arguments take the defaults 50, 50, 32768 and 32768.
    auto at = [argc, argv](long i, t_atom_long dflt) { return i < argc && argv ? atom_getlong(argv + i) : dflt; };
    const t_atom_long minw = std::clamp<t_atom_long>(at(0, 50), 50, 32768);
    const t_atom_long minh = std::clamp<t_atom_long>(at(1, 50), 50, 32768);
    // Minimums are clamped into 50..32768. Maximums are capped at 32768 and raised to at least the
    // minimum, so the limits never cross. Example: constrain 10 200 100 gives min 50 by 200 and
    // max 100 by 32768.
    const t_atom_long maxw = std::max(minw, std::min<t_atom_long>(at(2, 32768), 32768));
    const t_atom_long maxh = std::max(minh, std::min<t_atom_long>(at(3, 32768), 32768));
    out[0] = static_cast<int>(minw);
    out[1] = static_cast<int>(minh);
    out[2] = static_cast<int>(maxw);
    out[3] = static_cast<int>(maxh);
}

void *jw_constrain(W *x, t_symbol *, long argc, t_atom *argv)
{
    int l[4];
    limits_of(argc, argv, l);
    // Applied at once rather than queued, and to the whole window.
    if (NoxTopLevelWindow *w = top(x))
        w->getChildConstrainer().setSizeLimits(l[0], l[1], l[2], l[3]);
    // Clearing contentlimits is what later makes m_savewindow write a "constrain" line instead of
    // "constraincontent".
    std::fill(std::begin(x->contentlimits), std::end(x->contentlimits), 0);
    return nullptr;
}

void *jw_constraincontent(W *x, t_symbol *, long argc, t_atom *argv)
{
    int l[4];
    limits_of(argc, argv, l);
    // The content limits are kept even with no window, so m_savewindow can write them back.
    std::copy(l, l + 4, x->contentlimits);
    if (NoxTopLevelWindow *w = top(x)) {
        const auto f = w->getNativeFrame();
        const int dw = f.getLeftAndRight(), dh = f.getTopAndBottom();
        // The native frame's widths are added to get window limits. Example: a frame of 0 left and
        // right and 28 top and bottom, with constraincontent 200 100, gives a window minimum of
        // 200 by 128.
        w->getChildConstrainer().setSizeLimits(l[0] + dw, l[1] + dh, l[2] + dw, l[3] + dh);
    }
    return nullptr;
}

// Sets this object's attribute by name, so the value goes through that attribute's setter: the
// window setter, the owner forward, or set_hasmenu.
void set_char(W *x, const char *attr, long v) { object_attr_setlong(x, S(attr), v); }

void apply_flag(W *x, t_symbol *s)
{
    struct Flag {
        const char *on, *off, *attr;
    };
    static const Flag flags[] = {{"float", "nofloat", "floating"},  {"title", "notitle", "hastitlebar"},
                                 {"zoom", "nozoom", "haszoom"},     {"close", "noclose", "hasclose"},
                                 {"minimize", "nominimize", "hasminimize"}, {"hud", "nohud", "ishud"},
                                 {"menu", "nomenu", "hasmenu"}};
    // grow and nogrow also set both scroll attributes, which forward to the owner.
    if (s == S("grow") || s == S("nogrow")) {
        const long v = s == S("grow") ? 1 : 0;
        set_char(x, "hasgrow", v);
        set_char(x, "hashorizscroll", v);
        set_char(x, "hasvertscroll", v);
        return;
    }
    if (s == S("maximize") || s == S("restore")) {
        // maximize and restore act on the window directly, with no attribute involved.
        if (NoxTopLevelWindow *w = top(x))
            w->setMaximised(s == S("maximize"));
        return;
    }
    // In each table row the first word sets the attribute to 1 and the second to 0; "nofloat", for
    // example, sets floating to 0. Words not in the table change nothing.
    for (const Flag &f : flags)
        if (s == S(f.on) || s == S(f.off)) {
            set_char(x, f.attr, s == S(f.on) ? 1 : 0);
            return;
        }
}

void *jw_exec(W *x, t_symbol *, long, t_atom *)
{
    if (x->pendingrectkind && x->owner)
        object_attr_setvalueof(x->owner, x->pendingrectkind == 2 ? S("windowrect") : S("rect"), 4, x->pendingrect);
    // The kind is reset so a later exec does not apply the same rectangle again.
    x->pendingrectkind = 0;
    NoxTopLevelWindow *w = top(x);
    // Rebuilds are held for the whole batch of flags and released after it.
    if (w)
        w->setHoldingRebuilds(true);
    // Copied first: a setter's side effects may queue again.
    const long n = static_cast<long>(x->pendingcount);
    t_symbol *queued[JWIND_MAXPENDING];
    std::copy(x->pendingflags, x->pendingflags + n, queued);
    x->pendingcount = 0;
    for (long i = 0; i < n; i++)
        apply_flag(x, queued[i]);
    // The window is looked up again before rebuilds are released, not taken from w.
    if ((w = top(x)))
        w->setHoldingRebuilds(false);
    return nullptr;
}

void *jw_gettitle(W *x, t_symbol *, long, t_atom *)
{
    NoxTopLevelWindow *w = top(x);
    t_atom a;
    // Replies "window notitle" or "window title". Without a window the reply is "title".
    atom_setsym(&a, w && w->hasNoTitleBar() ? S("notitle") : S("title"));
    reply(&a, 1);
    return nullptr;
}

void *jw_getflags(W *x, t_symbol *, long, t_atom *)
{
    NoxTopLevelWindow *w = top(x);
    // Without a window every bit is clear, so each word below takes its "no" form.
    const long f = w ? w->getNoxStyleFlags() : 0;
    t_atom a[6];
    atom_setsym(a, S("flags"));
    // Replies "window flags" plus five words taken from bits of the style flags: 0x10 grow, 0x80
    // close, 0x40 zoom, 0x800 float and 0x20 minimize. There is no menu word, unlike the flags
    // line that m_savewindow writes.
    atom_setsym(a + 1, f & 0x10 ? S("grow") : S("nogrow"));
    atom_setsym(a + 2, f & 0x80 ? S("close") : S("noclose"));
    atom_setsym(a + 3, f & 0x40 ? S("zoom") : S("nozoom"));
    atom_setsym(a + 4, f & 0x800 ? S("float") : S("nofloat"));
    atom_setsym(a + 5, f & 0x20 ? S("minimize") : S("nominimize"));
    reply(a, 6);
    return nullptr;
}

// Left, top, right and bottom of a rectangle: each coordinate truncated before the sum.
void ltrb_atoms(t_atom *a, const double r[4])
{
    // Truncation happens before the sum. Example: x 10.7 and width 20.6 give left 10 and right 10
    // + 20 = 30, not 31.
    auto trunc = [](double v) -> t_atom_long {
        return std::isfinite(v) ? static_cast<t_atom_long>(std::clamp(v, -1e15, 1e15)) : 0;
    };
    atom_setlong(a, trunc(r[0]));
    atom_setlong(a + 1, trunc(r[1]));
    atom_setlong(a + 2, trunc(r[0]) + trunc(r[2]));
    atom_setlong(a + 3, trunc(r[1]) + trunc(r[3]));
}

void *reply_rect(W *x, const char *attr, const char *verb)
{
    double r[4];
    // Reads the owner's rectangle as x, y, width, height.
    const t_noxerr err = owner_rect(x, S(attr), r);
    if (err != NOX_ERR_NONE)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(err));
    t_atom a[5];
    atom_setsym(a, S(verb));
    ltrb_atoms(a + 1, r);
    reply(a, 5);
    return nullptr;
}

void *jw_getsize(W *x, t_symbol *, long, t_atom *) { return reply_rect(x, "rect", "size"); }
void *jw_getwindowrect(W *x, t_symbol *, long, t_atom *) { return reply_rect(x, "windowrect", "windowrect"); }
void *jw_getvisiblecanvasrect(W *x, t_symbol *, long, t_atom *)
{
    return reply_rect(x, "visiblecanvasrect", "visiblecanvasrect");
}

void *m_window(W *x, t_symbol *s, long argc, t_atom *argv)
{
    // This is the only case that posts an error.
    if (argc <= 0 || !argv || atom_gettype(argv) != atomtype_sym) {
        error("patcher: window: bad arguments");
        return nullptr;
    }
    // The method name "jw_<verb>" in a 256-byte buffer: a verb that does not fit names no method.
    char name[256];
    // Example: "window size 10 20 300 400" looks up jw_size and passes it the four numbers.
    const int n = std::snprintf(name, sizeof name, "jw_%s", atom_getsym(argv)->name);
    if (n < 0 || n >= static_cast<int>(sizeof name))
        return nullptr;
    // The lookup uses zgetfn on this object, so any jw_ method registered on the class is
    // reachable. An unknown verb returns null silently.
    method m = zgetfn(&x->ob, S(name));
    if (!m)
        return nullptr;
    // The method receives the original message symbol and the arguments after the verb.
    return m(x, s, argc - 1, argv + 1);
}

// ---- saving ------------------------------------------------------------------------------------------

// Copies text into a buffer of size bytes, cut at the buffer.
void copy_cut(char *dst, size_t size, const char *src)
{
    // A zero size writes nothing. Any other size leaves dst terminated, with the text cut to fit.
    if (!size)
        return;
    std::snprintf(dst, size, "%s", src ? src : "");
}

void append_cut(char *dst, size_t size, const char *src)
{
    const size_t used = std::strlen(dst);
    // dst must already be terminated. Text is appended only when at least one character and the
    // terminator still fit.
    if (used + 1 < size)
        copy_cut(dst + used, size - used, src);
}

long saveas(W *x)
{
    char proposed[512] = "";
    uint32_t type = 0;
    long ntypes = 0;
    uint32_t *types = nullptr;
    char ext[512] = "";
    dialog_setkey(1836278134u);
    // The default type, the type list and the default extension all come from the owner. Without
    // an owner they stay empty and zero.
    if (x->owner) {
        object_method(x->owner, S("getdeftype"), &type);
        object_method(x->owner, S("gettypelist"), &ntypes, &types);
        object_method(x->owner, S("getdefext"), ext);
        // Terminates the extension buffer in case getdefext filled it to the end.
        ext[sizeof ext - 1] = 0;
    }
    // A negative count or a missing list is treated as no types.
    if (ntypes < 0 || !types)
        ntypes = 0;
    short folder = 0;
    t_symbol *fp = owner_sym(x, "filepath");
    char parsed[MAX_PATH_CHARS] = "";
    short fpfolder = 0;
    // A zero result from path_frompathname with a non-empty name counts as success. The proposed
    // name and folder then come from the current file, and the dialog starts in that folder.
    if (fp && !path_frompathname(fp->name, &fpfolder, parsed) && parsed[0]) {
        copy_cut(proposed, sizeof proposed, parsed);
        folder = fpfolder;
        saveasdialog_pathset(folder, 0);
    } else {
        t_symbol *name = owner_sym(x, "filename");
        if (!name)
            name = owner_sym(x, "name");
        if (name) {
            copy_cut(proposed, sizeof proposed, name->name);
            char suffix[MAX_PATH_CHARS] = "";
            // The default extension is appended only when fileformat_typesuffix yields no suffix
            // for the type list.
            if (ntypes > 0)
                fileformat_typesuffix(proposed, suffix, types, ntypes);
            if (!suffix[0])
                append_cut(proposed, sizeof proposed, ext);
        } else {
            // With no usable name at all, the dialog proposes "Untitled" plus the default
            // extension.
            copy_cut(proposed, sizeof proposed, "Untitled");
            append_cut(proposed, sizeof proposed, ext);
        }
    }
    // Stays -1 when the dialog is cancelled, that is, when it returns nonzero.
    long result = -1;
    // The dialog writes a path's file name into the buffer: it is given one of a path's size.
    char name[MAX_PATH_CHARS];
    copy_cut(name, sizeof name, proposed);
    // The type count is capped at the largest short.
    if (!saveasdialog_extended(name, &folder, &type, types, static_cast<short>(std::min<long>(ntypes, 32767)))) {
        // The owner saves through "saveto" with flag 0. A zero result means success and adds the
        // file to the recent list when the loader provides that hook.
        result = reinterpret_cast<t_ptr_int>(
            object_method(x->owner, S("saveto"), name, arg(folder), arg(0)));
        if (result == 0) {
            t_loader_hooks hooks;
            loader_gethooks(&hooks);
            if (hooks.recent_add)
                hooks.recent_add(name, folder, type, 0);
        }
    }
    // The type list from gettypelist is freed on every path once the dialog is done.
    if (types)
        sysmem_freeptr(types);
    return result;
}

long save(W *x)
{
    // An owner's rawsave takes over only when it sets handled. Its reply is then the result.
    if (owner_has(x, S("rawsave"))) {
        long handled = 0;
        void *r = object_method(x->owner, S("rawsave"), &handled);
        if (handled)
            return static_cast<long>(reinterpret_cast<t_ptr_int>(r));
    }
    t_symbol *path = owner_sym(x, "filepath");
    long flag = 0;
    // filepath saves with flag 0. savefilepath is tried only when there is no filepath, and it
    // saves with flag 1.
    if (!path) {
        path = owner_sym(x, "savefilepath");
        flag = path ? 1 : 0;
    }
    short folder = 0;
    char name[MAX_PATH_CHARS] = "";
    if (path && !path_frompathname(path->name, &folder, name) && name[0])
        return static_cast<long>(
            reinterpret_cast<t_ptr_int>(object_method(x->owner, S("saveto"), name, arg(folder), arg(flag))));
    // With no path that parses, saving becomes the save-as dialog. close_decision treats any
    // nonzero result as a failed save.
    return saveas(x);
}

void *m_save(W *x) { return arg(save(x)); }
void *m_saveas(W *x) { return arg(saveas(x)); }

// The window lines of old-format patcher text, each sent to the receiver.
void *m_savewindow(W *x, void *b, t_symbol *receiver)
{
    NoxTopLevelWindow *w = top(x);
    if (!w || !b)
        return nullptr;
    // Without a receiver, lines are addressed to #Q.
    if (!receiver)
        receiver = S("#Q");
    // Each line is the receiver, "window", then the given atoms, inserted into the binbuf as one
    // message.
    auto line = [b, receiver](std::initializer_list<t_atom> rest) {
        std::vector<t_atom> a(2);
        atom_setsym(a.data(), receiver);
        atom_setsym(a.data() + 1, S("window"));
        a.insert(a.end(), rest.begin(), rest.end());
        binbuf_insert(static_cast<t_binbuf *>(b), nullptr, static_cast<long>(a.size()), a.data());
    };
    auto sym = [](const char *s) {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    };
    auto num = [](t_atom_long v) {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    };
    // Reads this object's attributes, so values come from the window or from the owner through the
    // accessors.
    auto get = [x](const char *attr) { return object_attr_getlong(x, gensym(attr)) != 0; };
    // The flags line carries menu from the hasmenu field. It has no hud or title word; the title
    // gets its own line.
    line({sym("flags"), sym(get("hasgrow") ? "grow" : "nogrow"), sym(get("hasclose") ? "close" : "noclose"),
          sym(get("haszoom") ? "zoom" : "nozoom"), sym(get("floating") ? "float" : "nofloat"),
          sym(x->hasmenu ? "menu" : "nomenu"), sym(get("hasminimize") ? "minimize" : "nominimize")});
    const int *cl = x->contentlimits;
    // Any nonzero content limit writes "constraincontent". Otherwise "constrain" is written from
    // the window's constrainer only when one is installed. With neither, no line is written.
    if (cl[0] || cl[1] || cl[2] || cl[3]) {
        line({sym("constraincontent"), num(cl[0]), num(cl[1]), num(cl[2]), num(cl[3])});
    } else if (w->isChildConstrainerInstalled()) {
        const auto &c = w->getChildConstrainer();
        line({sym("constrain"), num(c.getMinimumWidth()), num(c.getMinimumHeight()), num(c.getMaximumWidth()),
              num(c.getMaximumHeight())});
    }
    double r[4] = {static_cast<double>(w->getX()), static_cast<double>(w->getY()), static_cast<double>(w->getWidth()),
                   static_cast<double>(w->getHeight())};
    // The window's own bounds are the defaults, and the owner's rect replaces them when it can be
    // read.
    if (x->owner)
        owner_rect(x, S("rect"), r);
    auto whole = [](double v) -> t_atom_long {
        return std::isfinite(v) ? static_cast<t_atom_long>(std::clamp(v, -1e15, 1e15)) : 0;
    };
    // Written as left, top, right, bottom, with the doubles summed before truncation. Example: x
    // 10.7 and width 20.6 give a right of 31, where ltrb_atoms gives 30.
    line({sym("size"), num(whole(r[0])), num(whole(r[1])), num(whole(r[0] + r[2])), num(whole(r[1] + r[3]))});
    line({sym(w->hasNoTitleBar() ? "notitle" : "title")});
    // exec comes last, so when the text is read back the queued flags and size are applied
    // together.
    line({sym("exec")});
    return nullptr;
}

// ---- closing -----------------------------------------------------------------------------------------

t_jpatcher *patcher_of(t_object *owner)
{
    // The owner's "patcher" attribute, used only when the owner has one and it really is a
    // patcher.
    auto *p = owner && object_attr_get(owner, S("patcher"))
                  ? static_cast<t_object *>(object_attr_getobj(owner, S("patcher")))
                  : nullptr;
    return p && jpatcher_is_patcher(reinterpret_cast<t_jpatcher *>(p)) ? reinterpret_cast<t_jpatcher *>(p) : nullptr;
}

long close_decision(W *x)
{
    // Returns -1 to keep the window open. Otherwise it returns 0, after the window has been hidden
    // or the owner has been asked to close.
    NoxTopLevelWindow *w = top(x);
    // A modal component elsewhere keeps the window: it is told of the attempt.
    if (w && w->isCurrentlyBlockedByAnotherModalComponent())
        if (juce::Component *modal = juce::Component::getCurrentlyModalComponent()) {
            modal->inputAttemptWhenModal();
            return -1;
        }
    // A retained window (refcount above 0) is hidden, not closed, unless the owner answers
    // refcountoverride with a non-null value.
    const bool override_ = x->owner && object_method(x->owner, S("refcountoverride"));
    if (!override_ && x->refcount > 0) {
        if (!w)
            return 0;
        // The owner's hidewindow is used when it has one. Otherwise the window makes itself
        // invisible with flag 0. Hiding counts as success.
        if (owner_has(x, S("hidewindow")))
            object_method(x->owner, S("hidewindow"));
        else
            w->makeInvisible(0);
        return 0;
    }
    // A non-null reply to forbidclose keeps the window open.
    if (x->owner && object_method(x->owner, S("forbidclose")))
        return -1;
    if (owner_dirty(x)) {
        t_symbol *name = owner_sym(x, "filename");
        if (!name)
            name = owner_sym(x, "name");
        if (!name)
            name = owner_sym(x, "title");
        // The window is raised so the user sees which window the question is about.
        if (w && w->isOnDesktop())
            w->toFront(true);
        char question[1024];
        sprintf_tr(question, sizeof question, "Save changes to %s before closing?", name ? name->name : "");
        short answer = 0;
        const bool asked_owner = owner_has(x, S("okclose"));
        if (asked_owner)
            object_method(x->owner, S("okclose"), question, &answer);
        // The owner's okclose answers mean: 4 cancels, 3 has the owner close at once (the
        // subpatcher check below is skipped), and 2 drops the changes by clearing dirty.
        if (asked_owner && answer == 4)
            return -1;
        if (asked_owner && answer == 3) {
            object_method(x->owner, S("close"));
            return 0;
        }
        if (asked_owner && answer == 2) {
            set_owner_dirty(x, 0);
        } else {
            // Any other okclose answer, or no okclose at all, falls back to the standard advisory:
            // 3 cancels, 2 drops the changes, and anything else saves. A failed save keeps the
            // window open.
            const short choice = wind_advise(&x->ob, "%s", question);
            if (choice == 3)
                return -1;
            if (choice == 2)
                set_owner_dirty(x, 0);
            else if (save(x) != 0)
                return -1;
        }
    }
    // Dirty windows of patchers inside this one close first (they are asked about too).
    if (t_jpatcher *mine = patcher_of(x->owner)) {
        // Every other dirty window is checked. If this owner's patcher is anywhere on that
        // window's parent chain, that window goes through close_decision first. A cancel there
        // cancels this close too.
        for (long i = window_count() - 1; i >= 0; i--) {
            NoxTopLevelWindow *other = window_at(i);
            W *o = other ? other->getWindowObject() : nullptr;
            if (!o || o == x || !o->owner || !owner_dirty(o))
                continue;
            for (t_jpatcher *p = patcher_of(o->owner); p; p = jpatcher_getparentpatcher(p))
                if (p == mine) {
                    if (close_decision(o) == -1)
                        return -1;
                    break;
                }
        }
    }
    // Only after all checks pass is the owner told to close.
    if (x->owner)
        object_method(x->owner, S("close"));
    return 0;
}

void *m_close(W *x, t_symbol *, long, t_atom *) { return arg(jwind_close(x)); }

// ---- other methods -----------------------------------------------------------------------------------

void *m_notify(W *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    (void)s;
    NoxTopLevelWindow *w = top(x);
    // Only attr_modified notifications from this window's own owner are handled.
    if (!w || sender != x->owner || msg != S("attr_modified") || !data)
        return nullptr;
    t_symbol *name = nullptr;
    // The attribute name is read only when data really is an attribute. Any other attribute leaves
    // the window alone.
    if (attr_isattribute(data))
        name = static_cast<t_attr *>(data)->name;
    if (name == S("dirty"))
        w->updateDirty();
    else if (name == S("title"))
        w->updateTitle();
    return nullptr;
}

void report_item(long argc, t_atom *argv)
{
    // When the message carries an argument, its first value is handed to
    // interface_menubar_process.
    if (argc > 0 && argv)
        interface_menubar_process(atom_getlong(argv));
}

void *m_minimize(W *x, t_symbol *, long argc, t_atom *argv)
{
    NoxTopLevelWindow *w = top(x);
    // Only a visible, non-floating window is minimised. The argument is reported either way.
    if (w && w->isVisible() && !w->isFloating())
        w->setMinimised(true);
    report_item(argc, argv);
    return nullptr;
}

void *m_restore(W *x, t_symbol *, long argc, t_atom *argv)
{
    if (NoxTopLevelWindow *w = top(x))
        w->setMinimised(false);
    report_item(argc, argv);
    return nullptr;
}

void *m_zoomwindow(W *x, t_symbol *, long argc, t_atom *argv)
{
    // Zooming goes through the platform helper rather than a window setter.
    if (NoxTopLevelWindow *w = top(x))
        cocoa_utils_zoom(w);
    report_item(argc, argv);
    return nullptr;
}

void *m_refresh(W *x, t_symbol *, long, t_atom *)
{
    if (NoxTopLevelWindow *w = top(x)) {
        // A look-and-feel change is sent before the repaint.
        w->sendLookAndFeelChange();
        w->repaint();
    }
    return nullptr;
}

void *m_bringtofront(W *x)
{
    // Only a window on the desktop is raised. toFront(true) also gives it keyboard focus.
    if (NoxTopLevelWindow *w = top(x); w && w->isOnDesktop())
        w->toFront(true);
    return nullptr;
}

void *m_selectwindow(W *x, t_symbol *, long, t_atom *) { return m_bringtofront(x); }

void *m_scrollto(W *x, void *point, long flag)
{
    // Scrolling belongs to the owner. The point and flag pass through unchanged.
    if (x->owner)
        object_method(x->owner, S("scrollto"), point, arg(flag));
    return nullptr;
}

// The view passes its front flag: shown without it, the window is raised but takes no focus.
void *m_vis(W *x, long front)
{
    if (NoxTopLevelWindow *w = top(x))
        w->makeVisible(front != 0);
    return nullptr;
}

// The flag goes to makeInvisible unchanged.
void *m_invis(W *x, long flag)
{
    if (NoxTopLevelWindow *w = top(x))
        w->makeInvisible(flag);
    return nullptr;
}

void *m_updatecomponent(W *x)
{
    if (NoxTopLevelWindow *w = top(x))
        w->updateComponent();
    return nullptr;
}

// Fills r as x, y, width, height and answers -1 packed in a pointer. It answers null when there is
// no window or no rectangle, so callers can tell the two apart.
void *m_getrect(W *x, t_rect *r)
{
    NoxTopLevelWindow *w = top(x);
    if (!w || !r)
        return nullptr;
    const auto b = w->getBounds();
    *r = {static_cast<double>(b.getX()), static_cast<double>(b.getY()), static_cast<double>(b.getWidth()),
          static_cast<double>(b.getHeight())};
    return arg(-1);
}

// Answers -1 whenever a window and rectangle exist, even when set_bounds refused the values.
void *m_setrect(W *x, t_rect *r)
{
    NoxTopLevelWindow *w = top(x);
    if (!w || !r)
        return nullptr;
    const double v[4] = {r->x, r->y, r->width, r->height};
    set_bounds(w, v);
    return arg(-1);
}

void *m_retain(W *x)
{
    // "retain" and "imbed" both count here. close_decision hides rather than closes while the
    // count is above 0.
    x->refcount++;
    return nullptr;
}

// Each release undoes one retain.
void *m_release(W *x)
{
    x->refcount--;
    return nullptr;
}

void *m_fullscreen(W *x, void *, long flag)
{
    if (NoxTopLevelWindow *w = top(x))
        w->setReallyFullScreen(flag != 0);
    return nullptr;
}

void *m_topmost(W *x, void *, long flag)
{
    if (NoxTopLevelWindow *w = top(x))
        w->setTopmost(flag != 0);
    return nullptr;
}

// getassoc answers commandtarget, which starts as the owner but is a settable attribute. getowner
// always answers the owner.
void *m_getassoc(W *x) { return x->commandtarget; }
void *m_getowner(W *x) { return x->owner; }
void *m_getwind(W *x) { return x; }

void *m_getsyswind(W *x) { return jwind_getsyswind(&x->ob); }

// The peer is written through out, null when there is no window. The method itself always answers
// null.
void *m_getcomponentpeer(W *x, juce::ComponentPeer **out)
{
    if (out) {
        NoxTopLevelWindow *w = top(x);
        *out = w ? w->getPeer() : nullptr;
    }
    return nullptr;
}

void *m_repaint(W *x)
{
    // Repainting is deferred through the qelem, which runs repaint_now, rather than done at once.
    if (x->repaintqelem)
        qelem_set(x->repaintqelem);
    return nullptr;
}

void *m_screentocanvas(W *x, long sx, long sy, double *cx, double *cy)
{
    NoxTopLevelWindow *w = top(x);
    // Canvas coordinates are screen coordinates minus the window's screen position. Example:
    // screen 500, 300 with the window at 400, 200 gives 100, 100. Without a window the values pass
    // through unchanged.
    const auto origin = w ? w->getScreenPosition() : juce::Point<int>();
    if (cx)
        *cx = static_cast<double>(sx - origin.x);
    if (cy)
        *cy = static_cast<double>(sy - origin.y);
    return nullptr;
}

// The doubles come through pointers: a direct call passes no doubles.
void *m_canvastoscreen(W *x, long *sx, long *sy, double *cx, double *cy)
{
    NoxTopLevelWindow *w = top(x);
    const auto origin = w ? w->getScreenPosition() : juce::Point<int>();
    // A null or non-finite value becomes 0. The clamp keeps round_px's conversion in int range.
    const double a = cx && std::isfinite(*cx) ? std::clamp(*cx, -1e9, 1e9) : 0.;
    const double b = cy && std::isfinite(*cy) ? std::clamp(*cy, -1e9, 1e9) : 0.;
    // Example: a canvas x of 10.5 with the window at 400 gives round_px(10.5) + 400 = 411.
    if (sx)
        *sx = round_px(a) + origin.x;
    if (sy)
        *sy = round_px(b) + origin.y;
    return nullptr;
}

void *m_moveifoffdisplay(W *x)
{
    if (NoxTopLevelWindow *w = top(x))
        w->moveIfOffDisplay();
    return nullptr;
}

// Answers 1 for both focusonvis and paintsbackground.
void *m_one(W *) { return arg(1); }

void *m_movetomainscreen(W *x)
{
    NoxTopLevelWindow *w = top(x);
    // Does nothing without a window or a desktop.
    if (!w || !NoxTopLevelWindow::desktopAvailable())
        return nullptr;
    // The window goes 100 pixels right of and below the top-left corner of the primary display's
    // user area.
    if (auto *d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        w->setTopLeftPosition(d->userArea.getX() + 100, d->userArea.getY() + 100);
    return nullptr;
}

void *m_canclose(W *x)
{
    NoxTopLevelWindow *w = top(x);
    // Tests the close-button bit of the style flags. Without a window the answer is 0.
    return arg(w && (w->getNoxStyleFlags() & juce::ComponentPeer::windowHasCloseButton) ? 1 : 0);
}

// ---- class-wide methods ------------------------------------------------------------------------------

void *cm_closeall(void *) { return arg(jwind_closeall()); }

// The iterator arrives as a void pointer and is cast back to its function type.
void *cm_iterate(void *fn, void *a) { return arg(jwind_iterate(reinterpret_cast<t_jwind_iteratefn>(fn), a)); }

// ---- creation and freeing ----------------------------------------------------------------------------

void repaint_now(W *x)
{
    if (NoxTopLevelWindow *w = top(x))
        w->repaint();
}

void *jwind_new(t_symbol *, long argc, t_atom *argv)
{
    // The first argument must be a non-null object. It becomes the owner. Anything else creates
    // nothing.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !atom_getobj(argv))
        return nullptr;
    auto *x = static_cast<W *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->owner = static_cast<t_object *>(atom_getobj(argv));
    // The command target starts as the owner. The menu flag starts on.
    x->commandtarget = x->owner;
    x->refcount = 0;
    x->pendingcount = 0;
    x->pendingrectkind = 0;
    x->hasmenu = 1;
    x->active = 0;
    // The qelem calls repaint_now with this object, which is how m_repaint's request is carried
    // out.
    x->repaintqelem = qelem_new(x, [](void *w) { repaint_now(static_cast<W *>(w)); });
    // Registered in the nobox namespace under a unique name. Attaching to the owner is what
    // delivers the owner's notifications to m_notify.
    object_register(_sym_nobox, symbol_unique(), x);
    object_attach_byptr(x, x->owner);
    double r[4] = {0., 0., 0., 0.};
    // The owner's windowrect is read before the window exists and is applied after it is made.
    const bool have = owner_rect(x, S("windowrect"), r) == NOX_ERR_NONE;
    x->topwindow = new NoxTopLevelWindow(x, x->owner);
    // A window that did not go on the desktop is kept in s_offdesktop, so the window list can
    // still find it.
    if (!x->topwindow->isOnDesktop())
        s_offdesktop.push_back(x->topwindow);
    if (have) {
        const bool finite = std::isfinite(r[0]) && std::isfinite(r[1]);
        // A finite position of 0, 0 applies only the size and keeps the window's own placement.
        // Any other position, non-finite included, goes through set_bounds, which refuses
        // non-finite values. Example: 0 0 640 480 sets a size of 640 by 480, while 20 40 640 480
        // sets the bounds.
        if (!finite || r[0] != 0. || r[1] != 0.)
            set_bounds(x->topwindow, r);
        else if (std::isfinite(r[2]) && std::isfinite(r[3]) && std::fabs(r[2]) < 1e7 && std::fabs(r[3]) < 1e7)
            x->topwindow->setSize(std::max(0, round_px(r[2])), std::max(0, round_px(r[3])));
    }
    return x;
}

void jwind_free(W *x)
{
    // The qelem is freed first, so no repaint can run for a window that is going away.
    if (x->repaintqelem)
        qelem_free(x->repaintqelem);
    x->repaintqelem = nullptr;
    // The menus stop targeting this window, and the owner is detached before the window is
    // deleted.
    jmenu_cleartargetwind(&x->ob);
    if (x->owner)
        object_detach_byptr(x, x->owner);
    if (NoxTopLevelWindow *w = x->topwindow) {
        // The window leaves s_offdesktop and topwindow is cleared before the delete, so top(x)
        // answers null from then on.
        s_offdesktop.erase(std::remove(s_offdesktop.begin(), s_offdesktop.end(), w), s_offdesktop.end());
        x->topwindow = nullptr;
        delete w;
    }
    jwind_checkactive(&x->ob);
    if (t_object *nox = nox_get()) {
        // If the application still names this object as its active non-floating window, that
        // reference is cleared.
        if (object_attr_getobj(nox, S("activenonfloatingwindow")) == &x->ob)
            object_attr_setobj(nox, S("activenonfloatingwindow"), nullptr);
    }
    // Unregistered last, after every other reference to the object is gone.
    object_unregister(x);
}

// The model's and the shell's views of the window list.
t_object *active_top_window() { return jwind_getactive(); }

} // namespace

// ---- the window list -----------------------------------------------------------------------------------

long jwind_getcount(void) { return window_count(); }

t_object *jwind_getat(long index)
{
    NoxTopLevelWindow *w = window_at(index);
    return w ? &w->getWindowObject()->ob : nullptr;
}

t_object *jwind_getactive(void)
{
    // Answers null when the active top-level window is not a NoxTopLevelWindow.
    auto *w = dynamic_cast<NoxTopLevelWindow *>(juce::TopLevelWindow::getActiveTopLevelWindow());
    return w ? &w->getWindowObject()->ob : nullptr;
}

long jwind_iterate(t_jwind_iteratefn fn, void *a)
{
    if (!fn)
        return 0;
    // Runs from the last index to the first and skips windows without an owner. The first nonzero
    // reply from fn stops the walk and is returned.
    for (long i = window_count() - 1; i >= 0; i--) {
        NoxTopLevelWindow *w = window_at(i);
        W *x = w ? w->getWindowObject() : nullptr;
        if (!x || !x->owner)
            continue;
        if (const long r = fn(x->owner, a, &x->ob))
            return r;
    }
    return 0;
}

long jwind_closeall(void)
{
    // Windows with a close button first (they are asked about unsaved changes), then the others.
    for (int pass = 0; pass < 2; pass++)
        for (long i = window_count() - 1; i >= 0; i--) {
            // Closing can shrink the list, so each index is checked against the current count
            // again.
            if (i >= window_count())
                continue;
            NoxTopLevelWindow *w = window_at(i);
            W *x = w ? w->getWindowObject() : nullptr;
            // Pass 0 takes only windows with a close button. Pass 1 takes every window still
            // listed.
            if (!x || (pass == 0 && !w->getHasClose()))
                continue;
            // The first window that refuses to close stops the whole run with -1, and the
            // remaining windows stay open.
            if (jwind_close(x) != 0)
                return -1;
        }
    return 0;
}

long jwind_close(t_jwind *x)
{
    if (!x)
        return -1;
    // A null window answers -1, the same result as a cancelled close.
    return close_decision(x);
}

long jwind_styleflags(t_jwind *x)
{
    NoxTopLevelWindow *w = top(x);
    // Without a window the flags are 0.
    return w ? w->getNoxStyleFlags() : 0;
}

void jwind_initclass(void)
{
    if (s_class)
        return;
    // The constructor takes a gimme argument list, whose first atom is the owner object.
    t_noxclass *c = class_new("jwind", M(jwind_new), M(jwind_free), sizeof(W), nullptr, atomtype_gimme, 0);
    class_obexoffset_set(c, offsetof(W, obex));
    auto attr = [c](const char *name, const char *type, long flags, method get, method set, long offset) {
        class_addattr(c, attr_offset_new(name, gensym(type), flags, get, set, offset));
    };
    // Flags that let users only read an attribute, applied to assoc, next, prev, filepath and
    // reallyhasmenu.
    constexpr long RO = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    const method GO = M(get_owner), SO = M(set_owner);
    // refcount and active are plain fields, read and written at their offsets with no accessors.
    attr("refcount", "long", 0, nullptr, nullptr, offsetof(W, refcount));
    attr("active", "char", 0, nullptr, nullptr, offsetof(W, active));
    // Attributes with GO and SO keep no value of their own; they forward to the owner's attribute
    // of the same name.
    attr("hashorizscroll", "char", 0, GO, SO, 0);
    attr("hasvertscroll", "char", 0, GO, SO, 0);
    attr("hasgrow", "char", 0, M(get_hasgrow), M(set_hasgrow), 0);
    attr("hastitlebar", "char", 0, M(get_hastitlebar), M(set_hastitlebar), 0);
    attr("haszoom", "char", 0, M(get_haszoom), M(set_haszoom), 0);
    attr("hasminimize", "char", 0, M(get_hasminimize), M(set_hasminimize), 0);
    attr("hasclose", "char", 0, M(get_hasclose), M(set_hasclose), 0);
    attr("floating", "char", 0, M(get_floating), M(set_floating), 0);
    attr("fullscreen", "char", 0, M(get_fullscreen), M(set_fullscreen), 0);
    attr("zoomed", "char", 0, M(get_zoomed), M(set_zoomed), 0);
    attr("minimized", "char", 0, M(get_minimized), M(set_minimized), 0);
    // size and rect are arrays of two and four doubles, served by the window accessors above.
    class_addattr(c, attr_offset_array_new("size", gensym("float64"), 2, 0, M(get_size), M(set_size), 0, 0));
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, M(get_rect), M(set_rect), 0, 0));
    attr("visible", "char", 0, GO, SO, 0);
    attr("title", "symbol", 0, GO, SO, 0);
    // assoc reads the owner field and is read-only. commandtarget is stored in its own field and
    // can be set.
    attr("assoc", "object", RO, nullptr, nullptr, offsetof(W, owner));
    attr("commandtarget", "object", 0, nullptr, nullptr, offsetof(W, commandtarget));
    attr("dirty", "char", 0, GO, SO, 0);
    attr("next", "object", RO, M(get_next), nullptr, 0);
    attr("prev", "object", RO, M(get_prev), nullptr, 0);
    attr("listwindow", "char", 0, GO, SO, 0);
    attr("filepath", "symbol", RO, GO, nullptr, 0);
    // hasmenu is read from its field but set through set_hasmenu, which also refreshes the menu
    // bar.
    attr("hasmenu", "char", 0, nullptr, M(set_hasmenu), offsetof(W, hasmenu));
    attr("reallyhasmenu", "char", RO, M(get_reallyhasmenu), nullptr, 0);
    attr("ishud", "char", 0, M(get_ishud), M(set_ishud), 0);

    // Private methods are reached only through object_method or zgetfn. The gimme methods also
    // accept messages with atom lists.
    const char P = atomtype_private, G = atomtype_gimme;
    class_addmethod(c, M(m_scrollto), "scrollto", P, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);
    class_addmethod(c, M(m_close), "close", G, 0);
    class_addmethod(c, M(m_minimize), "minimize", G, 0);
    class_addmethod(c, M(m_restore), "restore", G, 0);
    class_addmethod(c, M(m_zoomwindow), "zoomwindow", G, 0);
    class_addmethod(c, M(m_refresh), "refresh", G, 0);
    class_addmethod(c, M(m_selectwindow), "selectwindow", G, 0);
    class_addmethod(c, M(m_vis), "vis", P, 0);
    class_addmethod(c, M(m_updatecomponent), "updatecomponent", P, 0);
    class_addmethod(c, M(m_invis), "invis", P, 0);
    class_addmethod(c, M(m_getrect), "getrect", P, 0);
    class_addmethod(c, M(m_setrect), "setrect", P, 0);
    class_addmethod(c, M(m_retain), "imbed", P, 0);
    class_addmethod(c, M(m_retain), "retain", P, 0);
    class_addmethod(c, M(m_release), "release", P, 0);
    class_addmethod(c, M(m_save), "save", P, 0);
    class_addmethod(c, M(m_saveas), "saveas", P, 0);
    class_addmethod(c, M(m_savewindow), "savewindow", P, 0);
    class_addmethod(c, M(m_window), "window", P, 0);
    class_addmethod(c, M(m_fullscreen), "fullscreen", P, 0);
    class_addmethod(c, M(m_topmost), "topmost", P, 0);
    class_addmethod(c, M(m_getassoc), "getassoc", P, 0);
    class_addmethod(c, M(m_getowner), "getowner", P, 0);
    class_addmethod(c, M(m_getwind), "getwind", P, 0);
    class_addmethod(c, M(m_getsyswind), "getsyswind", P, 0);
    class_addmethod(c, M(m_getcomponentpeer), "getcomponentpeer", P, 0);
    class_addmethod(c, M(m_repaint), "repaint", P, 0);
    class_addmethod(c, M(m_screentocanvas), "screentocanvas", P, 0);
    class_addmethod(c, M(m_canvastoscreen), "canvastoscreen", P, 0);
    class_addmethod(c, M(m_moveifoffdisplay), "moveifoffdisplay", P, 0);
    class_addmethod(c, M(m_one), "focusonvis", P, 0);
    class_addmethod(c, M(m_one), "paintsbackground", P, 0);
    class_addmethod(c, M(m_movetomainscreen), "movetomainscreen", P, 0);
    class_addmethod(c, M(m_bringtofront), "bringtofront", P, 0);
    class_addmethod(c, M(m_canclose), "canclose", P, 0);
    class_addmethod(c, M(cm_closeall), "closeall", P, 0);
    class_addmethod(c, M(cm_iterate), "iterate", P, 0);
    struct Verb {
        const char *name;
        method fn;
    };
    // Each protocol verb is registered under the name jw_<verb>, which is the name m_window builds
    // and looks up.
    const Verb verbs[] = {{"jw_flags", M(jw_flags)},
                          {"jw_title", M(jw_title)},
                          {"jw_notitle", M(jw_notitle)},
                          {"jw_menu", M(jw_menu)},
                          {"jw_nomenu", M(jw_nomenu)},
                          {"jw_zoom", M(jw_zoom)},
                          {"jw_size", M(jw_size)},
                          {"jw_windowrect", M(jw_windowrect)},
                          {"jw_constrain", M(jw_constrain)},
                          {"jw_constraincontent", M(jw_constraincontent)},
                          {"jw_exec", M(jw_exec)},
                          {"jw_gettitle", M(jw_gettitle)},
                          {"jw_getflags", M(jw_getflags)},
                          {"jw_getsize", M(jw_getsize)},
                          {"jw_getwindowrect", M(jw_getwindowrect)},
                          {"jw_getvisiblecanvasrect", M(jw_getvisiblecanvasrect)}};
    for (const Verb &v : verbs)
        class_addmethod(c, v.fn, v.name, P, 0);
    jwind_order_addmethods(c);
    // s_class is set only after registration succeeds.
    class_register(_sym_nobox, c);
    s_class = c;

    // The model finds windows, and the shell counts them, through the list.
    const t_jpatcher_windowhooks model = {active_top_window, nth_window};
    jpatcher_setwindowhooks(&model);
    // The shell's list hooks are count, index lookup and next untitled name. The fourth hook is
    // left null.
    const t_appcmds_windowhooks shell = {jwind_getcount, jwind_getat, jwind_nextuntitled, nullptr};
    appcmds_setwindowhooks(&shell);
    // A window made from the clipboard takes the next untitled name; the menus enable
    // "selectwindow" for every window but the front-most.
    clipboard_setuntitledhook(jwind_nextuntitled);
    jmenu_settopwindowhook(jwind_gettopwindow);
}
