// The single-object inspector (see jsingleinspector.h).
#include "jpatcherlib/components/jsingleinspector.h"

#include <array>
#include <map>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/jmenu.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// The tab height each new inspector gets; it is passed to the inspector, the tab and every layout
// pass.
constexpr int64_t kTabHeight = 23;

t_symbol *S(const char *s) { return gensym(s); }

// The process-wide tables (main thread): open single inspectors by object, saved window
// rectangles by object, the category last chosen per class name, saved column widths per class.
std::map<t_object *, t_singleinspector *> &singles()
{
    // At most one single inspector per inspected object; an entry is erased only by the inspector
    // it points to.
    static std::map<t_object *, t_singleinspector *> m;
    return m;
}
std::map<t_object *, std::array<double, 4>> &saved_rects()
{
    // Window rectangles keyed by object pointer, kept for the process and overwritten on each
    // save; nothing here erases them.
    static std::map<t_object *, std::array<double, 4>> m;
    return m;
}
std::map<t_symbol *, t_symbol *> &categories()
{
    // Keyed by class name, so a new inspector for another object of the same class opens at the
    // category last chosen.
    static std::map<t_symbol *, t_symbol *> m;
    return m;
}
std::map<t_symbol *, t_dictionary *> &widths()
{
    // The dictionaries are owned here; singleinspector_patcherview_invis frees the one it
    // replaces.
    static std::map<t_symbol *, t_dictionary *> m;
    return m;
}

// Null-safe cast of the inspector object to the inspector record.
t_jinspector *insp(t_singleinspector *x) { return x ? reinterpret_cast<t_jinspector *>(x->inspector) : nullptr; }

t_attreditor *selected_row(t_singleinspector *x)
{
    t_attreditor *row = nullptr;
    // Null when there is no inspector or when jinspector_getselected answers nonzero.
    if (!insp(x) || jinspector_getselected(insp(x), &row) != 0)
        return nullptr;
    return row;
}

t_symbol *inspectee_class(t_singleinspector *x) { return x && x->inspectee ? object_classname(x->inspectee) : nullptr; }

// Asks the object a symbol through an out pointer; null when it does not answer.
t_symbol *ask_symbol(t_object *object, const char *hook)
{
    // Objects lacking the method are never sent it.
    if (!object || !object_getmethod(object, S(hook)))
        return nullptr;
    t_symbol *out = nullptr;
    object_method(object, S(hook), &out);
    return out;
}

void save_viewrect(t_singleinspector *x)
{
    double r[4];
    // Only a full rectangle of four values with positive width and height is saved; e.g. a view of
    // width 0 keeps the earlier saved rectangle.
    if (x->view && x->inspectee && object_attr_getdouble_array(x->view, S("rect"), 4, r) == 4 && r[2] > 0 && r[3] > 0)
        singleinspector_saveclientrect(x->inspectee, r);
}

void forget_content(t_singleinspector *x)
{
    // Each of the four is detached and cleared; the inspector patcher itself is left to the
    // caller.
    for (t_object **o : {&x->tab, &x->search, &x->inspector, &x->view}) {
        if (*o)
            object_detach_byptr(x, *o);
        *o = nullptr;
    }
}

void take_view(t_singleinspector *x)
{
    // Called after the patcher's "vis" in build_window and singleinspector_new; when its first
    // view is still the one held, nothing changes.
    t_object *view = x->inspector_patcher ? jpatcher_get_firstview(x->inspector_patcher) : nullptr;
    if (view == x->view)
        return;
    if (x->view)
        object_detach_byptr(x, x->view);
    x->view = view;
    if (view) {
        object_attach_byptr(x, view);
        // Makes this inspector the view's owner, so the view's requests reach it.
        object_attr_setobj(view, S("owner"), &x->ob);
    }
}

// The one object's first view when it is a patcher.
t_object *object_view(t_singleinspector *x)
{
    // Only a patcher (class name "jpatcher") yields a view; for any other object the undo calls
    // get null.
    if (!x || !x->inspectee || object_classname(x->inspectee) != S("jpatcher"))
        return nullptr;
    return jpatcher_get_firstview(x->inspectee);
}

// The object's font attribute names (name, size, face); false when it names none.
bool font_attrs(t_singleinspector *x, t_symbol **name, t_symbol **size, t_symbol **face)
{
    *name = *size = *face = nullptr;
    if (!x->inspectee || !object_getmethod(x->inspectee, S("inspector_fontattr")))
        return false;
    object_method(x->inspectee, S("inspector_fontattr"), name, size, face);
    // True when the object names at least one of the three.
    return *name || *size || *face;
}

} // namespace

// Copies the object's font into the inspector's own font attributes and the font panel. Answers 1
// only when the change was to a generic font name that is not one of the object's own, the case in
// which singleinspector_notify redraws that row. E.g. if the object's size attribute is itself
// "fontsize", a change to it is both generic and own, and the answer is 0.
long singleinspector_fontupdate(t_singleinspector *x, t_symbol *changed)
{
    if (!x || !changed)
        return 0;
    t_symbol *name = nullptr, *size = nullptr, *face = nullptr;
    font_attrs(x, &name, &size, &face);
    const bool generic = changed == S("fontname") || changed == S("fontsize") || changed == S("fontface");
    const bool own = changed == name || changed == size || changed == face;
    if (!generic && !own)
        return 0;
    t_symbol *fname = name ? object_attr_getsym(x->inspectee, name) : nullptr;
    // 0 when the object names no size attribute; a size of 0 is then left unset below.
    const double fsize = size ? object_attr_getfloat(x->inspectee, size) : 0;
    const long fface = face ? static_cast<long>(object_attr_getlong(x->inspectee, face)) : 0;
    if (fname && fname != _sym_nothing)
        object_attr_setsym(x, S("fontname"), fname);
    if (fsize > 0)
        object_attr_setfloat(x, S("fontsize"), fsize);
    // The face is always set, as 0 when the object names no face attribute.
    object_attr_setlong(x, S("fontface"), fface);
    // The font panel is told only when there is a real font name.
    if (fname && fname != _sym_nothing)
        fontpanel_clientwindow_setfontinfo(&x->ob, fname, fface, fsize);
    return generic && !own ? 1 : 0;
}

// The reverse direction: the font panel's values are written to the object's own font attributes;
// an object naming none is left alone.
void singleinspector_fontinfochanged(t_singleinspector *x)
{
    t_symbol *name = nullptr, *size = nullptr, *face = nullptr;
    if (!x || !font_attrs(x, &name, &size, &face))
        return;
    t_symbol *fname = nullptr;
    double fsize = 0;
    long fface = 0;
    fontpanel_clientwindow_getfontinfo(&x->ob, &fname, &fsize, &fface);
    if (name && fname && fname != _sym_nothing)
        object_attr_setsym(x->inspectee, name, fname);
    if (size && fsize > 0) // a size of 0 is never set
        object_attr_setfloat(x->inspectee, size, fsize);
    if (face)
        object_attr_setlong(x->inspectee, face, fface);
}

namespace {

void build_window(t_singleinspector *x)
{
    double rect[4];
    // The saved rectangle if any, otherwise the object's own answer or the defaults.
    singleinspector_getclientrect(x->inspectee, rect);
    t_symbol *toolbar = nullptr;
    singleinspector_gettoolbarid(x->inspectee, &toolbar);
    x->inspector_patcher = inspector_makepatcher(&x->ob, rect, toolbar);
    // If the patcher cannot be made, the inspector, tab and view all stay null, and the caller
    // still gets the record.
    if (!x->inspector_patcher)
        return;
    const t_jrgba stripe = {1, 1, 1, 1};
    // The inspector shows the one-object list, uses a white stripe colour and gets the tab height.
    x->inspector = inspector_makeinspector(&x->ob, x->inspector_patcher, x->objects, &stripe, 0,
                                           static_cast<double>(x->tabheight), 0, 0, 1);
    if (x->inspector) {
        insp(x)->owner = &x->ob; // its value changes are told to the object through this inspector
        object_attr_setlong(x->inspector, S("autosize"), 1);
        // The object is told the inspector that edits it.
        object_method(x->inspectee, S("inspector_editor"), x->inspector);
        // When the object names a clue class, the inspector uses it and looks up clues by
        // attribute.
        if (t_symbol *clue = ask_symbol(x->inspectee, "inspector_clueclass")) {
            object_attr_setsym(x->inspector, S("clueclass"), clue);
            object_attr_setlong(x->inspector, S("cluelookupattr"), 1);
        }
    }
    object_attr_setlong(x->inspector_patcher, S("objtype"), 0);
    object_attr_setlong(x->inspector_patcher, S("top_inset"), 0);
    object_attr_setlong(x->inspector_patcher, S("bottom_inset"), 0);
    const double white[4] = {1, 1, 1, 1};
    object_attr_setdouble_array(x->inspector_patcher, S("brgba"), 4, const_cast<double *>(white));

    // The tab also makes the search field, returned through its out pointer.
    x->tab = inspector_maketab(&x->ob, x->inspector_patcher, x->inspector, &x->search, nullptr,
                               static_cast<double>(x->tabheight));
    if (x->tab)
        object_attach_byptr(x, x->tab);
    if (x->search)
        object_attach_byptr(x, x->search);
    // With a remembered category for the class, the tab selects it by name and the inspector
    // switches to it; otherwise the tab selects its first entry.
    auto found = categories().find(inspectee_class(x));
    if (x->tab) {
        if (found != categories().end())
            object_method(x->tab, S("symbol"), found->second);
        else
            object_method_long(x->tab, S("int"), 0, nullptr);
    }
    if (found != categories().end())
        singleinspector_change_category(x, found->second);

    if (t_symbol *title = ask_symbol(x->inspectee, "inspector_title"))
        object_attr_setsym(x->inspector_patcher, S("title"), title);

    // Made visible before take_view, which then picks up the patcher's first view.
    object_method(x->inspector_patcher, S("vis"));
    take_view(x);
    if (x->view)
        object_attr_setlong(x->view, S("statusbarvisible"), 1);
    // Column widths saved for this class when an earlier window closed are restored.
    auto w = widths().find(inspectee_class(x));
    if (w != widths().end() && insp(x) && insp(x)->dv)
        jdataview_restorecolumnwidths(reinterpret_cast<t_jdataview *>(insp(x)->dv), w->second);
    singleinspector_resized(x);
    t_symbol *name = nullptr, *size = nullptr, *face = nullptr;
    // Passing the object's own font-name attribute takes the "own" path, so the inspector starts
    // with the object's font.
    if (font_attrs(x, &name, &size, &face) && name)
        singleinspector_fontupdate(x, name);
}

} // namespace

t_singleinspector *singleinspector_find(t_object *object)
{
    auto it = singles().find(object);
    return it == singles().end() ? nullptr : it->second;
}

void singleinspector_saveclientrect(t_object *object, const double *rect)
{
    // Overwrites any earlier rectangle for the object.
    if (object && rect)
        saved_rects()[object] = {rect[0], rect[1], rect[2], rect[3]};
}

void singleinspector_getclientrect(t_object *object, double *rect)
{
    if (!rect)
        return;
    // A saved rectangle wins over the object's own answer.
    auto saved = saved_rects().find(object);
    if (saved != saved_rects().end()) {
        for (int i = 0; i < 4; i++)
            rect[i] = saved->second[i];
        return;
    }
    double x = 0, y = 0, w = 0, h = 0;
    if (object && object_getmethod(object, S("inspector_rect")))
        object_method(object, S("inspector_rect"), &x, &y, &w, &h);
    // Each zero field falls back separately, e.g. an answer of (0, 50, 0, 200) gives (100, 50,
    // 300, 200); with no answer at all the result is (100, 100, 300, 400).
    rect[0] = x != 0 ? x : 100;
    rect[1] = y != 0 ? y : 100;
    rect[2] = w != 0 ? w : 300;
    rect[3] = h != 0 ? h : 400;
}

void singleinspector_gettoolbarid(t_object *object, t_symbol **id)
{
    if (!id)
        return;
    // The object's answer, or a fixed fallback symbol.
    t_symbol *answer = ask_symbol(object, "inspector_toolbarid");
    *id = answer ? answer : S("\"\"");
}

t_singleinspector *singleinspector_new(t_symbol *, long ac, t_atom *av)
{
    // The first argument must be an object; otherwise no inspector is made.
    t_object *object = ac > 0 && av && atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
    if (!object)
        return nullptr;
    // An object that already has an inspector gets that one shown again and returned, never a
    // second one.
    if (t_singleinspector *old = singleinspector_find(object)) {
        if (old->inspector_patcher) {
            object_method(old->inspector_patcher, S("vis"));
            take_view(old);
        }
        return old;
    }
    jinspector_initclass(); // the inspector classes, made once
    // Looked up by name in "nobox"; if the class is missing, nothing is made.
    t_noxclass *c = class_findbyname(S("nobox"), S("singleinspector"));
    auto *x = c ? static_cast<t_singleinspector *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    x->tabheight = kTabHeight;
    x->canshowattrs = 0;
    x->category = _sym_nothing;
    x->inspectee = object;
    // The object hears of the inspector and the inspector of the object's going; an object
    // nobody registered yet is registered under a unique name for it.
    object_register(S("nobox"), symbol_unique(), x);
    object_attach_byptr_register(x, object, S("nobox"));
    object_attach_byptr(object, x);
    // A list of just this object, which the inspector in build_window shows.
    x->objects = objectlist_new(1, &object);
    // Entered in the table before the window is built, so lookups during the build already find
    // it.
    singles()[object] = x;
    build_window(x);
    return x;
}

void singleinspector_free(t_singleinspector *x)
{
    if (!x)
        return;
    if (x->inspectee) {
        auto it = singles().find(x->inspectee);
        // Erased only if the entry still names this inspector.
        if (it != singles().end() && it->second == x)
            singles().erase(it);
        // Undoes the two attachments made in singleinspector_new.
        object_detach_byptr(x, x->inspectee);
        object_detach_byptr(x->inspectee, x);
    }
    forget_content(x);
    // The patcher is detached and cleared before it is freed, so its "free" notice does not come
    // back through singleinspector_notify, whose patcher branch would free this inspector again.
    if (x->inspector_patcher) {
        t_object *p = x->inspector_patcher;
        object_detach_byptr(x, p);
        x->inspector_patcher = nullptr;
        object_free(p);
    }
    if (x->objects)
        object_free(x->objects);
    x->objects = nullptr;
    x->inspectee = nullptr;
}

void singleinspector_change_category(t_singleinspector *x, t_symbol *name)
{
    if (!x || !name)
        return;
    // Remembered per class for the next window before the view is switched; a null name changes
    // nothing.
    if (t_symbol *cls = inspectee_class(x))
        categories()[cls] = name;
    x->category = name;
    if (insp(x))
        jinspector_selectcategory(insp(x), name);
}

void singleinspector_searchtext(t_singleinspector *x, t_symbol *text)
{
    if (!insp(x))
        return;
    // A null text clears the filter. The rows are refiltered only when a category has been chosen;
    // otherwise the text waits for the next selection.
    insp(x)->filter = text ? text : _sym_nothing;
    if (x->category && x->category != _sym_nothing)
        jinspector_selectcategory(insp(x), x->category);
}

void singleinspector_resized(t_singleinspector *x)
{
    if (!x || !x->inspector_patcher)
        return;
    double r[4] = {0, 0, 0, 0};
    // The view's rectangle is preferred; with no view, fewer than four values or a width of 0 or
    // less, the patcher's rectangle is used instead.
    if (!x->view || object_attr_getdouble_array(x->view, S("rect"), 4, r) < 4 || r[2] <= 0)
        object_attr_getdouble_array(x->inspector_patcher, S("rect"), 4, r);
    inspector_resized(r[2], r[3], x->inspector, nullptr, x->tab, x->search, nullptr,
                      static_cast<double>(x->tabheight));
}

void *singleinspector_notify(t_singleinspector *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    auto *from = static_cast<t_object *>(sender);
    // A freed part is only forgotten, while the loss of the patcher or the object frees the whole
    // inspector; the rectangle is saved first each time, since forget_content clears the view it
    // is read from.
    if (msg == S("free")) {
        if (from == x->inspector)
            x->inspector = nullptr;
        else if (from == x->search)
            x->search = nullptr;
        else if (from == x->tab)
            x->tab = nullptr;
        else if (from == x->view) {
            save_viewrect(x);
            x->view = nullptr;
        } else if (from == x->inspector_patcher) {
            save_viewrect(x);
            forget_content(x);
            object_detach_byptr(x, x->inspector_patcher);
            x->inspector_patcher = nullptr;
            object_free(x);
        } else if (from == x->inspectee) {
            save_viewrect(x);
            object_free(x);
        }
        return nullptr;
    }
    if (msg == S("attr_modified")) {
        // The changed attribute's name is asked of the attribute object that comes as the data.
        t_symbol *name = data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
        // A change of the active tab selects the category by the tab's name, unless the name is
        // empty.
        if (from == x->tab && name == S("activetab")) {
            t_symbol *tabname = object_attr_getsym(x->tab, S("activetabname"));
            if (tabname && tabname != _sym_nothing)
                singleinspector_change_category(x, tabname);
        } else if (from == x->inspectee && name) {
            // A row is redrawn only in the case where singleinspector_fontupdate answers 1.
            if (singleinspector_fontupdate(x, name) && insp(x))
                jinspector_redrawattribute(insp(x), name);
        } else if (from == x->view && name == S("rect")) {
            singleinspector_resized(x);
        }
        return nullptr;
    }
    // The search field hands over its text as the data.
    if (from == x->search && msg == S("searchtext"))
        singleinspector_searchtext(x, static_cast<t_symbol *>(data));
    return nullptr;
}

void singleinspector_getcommontabname(t_singleinspector *x, t_symbol **name)
{
    if (!name)
        return;
    t_symbol *answer = nullptr;
    // The object's own name for the common tab, otherwise the translated "Color".
    if (x && x->inspectee && object_getmethod(x->inspectee, S("inspector_getcommontabname")))
        answer = static_cast<t_symbol *>(object_method(x->inspectee, S("inspector_getcommontabname")));
    *name = answer ? answer : gensym_tr("Color");
}

void singleinspector_getcommontabfiltermethod(t_singleinspector *x, void **fn)
{
    if (!fn)
        return;
    void *answer = nullptr;
    // The object's own filter, otherwise the colour-attribute filter.
    if (x && x->inspectee && object_getmethod(x->inspectee, S("inspector_getcommontabfiltermethod")))
        answer = object_method(x->inspectee, S("inspector_getcommontabfiltermethod"));
    *fn = answer ? answer : reinterpret_cast<void *>(jinspector_color_attrfilter);
}

t_object *singleinspector_getfontview(t_singleinspector *x, void *, t_atom *rv)
{
    // A single inspector is its own font view: the font panel talks to it, and it passes the
    // font on to the object's font attributes.
    if (x && rv)
        atom_setobj(rv, x);
    return x ? &x->ob : nullptr;
}

void singleinspector_updatelookandfeel(t_singleinspector *x)
{
    // Nothing happens when there is no system font preference.
    t_symbol *f = preferences_getsym("system_fontname");
    if (!x || !f)
        return;
    if (x->tab)
        object_attr_setsym(x->tab, S("fontname"), f);
    if (x->search)
        object_attr_setsym(x->search, S("fontname"), f);
}

void singleinspector_patcherview_invis(t_singleinspector *x, t_object *)
{
    // Column widths are kept per class name only when there is an inspector with a data view.
    t_symbol *cls = inspectee_class(x);
    if (!cls || !insp(x) || !insp(x)->dv)
        return;
    t_dictionary *d = nullptr;
    jdataview_savecolumnwidths(reinterpret_cast<t_jdataview *>(insp(x)->dv), &d);
    // When the data view gives no dictionary, the widths saved earlier are kept.
    if (!d)
        return;
    auto it = widths().find(cls);
    // The dictionary it replaces is freed here, since this table owns it.
    if (it != widths().end() && it->second)
        object_free(it->second);
    widths()[cls] = d;
}

// ---- enablers ----

namespace {
// The object's answer to an enabling question, asked with up to two arguments.
long ask_enable(t_singleinspector *x, const char *hook, void *a, void *b = nullptr)
{
    // 0 when the object lacks the method; any nonnull answer counts as 1.
    if (!x || !x->inspectee || !object_getmethod(x->inspectee, S(hook)))
        return 0;
    return object_method(x->inspectee, S(hook), a, b) ? 1 : 0;
}
} // namespace

long singleinspector_addattr_enable(t_singleinspector *x, t_symbol *s) { return ask_enable(x, "addattr_enable", s); }
long singleinspector_removeattr_enable(t_singleinspector *x, t_symbol *)
{
    t_attreditor *row = selected_row(x);
    // Enabled only with a selected row, whose name is asked about.
    return row ? ask_enable(x, "removeattr_enable", row->name) : 0;
}
long singleinspector_command_enable(t_singleinspector *x, t_symbol *s)
{
    t_attreditor *row = selected_row(x);
    // The command and the selected row's name, or null with no selection, are passed to the
    // object.
    return ask_enable(x, "command_enable", s, row ? row->name : nullptr);
}
long singleinspector_copyattribute_enable(t_singleinspector *x, t_symbol *)
{
    t_attreditor *row = selected_row(x);
    // Enabled only when the selected row has something to revert to.
    return row && row->revertcount > 0 ? 1 : 0;
}
long singleinspector_revert_enable(t_singleinspector *x, t_symbol *) { return attreditor_revert_enabled(selected_row(x)); }
long singleinspector_setdefault_enable(t_singleinspector *x, t_symbol *)
{
    return attreditor_setdefault_enabled(selected_row(x));
}
long singleinspector_setnameddefault_enable(t_singleinspector *x, t_symbol *)
{
    return attreditor_setnameddefault_enabled(selected_row(x));
}
long singleinspector_undo_enable(t_singleinspector *x, t_symbol *s)
{
    return jinspector_viewundo_enabled(object_view(x), s);
}
// Needs both the "canshowattrs" flag and an inspector.
long singleinspector_showattrs_enable(t_singleinspector *x, t_symbol *) { return x && x->canshowattrs && x->inspector ? 1 : 0; }

long singleinspector_updatecommand(t_singleinspector *x, t_symbol *command, long *handled)
{
    // Marked handled up front; the mark is taken back only when no entry matches. A null inspector
    // or command returns 0 still marked handled.
    if (handled)
        *handled = 1;
    if (!x || !command)
        return 0;
    const struct {
        const char *name;
        long (*fn)(t_singleinspector *, t_symbol *);
    } rows[] = {
        {"addattr_single", singleinspector_addattr_enable},   {"removeattr_single", singleinspector_removeattr_enable},
        {"loadskin", singleinspector_command_enable},         {"saveskin", singleinspector_command_enable},
        {"listpaths", singleinspector_command_enable},        {"defaultdefaults", singleinspector_command_enable},
        {"showprefsfolder", singleinspector_command_enable},  {"copyattribute", singleinspector_copyattribute_enable},
        {"revert", singleinspector_revert_enable},            {"setdefault", singleinspector_setdefault_enable},
        {"setnameddefault", singleinspector_setnameddefault_enable}, {"undo", singleinspector_undo_enable},
        {"redo", singleinspector_undo_enable},                {"showattrs", singleinspector_showattrs_enable},
    };
    // The check mark of "showattrs" is the "Attribute" column's visibility.
    if (command == S("showattrs") && insp(x))
        jmenu_command_setstate(command, jinspector_attrnamesvisible(insp(x)) ? 1 : 0);
    // Matched by symbol; e.g. "redo" reaches singleinspector_undo_enable with "redo" as its
    // command.
    for (const auto &r : rows)
        if (command == S(r.name))
            return r.fn(x, command);
    if (handled)
        *handled = 0;
    return 0;
}

// ---- commands ----

void *singleinspector_addattr(t_singleinspector *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    if (!x || !x->inspectee)
        return nullptr;
    t_atom answer;
    // Defaults to the long 0, so the inspector adds a row only when the object answers with a
    // symbol, the added attribute's name.
    atom_setlong(&answer, 0);
    object_method_typed(x->inspectee, S("addattr"), ac, av, &answer);
    if (atom_gettype(&answer) == atomtype_sym && insp(x))
        jinspector_attr_added(insp(x), atom_getsym(&answer));
    if (rv)
        *rv = answer;
    return nullptr;
}

void *singleinspector_removeattr(t_singleinspector *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    t_attreditor *row = selected_row(x);
    if (!row || !x->inspectee)
        return nullptr;
    // The name is copied out of the row before the object is asked to remove the attribute.
    t_symbol *name = row->name;
    t_atom arg, answer;
    atom_setsym(&arg, name);
    atom_setlong(&answer, 0);
    object_method_typed(x->inspectee, S("removeattr"), 1, &arg, &answer);
    // The row is taken away only when the object answers a nonzero long.
    if (atom_gettype(&answer) == atomtype_long && atom_getlong(&answer) != 0 && insp(x))
        jinspector_attr_deleted(insp(x), name);
    if (rv)
        *rv = answer;
    return nullptr;
}

void *singleinspector_command(t_singleinspector *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (!x || !x->inspectee || !s)
        return nullptr;
    t_atom answer;
    t_attreditor *row = selected_row(x);
    // The default answer is the selected row's name, or _sym_nothing; an object without the method
    // gets this answer back unchanged.
    atom_setsym(&answer, row && row->name ? row->name : _sym_nothing);
    t_messlist *m = class_mess(object_class(x->inspectee), s);
    if (!m || !m->m_fun) {
        if (rv)
            *rv = answer;
        return nullptr;
    }
    if (m->m_type[0] == atomtype_private) {
        // A private method is called directly: (arguments, result atom); its pointer-sized answer
        // becomes the result when it gives one.
        void *r = object_method(x->inspectee, s, ac, av, &answer);
        // A null return leaves whatever the method wrote into the answer, or the default.
        if (r)
            atom_setlong(&answer, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r)));
    } else if (m->m_type[0] == atomtype_gimmeback) {
        object_method_typed(x->inspectee, s, ac, av, &answer);
    } else {
        // A typed method with its own argument list (a name for "loadskin", nothing for
        // "saveskin"): its answer (1 done, 0 not) becomes the result.
        void *r = typedmess_fun(x->inspectee, m, s, ac, av);
        atom_setlong(&answer, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r)));
    }
    if (rv)
        *rv = answer;
    return nullptr;
}

void *singleinspector_copyattribute(t_singleinspector *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (insp(x))
        jinspector_copy(insp(x));
    return nullptr;
}

void *singleinspector_revert(t_singleinspector *x, t_symbol *, long, t_atom *, t_atom *)
{
    // Revert, default and named default act only on a selected row; with none they do nothing.
    if (t_attreditor *row = selected_row(x))
        jinspector_tool_revert(insp(x), row);
    return nullptr;
}

void *singleinspector_setdefault(t_singleinspector *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (t_attreditor *row = selected_row(x))
        jinspector_tool_default(insp(x), row);
    return nullptr;
}

void *singleinspector_setnameddefault(t_singleinspector *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (t_attreditor *row = selected_row(x))
        jinspector_tool_settonamedvalue(insp(x), row);
    return nullptr;
}

void *singleinspector_undo(t_singleinspector *x, t_symbol *s, long, t_atom *, t_atom *rv)
{
    return jinspector_viewundo(object_view(x), s, rv);
}

void *singleinspector_showattrs(t_singleinspector *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (!x || !x->canshowattrs || !insp(x))
        return nullptr;
    // Toggles the "Attribute" column and also passes the new state to jinspector_setshowattrs.
    const long on = !jinspector_attrnamesvisible(insp(x));
    jinspector_showattrnames(insp(x), on);
    jinspector_setshowattrs(on);
    return nullptr;
}
