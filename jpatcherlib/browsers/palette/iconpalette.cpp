// The icon palette box: its record, class, messages and attributes, the object records it makes
// from the lookup entries, and the class-wide layout parameters.
#include "jpatcherlib/browsers/palette/iconpalette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "jpatcherlib/browsers/lists/sectionbox.h"
#include "jpatcherlib/browsers/objdata.h"

namespace {

using nox_kernel_internal::as_method;

t_symbol *S(const char *s) { return gensym(s); }

// The registered class: null until iconpalette_initclass has run, and also the guard that makes
// that function register only once.
t_noxclass *s_iconpalette = nullptr;

// The bound applied to each layout parameter, in cells: a parameter of 20 is stored as 10 and one
// of -15 as -10.
constexpr double kLargestParam = 10.;

// The default cell is 68 by 54 pixels, and both view pointers stay null until a patcher view sends
// "newpatcherview". Every field gets a value before jbox_endnew receives the arguments.
void *iconpalette_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_iconpalette *>(
        jbox_alloc(s_iconpalette, JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH, argc, argv));
    if (!x)
        return nullptr;
    x->rootitem = nullptr;
    x->view = nullptr;
    x->xsize = 68;
    x->ysize = 54;
    x->selectedname = _sym_nothing;
    x->fontname = _sym_nothing;
    x->dragrole = S("object");
    x->scrollpos = 0.;
    x->cats = {};
    return jbox_endnew(&x->box, argc, argv);
}

// Detaching first means a view that outlives the box no longer reaches it. This runs on free,
// before a new view is adopted, and when the view is freed.
void iconpalette_forgetview(t_iconpalette *x)
{
    if (x->view)
        x->view->detach();
    x->view = nullptr;
    x->rootitem = nullptr;
}

// The view is cut off before the category records are freed, so it cannot reach records that are
// gone.
void iconpalette_free(t_iconpalette *x)
{
    iconpalette_forgetview(x);
    catinfo_array_free(&x->cats);
    jbox_free(&x->box);
}

// Answers null whether or not a view was given. A null view leaves the current view in place.
void *iconpalette_newpatcherview(t_iconpalette *x, t_object *view)
{
    if (!view)
        return nullptr;
    auto *c = new ContainedComponent(x);
    iconpalette_forgetview(x); // an earlier view keeps its component; the box follows the latest one
    x->view = c;
    x->rootitem = c->rootItem();
    sectionbox_handtoview(&x->box, view, c);
    return nullptr;
}

// Disclosure states are saved while the pointer is still valid, because iconpalette_forgetview
// drops it.
void *iconpalette_freepatcherview(t_iconpalette *x, t_object *)
{
    if (x->view)
        x->view->saveCategoryDisclosureStates();
    iconpalette_forgetview(x);
    return nullptr;
}

// The tree is told to lay out again only when a view with a root item exists, but the box is
// redrawn in every case.
void iconpalette_refresh(t_iconpalette *x)
{
    if (x->view && x->view->rootItem())
        x->view->rootItem()->treeHasChanged();
    jbox_redraw(&x->box);
}

// Takes up to seven atoms, in the order of the fields array below. Atoms past the seventh are
// ignored, and fields without an atom keep their value. The parameters are class-wide, so every
// palette changes, though only this box is refreshed.
void *iconpalette_params_msg(t_iconpalette *x, t_symbol *, long argc, t_atom *argv)
{
    t_iconpalette_params &p = iconpalette_params();
    float *fields[] = {&p.iconsize, &p.fontsize, &p.horizmargin, &p.topmargin,
                       &p.label_margin, &p.textselectionborder, &p.iconselectionborder};
    // Each is a fraction of the cell: a value that is not a number is refused and the others are
    // held to ±10 cells, so no picture, highlight or font is laid out millions of pixels large.
    for (long i = 0; argv && i < argc && i < 7; i++) {
        const double v = atom_getfloat(argv + i);
        if (std::isfinite(v))
            *fields[i] = static_cast<float>(std::clamp(v, -kLargestParam, kLargestParam));
    }
    iconpalette_refresh(x);
    return nullptr;
}

// An atom read as an integer, saturated to 32 bits.
int32_t int32_of(const t_atom *a)
{
    // Example: 5000000000 becomes 2147483647, and -5000000000 becomes -2147483648.
    return static_cast<int32_t>(std::clamp<t_atom_long>(atom_getlong(a), INT32_MIN, INT32_MAX));
}

// One argument changes only xsize. No range is enforced here beyond 32 bits; iconpalette_cellwidth
// and iconpalette_cellheight later hold each side to 1 to kLargestCell.
void *iconpalette_size(t_iconpalette *x, t_symbol *, long argc, t_atom *argv)
{
    if (argv && argc > 0)
        x->xsize = int32_of(argv);
    if (argv && argc > 1)
        x->ysize = int32_of(argv + 1);
    iconpalette_refresh(x);
    return nullptr;
}

// The attribute setter goes through "size" with the current ysize, so setting the attribute also
// refreshes the view. With no argument nothing changes, and it still reports no error.
t_noxerr iconpalette_setxsize(t_iconpalette *x, void *, long argc, t_atom *argv)
{
    if (argc > 0 && argv) {
        t_atom a[2];
        atom_setlong(a, atom_getlong(argv));
        atom_setlong(a + 1, x->ysize);
        iconpalette_size(x, nullptr, 2, a);
    }
    return NOX_ERR_NONE;
}

// The mirror of the xsize setter: it pairs the new ysize with the current xsize.
t_noxerr iconpalette_setysize(t_iconpalette *x, void *, long argc, t_atom *argv)
{
    if (argc > 0 && argv) {
        t_atom a[2];
        atom_setlong(a, x->xsize);
        atom_setlong(a + 1, atom_getlong(argv));
        iconpalette_size(x, nullptr, 2, a);
    }
    return NOX_ERR_NONE;
}

// A null out pointer is accepted and nothing is written.
void *iconpalette_getname(t_iconpalette *x, t_symbol **out)
{
    if (out)
        *out = x->selectedname;
    return nullptr;
}

void *iconpalette_getcategories(t_iconpalette *x, long *count, t_symbol ***names)
{
    catinfo_array_getnames(&x->cats, count, names);
    return nullptr;
}

// Without a view or a name this does nothing.
void *iconpalette_scrolltocategory(t_iconpalette *x, t_symbol *name)
{
    if (x->view && name)
        x->view->scrollToCategory(juce::String::fromUTF8(name->name));
    return nullptr;
}

// The order matters: the records are rebuilt first, so regenerateTree builds from the new
// categories. Disclosure states are saved beforehand unless the view reports itself fresh.
void *iconpalette_performfilter(t_iconpalette *x, t_objdata_filterfn fn, void *userdata, t_ptr_int flags,
                                t_ptr_int count, t_object **kinds)
{
    t_hashtab *result = objdata_performfilter(fn, userdata, static_cast<int>(flags), static_cast<long>(count), kinds);
    // Frees the replaced records and the result table.
    catinfo_array_rebuild(&x->cats, result, iconpalette_makeobjectinfo);
    if (x->view) {
        if (!x->view->isFresh())
            x->view->saveCategoryDisclosureStates();
        x->view->regenerateTree();
    }
    return nullptr;
}

// A null name or the nothing symbol opens every section; any other name opens only that section.
void *iconpalette_disclosecategory(t_iconpalette *x, t_symbol *name)
{
    if (!x->view)
        return nullptr;
    if (!name || name == _sym_nothing)
        x->view->discloseAllSections();
    else
        x->view->discloseOnlySection(juce::String::fromUTF8(name->name));
    return nullptr;
}

// Passes the created object on to the box's listeners as a "dragobjectcreated" notification.
void *iconpalette_dragobjectcreated(t_iconpalette *x, t_object *o)
{
    object_notify(x, S("dragobjectcreated"), o);
    return nullptr;
}

// Passes the clicked symbol on to listeners as "iconaltclicked".
void *iconpalette_iconaltclicked(t_iconpalette *x, t_symbol *s)
{
    object_notify(x, S("iconaltclicked"), s);
    return nullptr;
}

// The count travels back as a pointer-sized integer in the method's return value, and is 0 when
// there is no view.
void *iconpalette_count(t_iconpalette *x)
{
    const long n = x->view ? x->view->getItemCount() : 0;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(n));
}

} // namespace

// A function-local static, made on first call with the struct's defaults and shared by every
// palette box.
t_iconpalette_params &iconpalette_params()
{
    static t_iconpalette_params p;
    return p;
}

// Example: an xsize of 0 gives 1, an xsize of 10000 gives 4096, and a null box gives 1.
int iconpalette_cellwidth(t_iconpalette *x) { return x ? std::clamp<int32_t>(x->xsize, 1, kLargestCell) : 1; }
int iconpalette_cellheight(t_iconpalette *x) { return x ? std::clamp<int32_t>(x->ysize, 1, kLargestCell) : 1; }

// The entry is kept as the record's borrowed info, not copied. A value that is absent or is not a
// symbol counts as missing. This answers null when the record cannot be made.
t_objectinfo *iconpalette_makeobjectinfo(t_dictionary *entry)
{
    t_objectinfo *r = iconpalette_objectinfo_new();
    if (!r)
        return nullptr;
    // Interned once, on the first call, and reused by every later entry.
    static t_symbol *const s_name = S("name"), *const s_digest = S("digest"), *const s_object = S("object"),
                           *const s_pic = S("pic"), *const s_caption = S("palette_caption"),
                           *const s_action = S("palette_action");
    auto sym = [entry](t_symbol *key) -> t_symbol * {
        t_atom a;
        if (dictionary_getatom(entry, key, &a) == NOX_ERR_NONE && a.type == atomtype_sym)
            return a.value.w_sym;
        return nullptr;
    };
    t_symbol *name = sym(s_name);
    r->name = name ? name : _sym_nothing;
    r->kind = s_object;
    t_symbol *digest = sym(s_digest);
    r->digest = digest ? digest : _sym_nothing;
    r->info = entry;
    // A missing picture stays null here; the PaletteIcon constructor replaces it with the default
    // picture.
    r->pic = sym(s_pic);
    // An entry without an action (with or without a caption) acts as its name; without a caption
    // it shows its action.
    t_symbol *action = sym(s_action);
    // Example: an entry with name "foo" and neither action nor caption gets action "foo" and
    // caption "foo". With caption "Foo" and no action, it gets action "foo" and caption "Foo".
    r->palette_action = action ? action : r->name;
    t_symbol *caption = sym(s_caption);
    r->palette_caption = caption ? caption : r->palette_action;
    return r;
}

// The record class is registered before the box class. s_iconpalette is set last, after the class
// is registered under the box namespace.
void iconpalette_initclass(void)
{
    if (s_iconpalette)
        return;
    iconpalette_objectinfo_initclass();
    t_noxclass *c = class_new("iconpalette", as_method(iconpalette_new), as_method(iconpalette_free),
                              sizeof(t_iconpalette), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    sectionbox_addviewmessages(c);
    class_addmethod(c, as_method(iconpalette_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_params_msg), "params", atomtype_gimme, 0);
    class_addmethod(c, as_method(iconpalette_size), "size", atomtype_gimme, 0);
    class_addmethod(c, as_method(iconpalette_getname), "getname", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_getcategories), "getcategories", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_scrolltocategory), "scrolltocategory", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_performfilter), "performfilter", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_disclosecategory), "disclosecategory", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_dragobjectcreated), "dragobjectcreated", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_iconaltclicked), "iconaltclicked", atomtype_private, 0);
    class_addmethod(c, as_method(iconpalette_count), "count", atomtype_private, 0);
    class_addattr(c, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr, offsetof(t_iconpalette, dragrole)));
    // xsize and ysize have setters that refresh the view; the other attributes are stored
    // directly, with no refresh.
    class_addattr(c, attr_offset_new("xsize", _sym_int32, 0, nullptr, as_method(iconpalette_setxsize),
                                     offsetof(t_iconpalette, xsize)));
    class_addattr(c, attr_offset_new("ysize", _sym_int32, 0, nullptr, as_method(iconpalette_setysize),
                                     offsetof(t_iconpalette, ysize)));
    class_addattr(c, attr_offset_new("fontname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_iconpalette, fontname)));
    class_addattr(c, attr_offset_new("selectedname", _sym_symbol, 0, nullptr, nullptr,
                                     offsetof(t_iconpalette, selectedname)));
    class_addattr(c, attr_offset_new("scrollpos", _sym_float64, 0, nullptr, nullptr, offsetof(t_iconpalette, scrollpos)));
    class_register(_sym_box, c);
    s_iconpalette = c;
}
