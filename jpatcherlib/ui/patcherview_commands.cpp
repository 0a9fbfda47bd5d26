// The patcher view's clipboard commands, images and image export (see patcherview_commands.h).
#include "jpatcherlib/ui/patcherview_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileformat.h"
#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_atomutils.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"
#include "jpatcherlib/ui/patcherview.h"

namespace {

using View = t_patcherview;

// Casts any function to the kernel's generic `method` type by way of `void (*)(void)`. The kernel
// calls it back with whatever signature its registration implies.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
// Interns the string, so the symbols below compare by pointer (`s == S("copy")`).
t_symbol *S(const char *s) { return gensym(s); }
View *as_view(t_object *o) { return reinterpret_cast<View *>(o); }

// The flags of the commands that have any (none of the six has).
std::unordered_map<t_symbol *, long> &command_flags()
{
    // Keyed by interned symbol pointer. An entry is written only for nonzero flags, so a command
    // registered with 0 has no entry, and `retarget` treats it like 0.
    static std::unordered_map<t_symbol *, long> flags;
    return flags;
}

// Bit 1 of a command's flags: the holder's associated view runs it.
View *retarget(View *x, t_symbol *s)
{
    auto it = command_flags().find(s);
    // The view keeps the command itself when there is no entry, bit 1 is clear, or there is no
    // holder.
    if (it == command_flags().end() || !(it->second & 1) || !x->holder)
        return x;
    // If the holder's "assoc" is null, the command also stays with `x`.
    auto *assoc = static_cast<t_object *>(object_attr_getobj(x->holder, S("assoc")));
    return assoc ? as_view(assoc) : x;
}

// The owner's "activeview" names the view while the owner is asked.
// An owner without that attribute is asked all the same.
struct ActiveView {
    t_object *owner;
    // This is a scope guard: the owner is kept only when its "activeview" reads non-null. The
    // constructor sets the attribute to the view and the destructor sets it to null, not back to
    // any earlier value.
    ActiveView(t_object *o, View *x) : owner(object_attr_get(o, S("activeview")) ? o : nullptr)
    {
        if (owner)
            object_attr_setobj(owner, S("activeview"), &x->ob);
    }
    ~ActiveView()
    {
        if (owner)
            object_attr_setobj(owner, S("activeview"), nullptr);
    }
};

// ---- the enablers ----

bool focused_box_answers(View *x, const char *msg)
{
    BoxComponent *bc = x->canvas ? x->canvas->getFocusedChildBoxComponent() : nullptr;
    // True only when the focused box has an object whose class has a method named `msg`, so the
    // command's enabling follows what that box's class implements.
    return bc && bc->getObject() && my_object_getmethod(bc->getObject(), S(msg)) != nullptr;
}

BoxComponent *edited_box(View *x) { return x->canvas ? x->canvas->getEditedBox() : nullptr; }

// While a box's text is being edited, the text editor alone decides, whatever the command symbol.
// Otherwise only "copy" and "cut" are looked up on the focused box, and any other symbol gives 0.
long copy_enabler(View *x, t_symbol *s)
{
    if (BoxComponent *bc = edited_box(x))
        return bc->canCutOrCopyTextEditing() ? 1 : 0;
    if (s == S("copy"))
        return focused_box_answers(x, "bcopy") ? 1 : 0;
    if (s == S("cut"))
        return focused_box_answers(x, "bcut") ? 1 : 0;
    return 0;
}

// Cut is disabled whenever `g_msg_debug_intraceloop` is set; otherwise it follows the copy rules.
long cut_enabler(View *x, t_symbol *s) { return g_msg_debug_intraceloop ? 0 : copy_enabler(x, s); }

// Any box under text editing enables dup, whatever the text selection.
long dup_enabler(View *x, t_symbol *s) { return edited_box(x) ? 1 : copy_enabler(x, s); }

long paste_enabler(View *x, t_symbol *)
{
    if (edited_box(x)) {
        // While editing text, paste is enabled only when the clipboard types have the 1 bit set
        // and the 4 bit clear.
        const long types = jclipboard_datatypes();
        return (types & 1) && !(types & 4) ? 1 : 0;
    }
    return focused_box_answers(x, "bpaste") ? 1 : 0;
}

long clear_enabler(View *x, t_symbol *)
{
    // Like cut, clear is off while `g_msg_debug_intraceloop` is set.
    if (g_msg_debug_intraceloop)
        return 0;
    return edited_box(x) ? 1 : (focused_box_answers(x, "bclear") ? 1 : 0);
}

// ---- the handlers ----

long cmd_cut(View *x, t_symbol *, long, t_atom *, t_atom *)
{
    // Each handler does nothing when the view has no canvas, and returns 0 either way.
    if (x->canvas)
        x->canvas->menu_cut();
    return 0;
}

long cmd_copy(View *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->canvas)
        x->canvas->menu_copy(false);
    return 0;
}

long cmd_copycompressed(View *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->canvas)
        x->canvas->menu_copy(true);
    return 0;
}

long cmd_paste(View *x, t_symbol *s, long, t_atom *, t_atom *)
{
    // The flag passed to `menu_paste` is true only when the selector is "contextualpaste".
    if (x->canvas)
        x->canvas->menu_paste(s == S("contextualpaste"));
    return 0;
}

long cmd_clr(View *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->canvas)
        x->canvas->menu_clear();
    return 0;
}

long cmd_dup(View *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->canvas)
        x->canvas->menu_dup();
    return 0;
}

void *m_triggerreference(View *x)
{
    if (x->canvas)
        x->canvas->menu_reference();
    return nullptr;
}

// The plain "getimage" renders at zoom 1.
void *m_getimage(View *x, t_rect *r) { return patcherview_dogetimage(&x->ob, r, 1.); }
void *m_getzoomedimage(View *x, t_rect *r, double zoom) { return patcherview_dogetimage(&x->ob, r, zoom); }
void *m_getboximage(View *x, t_object *box, t_rect *r) { return patcherview_getboximage(&x->ob, box, r); }

// The typed wrapper of the dispatcher. A command's own message and "anything" carry the
// command as selector; "command" carries it as its first atom, the rest being the arguments.
void *m_command(View *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // For "command", the first atom must be a symbol. It becomes the selector and is dropped from
    // the arguments, so "command cut" dispatches like "cut".
    if (s == S("command")) {
        if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
            return nullptr;
        s = atom_getsym(av);
        ++av;
        --ac;
    }
    // When the caller passes no return atom, a zeroed local one takes its place, so the dispatcher
    // always has somewhere to write.
    t_atom local;
    atom_setlong(&local, 0);
    const long result = patcherview_command(&x->ob, s, ac, av, rv ? rv : &local);
    // The long result travels back in the pointer-sized return value.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(result));
}

void *m_updatecommand(View *x, t_symbol *s, long *extra)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(patcherview_updatecommand(&x->ob, s, extra)));
}

t_jsurface *surface_of(const juce::Image &picture)
{
    // An invalid or zero-sized image gives null, so every image function here can return null.
    return picture.isValid() && picture.getWidth() > 0 && picture.getHeight() > 0
               ? jgraphics_image_surface_create_from_juce_image(picture)
               : nullptr;
}

constexpr uint32_t fourcc(const char (&c)[5])
{
    // Packs four characters with the first in the high byte, e.g. "ABCD" becomes 0x41424344.
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

} // namespace

void patcherview_addcommand(t_noxclass *c, method fn, method enabler, const char *name, long flags)
{
    // A null class or name is ignored.
    if (!c || !name)
        return;
    // Registering the same name again with nonzero flags overwrites the stored flags.
    if (flags)
        command_flags()[gensym(name)] = flags;
    // Every command gets `m_command` as its typed entry point.
    class_addcommand(c, fn, enabler, M(m_command), name);
}

long patcherview_command(t_object *view, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!view || !s)
        return 0;
    View *x = retarget(as_view(view), s);
    t_atom local;
    if (!rv)
        rv = &local;
    // `rv` is zeroed before anyone is asked, so a 0 left in it means nobody answered.
    atom_setlong(rv, 0);
    // The owner is asked first, but only if it has a method named after the command. Its answer
    // ends dispatch only when the call succeeds and leaves a nonzero long in `rv`; otherwise the
    // view's own command handler runs with the same `rv`.
    if (t_object *owner = x->owner; owner && my_object_getmethod(owner, s)) {
        t_noxerr err;
        {
            ActiveView active(owner, x);
            err = object_method_typed(owner, s, ac, av, rv);
        }
        if (err == NOX_ERR_NONE && atom_gettype(rv) == atomtype_long && atom_getlong(rv) != 0)
            return static_cast<long>(atom_getlong(rv));
    }
    return static_cast<long>(object_handlecommand(&x->ob, s, ac, av, rv));
}

long patcherview_updatecommand(t_object *view, t_symbol *s, long *)
{
    if (!view || !s)
        return 0;
    View *x = retarget(as_view(view), s);
    auto *patcher = reinterpret_cast<t_jpatcher *>(x->patcher);
    auto *controller = patcher ? reinterpret_cast<t_jpatchercontroller *>(jpatcher_get_controller(patcher)) : nullptr;
    // During a controller transaction every command reads as disabled.
    if (controller && jpatchercontroller_toptransaction(controller)) {
        // Menus ask many times in one tick; the line is written once per tick.
        static t_atom_long logged = -1;
        if (logged != serialno()) {
            logged = serialno();
            cpost("patcherview_updatecommand: called while inside a transaction\n");
        }
        return 0;
    }
    // The owner's "updatecommand" overrides the class enablers only if it sets `value` non-null.
    // Its answer, even 0, is then final.
    if (t_object *owner = x->owner; owner && my_object_getmethod(owner, S("updatecommand"))) {
        void *value = nullptr;
        long answer = 0;
        {
            ActiveView active(owner, x);
            answer = reinterpret_cast<t_ptr_int>(object_method(owner, S("updatecommand"), s, &value));
        }
        if (value)
            return answer;
    }
    return object_commandenabled(&x->ob, s);
}

t_jsurface *patcherview_dogetimage(t_object *view, const t_rect *r, double zoom)
{
    PatcherComponent *c = view ? as_view(view)->canvas : nullptr;
    if (!c)
        return nullptr;
    const double before = c->getZoomFactor();
    // A zoom of 0 or less, NaN or infinite keeps the current zoom. Example: at 1.5 asked for 2,
    // the canvas goes to 2, takes the snapshot, then returns to 1.5.
    if (zoom > 0. && std::isfinite(zoom) && zoom != before)
        c->ZoomTo(zoom);
    const juce::Image picture = c->createPatcherSnapshot(r);
    if (c->getZoomFactor() != before)
        c->ZoomTo(before);
    return surface_of(picture);
}

t_jsurface *patcherview_getboximage(t_object *view, t_object *box, const t_rect *r)
{
    PatcherComponent *c = view ? as_view(view)->canvas : nullptr;
    if (!c)
        return nullptr;
    const double before = c->getZoomFactor();
    PatcherViewport *vp = c->getViewport();
    // The scroll position is saved because zooming the canvas can move the viewport; it is put
    // back after the zoom is restored.
    const int sx = vp->getViewPositionX(), sy = vp->getViewPositionY();
    // Box images are always drawn at zoom 4.
    if (before != 4.)
        c->ZoomTo(4.);
    juce::Image picture;
    if (BoxComponent *bc = box ? c->boxComponentFromBox(box) : nullptr) {
        // The area is in the box component's pixels at zoom 4: the margin times 4 is the offset,
        // `r`'s size times 4 is the extent, and negatives clamp to 0. Example: margin 2 and `r`
        // 30×20 give (8, 8, 120, 80).
        const double m = 4. * bc->getMargin();
        const double w = r ? 4. * r->width : 0., h = r ? 4. * r->height : 0.;
        const juce::Rectangle<int> area(static_cast<int>(std::lround(m)), static_cast<int>(std::lround(m)),
                                        static_cast<int>(std::lround(std::max(0., w))),
                                        static_cast<int>(std::lround(std::max(0., h))));
        // The snapshot is taken with nothing selected; the earlier selection is restored right
        // after it.
        SelectedComponentSet &selection = c->getBoxSelection();
        const juce::Array<SelectableComponent *> selected = selection.getItemArray();
        selection.deselectAll();
        // A null `r` gives an empty area, so no picture is taken and the result is null.
        if (!area.isEmpty())
            picture = bc->createComponentSnapshot(area, false, 1.f);
        // Only boxes that still map to the same component are reselected.
        for (SelectableComponent *s : selected)
            if (auto *sb = dynamic_cast<BoxComponent *>(s); sb && c->boxComponentFromBox(sb->getObject()) == sb)
                selection.addToSelection(s);
    }
    if (c->getZoomFactor() != before)
        c->ZoomTo(before);
    vp->setViewPosition(sx, sy);
    return surface_of(picture);
}

void patcherview_doexportimage(t_object *view, t_symbol *file, long dpi, double x, double y, double width,
                               double height)
{
    View *v = view ? as_view(view) : nullptr;
    auto *patcher = v ? reinterpret_cast<t_jpatcher *>(v->patcher) : nullptr;
    if (!patcher)
        return;
    // The resolution falls back from the argument to the "export_dpi" preference and then to 72.
    if (dpi <= 0)
        dpi = static_cast<long>(preferences_getlong("export_dpi"));
    if (dpi <= 0)
        dpi = 72;
    // An empty patcher posts a message and nothing is rendered.
    if (object_attr_getlong(patcher, S("count")) == 0) {
        post("export image: nothing to do since patcher is empty");
        return;
    }
    // Whole multiples of 72 dots per inch; below 72 the picture is made at zoom 1 and the file
    // still records the resolution asked for.
    const long zoom = std::max(1L, dpi / 72);
    t_rect r = {x, y, width, height};
    // A width or height that is not above 0 (NaN included) switches to the span of the selected
    // boxes. If there is no selection or the span fails, the zero rectangle is passed on.
    if (!(width > 0.) || !(height > 0.)) {
        r = {0., 0., 0., 0.};
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(view, S("selectedboxes"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av) {
            t_rect span = {0., 0., 0., 0.};
            if (jpatcher_boxspan(patcher, view, ac, av, &span) == NOX_ERR_NONE)
                r = span;
        }
        // `av` is freed whenever it was allocated, even if the count was 0.
        if (av)
            sysmem_freeptr(av);
    }
    t_jsurface *surface = patcherview_dogetimage(view, &r, static_cast<double>(zoom));
    if (!surface)
        return;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    bool named = false;
    // A given file name is resolved to a path and a name. A nonzero result or an empty name means
    // nothing is written.
    if (file && file->name && *file->name) {
        named = path_frompotentialpathname(file->name, &path, name) == 0 && *name;
    } else {
        t_symbol *pname = jpatcher_get_name(patcher);
        // Without a file, the suggested name is the patcher's name plus ".png". The dialog offers
        // only the PNG type and starts in the patcher's volume when that is positive.
        std::snprintf(name, sizeof name, "%s.png", pname && pname->name ? pname->name : "");
        uint32_t type = fourcc("PNG ");
        const uint32_t types[1] = {fourcc("PNG ")};
        if (patcher->p_vol > 0)
            saveasdialog_pathset(static_cast<short>(patcher->p_vol), 0);
        dialog_setkey(fourcc("expi"));
        named = saveasdialog_extended(name, &path, &type, types, 1) == 0 && *name;
    }
    // The surface is destroyed whether or not the file was written, so a cancelled dialog leaks
    // nothing.
    if (named)
        jgraphics_image_surface_writepng(surface, name, path, dpi);
    jgraphics_surface_destroy(surface);
}

t_object *patcherview_findpatcherview(long x, long y)
{
    // Finds the deepest component at the screen point, then climbs its parents to the first
    // canvas. The result is null when the point is over no patcher canvas.
    juce::Component *c =
        juce::Desktop::getInstance().findComponentAt(juce::Point<int>(static_cast<int>(x), static_cast<int>(y)));
    for (; c; c = c->getParentComponent())
        if (auto *canvas = dynamic_cast<PatcherComponent *>(c))
            return canvas->getView();
    return nullptr;
}

void patcherview_commands_initclass(t_noxclass *c)
{
    patcherview_addcommand(c, M(cmd_cut), M(cut_enabler), "cut", 0);
    patcherview_addcommand(c, M(cmd_copy), M(copy_enabler), "copy", 0);
    patcherview_addcommand(c, M(cmd_copycompressed), M(copy_enabler), "copycompressed", 0);
    patcherview_addcommand(c, M(cmd_paste), M(paste_enabler), "paste", 0);
    patcherview_addcommand(c, M(cmd_clr), M(clear_enabler), "clr", 0);
    patcherview_addcommand(c, M(cmd_dup), M(dup_enabler), "dup", 0);
    // "anything" sends unknown selectors through the same dispatcher, so a registered command name
    // sent as a message runs like "command name".
    class_addmethod(c, M(m_command), "command", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_command), "anything", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_updatecommand), "updatecommand", atomtype_private, 0);
    class_addmethod(c, M(m_getimage), "getimage", atomtype_private, 0);
    class_addmethod(c, M(m_getzoomedimage), "getzoomedimage", atomtype_private, 0);
    class_addmethod(c, M(m_getboximage), "getboximage", atomtype_private, 0);
    class_addmethod(c, M(m_triggerreference), "triggerreference", atomtype_private, 0);
}
