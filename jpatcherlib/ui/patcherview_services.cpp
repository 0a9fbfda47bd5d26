// The patcher view's services for boxes and windows (see patcherview_services.h).
#include "jpatcherlib/ui/patcherview_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/jmenu.h"
#include "jpatcherlib/components/tabmenu_popup.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_atomutils.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/PatcherLayerComponent.h"
#include "jpatcherlib/ui/PatcherToolbarComponent.h"
#include "jpatcherlib/ui/TingeComponent.h"
#include "jpatcherlib/ui/patcherview.h"

namespace {

using View = t_patcherview;

// M casts any handler to the kernel's generic method type through a plain function pointer, so the
// table in patcherview_services_initclass can hold handlers of differing signatures; as_fn casts
// back, and each caller must name the signature the stored function really has.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
template <typename F> F as_fn(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)); }
t_symbol *S(const char *s) { return gensym(s); }
// Packs a small integer into the void pointer these handlers answer with; num(-1) is the answer
// when a save or type query is not done here.
void *num(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
t_jpatcher *patcher_of(View *x) { return reinterpret_cast<t_jpatcher *>(x->patcher); }

// The owner's function of that name, or null (also without owner).
method owner_fn(View *x, const char *name) { return x->owner ? my_object_getmethod(x->owner, S(name)) : nullptr; }

// ---- scrolling and toolbar items ----

void *m_scrollviewtoshow(View *x, t_rect *r, long animate)
{
    // Both the canvas and the rectangle must be present; otherwise nothing scrolls and the message
    // still answers null.
    if (x->canvas && r)
        x->canvas->scrollViewportToShow(r, animate != 0);
    return nullptr;
}

void *m_scrollselectedobjectsintoview(View *x, long animate)
{
    if (x->canvas)
        x->canvas->scrollSelectedObjectsIntoView(animate != 0);
    return nullptr;
}

// The screen bounds of the frame's toolbar item of that name; zeros without one.
void *m_gettoolbaritemscreenbounds(View *x, t_symbol *name, t_rect *r)
{
    // A null output rectangle leaves nothing to fill. Otherwise it is zeroed first, so a missing
    // frame, toolbar or item answers zeros.
    if (!r)
        return nullptr;
    *r = {0., 0., 0., 0.};
    auto *frame = static_cast<PatcherFrameComponent *>(x->frame);
    if (PatcherToolbarComponent *t = frame ? frame->getToolbar() : nullptr)
        t->getToolbarItemScreenBounds(name, r);
    return nullptr;
}

// The same in canvas coordinates (the top-left corner rounded, the bottom-right one truncated),
// while the toolbar shows; zeros otherwise.
void *m_gettoolbaritemcanvasbounds(View *x, t_symbol *name, t_rect *r)
{
    if (!r)
        return nullptr;
    *r = {0., 0., 0., 0.};
    auto *frame = static_cast<PatcherFrameComponent *>(x->frame);
    PatcherToolbarComponent *t = frame ? frame->getToolbar() : nullptr;
    // The toolbar must exist and be wanted, and the canvas must be present; in every other case
    // the zeroed rectangle is the answer.
    if (!t || !x->canvas || !frame->isToolbarWanted())
        return nullptr;
    t_rect s = {0., 0., 0., 0.};
    t->getToolbarItemScreenBounds(name, &s);
    // s starts zeroed, so an item the toolbar does not fill, or one without positive size, answers
    // zeros.
    if (s.width <= 0. || s.height <= 0.)
        return nullptr;
    double left = 0., top = 0., right = 0., bottom = 0.;
    // Each corner is mapped on its own from integer screen coordinates (int() truncates), so the
    // result follows the canvas's own zoom and scroll.
    x->canvas->screenToCanvas(int(s.x), int(s.y), left, top);
    x->canvas->screenToCanvas(int(s.x + s.width), int(s.y + s.height), right, bottom);
    // Rounding the top-left and truncating the bottom-right keeps the rectangle inside the item.
    // For example, canvas corners (10.6, 20.4) and (50.9, 40.9) give left 11, top 20, right 50 and
    // bottom 40, so a width of 39 and a height of 20.
    left = std::round(left);
    top = std::round(top);
    right = std::trunc(right);
    bottom = std::trunc(bottom);
    *r = {left, top, right - left, bottom - top};
    return nullptr;
}

// ---- overlays ----

using TingeAction = void *(*)(t_object *box, t_atom *action, void **result);

// Each box atom is resolved in the patcher, and actions[i] goes with boxes[i]. A box whose
// "tingeaction" sets a non-null result handles the action itself and is left out. The rest are
// tinged together as one rectangle spanning them all. The component is answered only when keep is
// set, so the caller can pass it to "fadetinge" later.
void *m_tinge(View *x, long count, t_atom *boxes, t_atom *actions, long scroll, long animate, long keep)
{
    if (count <= 0 || !boxes || !x->canvas || !x->patcher)
        return nullptr;
    std::vector<t_atom> tinged;
    for (long i = 0; i < count; ++i) {
        t_object *box = jpatcher_boxfromatom(patcher_of(x), boxes + i);
        if (!box)
            continue;
        void *result = nullptr;
        // A box without "tingeaction", or whose action leaves result null, is tinged.
        if (method fn = zgetfn(box, S("tingeaction")))
            as_fn<TingeAction>(fn)(box, actions ? actions + i : nullptr, &result);
        if (!result) {
            t_atom a;
            atom_setobj(&a, box);
            tinged.push_back(a);
        }
    }
    if (tinged.empty())
        return nullptr;
    t_rect span = {0., 0., 0., 0.};
    // The span must be computed without error and have positive width and height; a NaN size also
    // fails the > tests.
    if (jpatcher_boxspan(patcher_of(x), &x->ob, static_cast<long>(tinged.size()), tinged.data(), &span) !=
            NOX_ERR_NONE ||
        !(span.width > 0.) || !(span.height > 0.))
        return nullptr;
    TingeComponent *t = x->canvas->tinge(&span, scroll != 0, animate != 0, keep != 0);
    // Without keep the caller gets null, since it has nothing it will fade.
    return keep ? t : nullptr;
}

// A tinge that is still on this canvas (a pointer to one that has faded away is ignored).
void *m_fadetinge(View *x, TingeComponent *t)
{
    if (!x->canvas || !t)
        return nullptr;
    // Membership in the overlay layer's children is the test that the tinge is still live: a
    // pointer to one that has gone is only compared here and never passed to fadeTinge.
    if (x->canvas->getLayer(PatcherComponent::Overlay)->getIndexOfChildComponent(t) >= 0)
        x->canvas->fadeTinge(t);
    return nullptr;
}

void *m_showtarget(View *x, long flag, long px, long py)
{
    if (!x->canvas)
        return nullptr;
    // A nonzero flag shows the target at canvas point (px, py); zero hides it and the point is
    // ignored.
    if (flag)
        x->canvas->showTarget(static_cast<int>(px), static_cast<int>(py));
    else
        x->canvas->hideTarget();
    return nullptr;
}

void *m_disableui(View *x, long flag)
{
    if (x->canvas)
        x->canvas->setPatcherDisabled(flag != 0);
    return nullptr;
}

void *m_dragactive(View *x, long on)
{
    if (x->canvas)
        x->canvas->setDragAndDropActive(on != 0);
    return nullptr;
}

// ---- file drags, relayed to the owner ----

using DragFn = long (*)(t_object *owner, t_object *view, double x, double y, long count, t_atom *atoms);

// An owner with its own "isinterestedinfiledrag" decides. Otherwise interest means the owner takes
// "dropfiles" at all, answering 1 or 0. A view without an owner answers 0.
long m_isinterestedinfiledrag(View *x, double px, double py, long count, t_atom *atoms)
{
    if (!x->owner)
        return 0;
    if (method fn = owner_fn(x, "isinterestedinfiledrag"))
        return as_fn<DragFn>(fn)(x->owner, &x->ob, px, py, count, atoms);
    return owner_fn(x, "dropfiles") ? 1 : 0;
}

// One instantiation per message name: each looks up its own owner function and answers 0 when the
// owner lacks it or there is no owner.
template <const char *Name> long relay_drag(View *x, double px, double py, long count, t_atom *atoms)
{
    if (method fn = owner_fn(x, Name))
        return as_fn<DragFn>(fn)(x->owner, &x->ob, px, py, count, atoms);
    return 0;
}
// The names are constexpr arrays at namespace scope, so they can be template arguments of
// relay_drag.
constexpr char kDragEnter[] = "dragenter";
constexpr char kDragMove[] = "dragmove";
constexpr char kDragExit[] = "dragexit";
constexpr char kDropFiles[] = "dropfiles";

// ---- files and saving ----

void *m_rawsave(View *x, long *handled)
{
    // With an owner "rawsave", the flag is set to 1 before the call and the owner's result is
    // answered. Otherwise num(-1) is answered and the flag is left untouched.
    if (method fn = owner_fn(x, "rawsave")) {
        if (handled)
            *handled = 1;
        return as_fn<void *(*)(t_object *, long *)>(fn)(x->owner, handled);
    }
    return num(-1);
}

void *m_getdeftype(View *x, uint32_t *type)
{
    // Without an owner function, the patcher's file type is stored; nothing is written without a
    // type pointer or a patcher.
    if (method fn = owner_fn(x, "getdeftype"))
        return as_fn<void *(*)(t_object *, uint32_t *)>(fn)(&x->ob, type);
    if (type && x->patcher)
        *type = jpatcher_filetype(patcher_of(x));
    return nullptr;
}

void *m_gettypelist(View *x, long *count, uint32_t **types)
{
    if (!x || !count || !types)
        return num(-1);
    if (method fn = owner_fn(x, "gettypelist"))
        return as_fn<void *(*)(t_object *, long *, uint32_t **)>(fn)(&x->ob, count, types);
    // The fallback is a one-entry list made with sysmem_newptr and handed out through types; its
    // entry is 0 when the view has no patcher.
    auto *list = static_cast<uint32_t *>(sysmem_newptr(sizeof(uint32_t)));
    if (!list)
        return num(-1);
    list[0] = x->patcher ? jpatcher_filetype(patcher_of(x)) : 0;
    *types = list;
    *count = 1;
    return nullptr;
}

// The window's save ends here: an owner that saves (the console) writes the file; a view of its own
// does nothing.
void *m_saveto(View *x, const char *name, void *path, void *flags)
{
    // The owner's function is only checked for here; the call itself is sent to the owner by name.
    if (owner_fn(x, "saveto"))
        return object_method(x->owner, S("saveto"), name, path, flags);
    return nullptr;
}

bool ends_with(const char *s, const char *suffix)
{
    // Both strings must be non-null for strlen; a suffix longer than s never matches.
    const size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// The buffer is taken to hold 256 bytes, as the save dialogs pass.
void *m_getdefext(View *x, char *ext)
{
    if (method fn = owner_fn(x, "getdefext"))
        return as_fn<void *(*)(t_object *, char *)>(fn)(&x->ob, ext);
    if (!ext)
        return nullptr;
    t_jpatcher *p = patcher_of(x);
    t_symbol *suffix = nullptr;
    if (p)
        fileformat_typetofirstsuffix(jpatcher_filetype(p), &suffix);
    // The file type's first suffix is taken when it is non-empty, else ".noxpat". A patcher from
    // legacy arguments whose source file name ends in ".help" (e.g. "foo.help") gets ".noxhelp"
    // instead.
    const char *chosen = suffix && suffix->name && *suffix->name ? suffix->name : ".noxpat";
    if (p && p->p_fromlegacyargs && p->p_sourcefilename && p->p_sourcefilename->name &&
        ends_with(p->p_sourcefilename->name, ".help"))
        chosen = ".noxhelp";
    // snprintf writes at most 255 characters and the terminator, within the 256 bytes assumed.
    std::snprintf(ext, 256, "%s", chosen);
    return nullptr;
}

// ---- menus and tabs ----

void *m_popupmenu(View *x, t_jmenu *menu, long px, long py)
{
    if (!menu)
        return nullptr;
    // The menu pops up only when the view answers a window to "getwind".
    if (auto *window = static_cast<t_object *>(object_method(&x->ob, S("getwind"))))
        jmenu_popup(menu, window, px, py, nullptr);
    return nullptr;
}

// The tab action menu at a screen point; the name is not used.
void *m_tabmenu(View *x, const char *, long px, long py)
{
    tabmenu_popup(&x->ob, nullptr, px, py);
    return nullptr;
}

void *m_listparents(View *x, t_jmenu *menu, t_jcommand *command)
{
    t_jpatcher *p = patcher_of(x);
    if (!menu || !p || !jpatcher_getparentpatcher(p))
        return nullptr;
    std::vector<t_jpatcher *> ancestors;
    // The walk up the parents stops after 4096 ancestors at most. It is then reversed, so the menu
    // lists the top-level patcher first and the immediate parent last.
    for (t_jpatcher *a = jpatcher_getparentpatcher(p); a && ancestors.size() < 4096; a = jpatcher_getparentpatcher(a))
        ancestors.push_back(a);
    std::reverse(ancestors.begin(), ancestors.end());
    const long n = static_cast<long>(ancestors.size());
    for (long i = 0; i < n; ++i) {
        t_symbol *name = jpatcher_get_name(ancestors[static_cast<size_t>(i)]);
        // A missing or empty name falls back to the window title; whether that title came from a
        // name is not used.
        if (!name || !name->name || !*name->name)
        {
            long fromtitle = 0;
            name = jpatcher_get_windowtitle(ancestors[static_cast<size_t>(i)], &fromtitle);
        }
        char text[JMENU_TEXTMAX + 1] = "";
        std::snprintf(text, sizeof text, "%s", name && name->name ? name->name : "");
        debracket(text);
        t_jmenuitem *entry = nullptr;
        jmenu_addenum2(menu, command, text, &entry);
        if (entry)
            entry->i_extra = n - 1 - i; // the immediate parent 0, the top-level patcher n - 1
    }
    jmenu_addseparator(menu);
    return nullptr;
}

void *m_toolbarclick(View *x, t_jtoolbaritem *item)
{
    t_jmenu *menu = item ? item->t_menu : nullptr;
    // Only the parent-navigation menus, told apart by their ids, get "openparents" invalidated for
    // this view; other toolbar clicks do nothing here.
    if (menu && (menu->m_id == S("patchernavmenu") || menu->m_id == S("genpatchernavmenu")))
        jmenu_command_invalidate(S("openparents"), menu, &x->ob);
    return nullptr;
}

void *m_invalidatetoolbar(View *x)
{
    if (auto *frame = static_cast<PatcherFrameComponent *>(x->frame))
        frame->invalidateToolbar();
    return nullptr;
}

// The prototype and context-item messages are bound to this handler, so the class understands them
// and each answers null.
void *m_nothing(View *) { return nullptr; }

} // namespace

void patcherview_services_initclass(t_noxclass *c)
{
    struct Named {
        const char *name;
        method fn;
    };
    const Named methods[] = {
        {"scrollviewtoshow", M(m_scrollviewtoshow)},
        {"scrollselectedobjectsintoview", M(m_scrollselectedobjectsintoview)},
        {"gettoolbaritemscreenbounds", M(m_gettoolbaritemscreenbounds)},
        {"gettoolbaritemcanvasbounds", M(m_gettoolbaritemcanvasbounds)},
        {"tinge", M(m_tinge)},
        {"fadetinge", M(m_fadetinge)},
        {"showtarget", M(m_showtarget)},
        {"disableui", M(m_disableui)},
        {"dragactive", M(m_dragactive)},
        {"isinterestedinfiledrag", M(m_isinterestedinfiledrag)},
        {"dragenter", M(relay_drag<kDragEnter>)},
        {"dragmove", M(relay_drag<kDragMove>)},
        {"dragexit", M(relay_drag<kDragExit>)},
        {"dropfiles", M(relay_drag<kDropFiles>)},
        {"rawsave", M(m_rawsave)},
        {"getdeftype", M(m_getdeftype)},
        {"gettypelist", M(m_gettypelist)},
        {"getdefext", M(m_getdefext)},
        {"saveto", M(m_saveto)},
        {"popupmenu", M(m_popupmenu)},
        {"tabmenu", M(m_tabmenu)},
        {"listparents", M(m_listparents)},
        {"toolbarclick", M(m_toolbarclick)},
        {"invalidatetoolbar", M(m_invalidatetoolbar)},
        {"saveboxprototype", M(m_nothing)},
        {"listprototypes", M(m_nothing)},
        {"listboxprototype", M(m_nothing)},
        {"applyboxprototype", M(m_nothing)},
        {"listboxcontextitems", M(m_nothing)},
        {"boxcontextitems", M(m_nothing)},
        {"atbclick", M(m_nothing)},
    };
    // Every entry is registered with the private type, so callers pass their arguments directly to
    // the handlers' signatures.
    for (const Named &m : methods)
        class_addmethod(c, m.fn, m.name, atomtype_private, 0);
}
