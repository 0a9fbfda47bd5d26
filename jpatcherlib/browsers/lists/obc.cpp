// The objects-by-category box "obc": the object lookup data as a sectioned list, one collapsible
// section per category and one row per class. The explorer refills it with "performfilter" and
// drives it with the category messages; the box tells its listeners of count changes, option-clicks
// and double-clicks. Also the explorer's text matcher obc_searchtext.
#include <cstring>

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
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/lists/sectionbox.h"
#include "jpatcherlib/browsers/objdata.h"

namespace {

using nox_kernel_internal::as_method;

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_obc = nullptr;

// Folds only ASCII 'A' to 'Z'. Every other byte, including each byte of a multi-byte UTF-8
// character, passes unchanged, so non-ASCII text is compared exactly.
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// The byte length of the one UTF-8 character the text holds, or 0 when it holds none or more.
size_t one_character(const char *p)
{
    const size_t n = std::strlen(p);
    if (n == 0)
        return 0;
    size_t i = 1;
    while (i < n && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80)
        i++;
    // For example, "é" is 0xC3 0xA9: n is 2, p[1] is a continuation byte, so i reaches 2 and the
    // result is 2. For "ab", p[1] is not a continuation byte, so i stops at 1, which is not n, and
    // the result is 0.
    return i == n ? n : 0;
}

// A plain scan that tries the pattern at each position of the text, ignoring ASCII case. An empty
// pattern matches any text, and a non-empty pattern never matches empty text.
bool contains_nocase(const char *text, const char *pattern)
{
    const size_t n = std::strlen(pattern);
    if (n == 0)
        return true;
    for (const char *t = text; *t; t++) {
        size_t k = 0;
        while (k < n && t[k] && lower(static_cast<unsigned char>(t[k])) == lower(static_cast<unsigned char>(pattern[k])))
            k++;
        if (k == n)
            return true;
    }
    return false;
}

void *obc_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_obc *>(jbox_alloc(s_obc, kSectionBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    // The defaults are set before jbox_endnew so they are already in place when it runs on the
    // same arguments.
    x->view = nullptr;
    x->selectedname = _sym_nothing;
    x->fontname = _sym_nothing;
    x->dragrole = S("object");
    x->scrollpos = 0.;
    x->cats = {};
    return jbox_endnew(&x->box, argc, argv);
}

void obc_forgetview(t_obc *x)
{
    // Detaching the component keeps it from reaching this box afterwards. Clearing the pointer
    // makes every message below treat the box as having no view.
    if (x->view)
        x->view->detach();
    x->view = nullptr;
}

void obc_free(t_obc *x)
{
    obc_forgetview(x);
    catinfo_array_free(&x->cats);
    jbox_free(&x->box);
}

void *obc_newpatcherview(t_obc *x, t_object *view)
{
    if (!view)
        return nullptr;
    auto *c = new ObjectsByCategoryComponent(x);
    obc_forgetview(x); // an earlier view keeps its component; the box follows the latest one
    x->view = c;
    sectionbox_handtoview(&x->box, view, c);
    return nullptr;
}

void *obc_freepatcherview(t_obc *x, t_object *)
{
    // The openness is saved before the view is forgotten so that a later view can restore it.
    if (x->view)
        x->view->saveCategoryOpennessStates();
    obc_forgetview(x);
    return nullptr;
}

void *obc_getcategories(t_obc *x, long *count, t_symbol ***names)
{
    catinfo_array_getnames(&x->cats, count, names);
    return nullptr;
}

void *obc_scrolltocategory(t_obc *x, t_symbol *name)
{
    t_catinfo *c = catinfo_array_find(&x->cats, name);
    // An unknown name, or a box with no view, does nothing.
    if (c && x->view)
        x->view->list().scrollToSectionHeader(c);
    return nullptr;
}

void *obc_getname(t_obc *x, t_symbol **out)
{
    if (out)
        *out = x->selectedname;
    return nullptr;
}

void *obc_performfilter(t_obc *x, t_objdata_filterfn fn, void *userdata, t_ptr_int flags, t_ptr_int count,
                        t_object **kinds)
{
    // A fresh view has shown no categories yet, so saving now would overwrite the openness stored
    // from an earlier view.
    if (x->view && !x->view->isFresh())
        x->view->saveCategoryOpennessStates();
    t_hashtab *result = objdata_performfilter(fn, userdata, static_cast<int>(flags), static_cast<long>(count), kinds);
    // The steps run in this order: rebuild the categories from the filter result, then refill the
    // list, then restore openness. Restoring needs the new sections to exist already.
    catinfo_array_rebuild(&x->cats, result, obc_makeobjectinfo);
    if (x->view) {
        x->view->list().updateContent();
        x->view->setFresh(false);
        x->view->restoreCategoryOpennessStates();
    }
    return nullptr;
}

void *obc_disclosecategory(t_obc *x, t_symbol *name)
{
    if (!x->view)
        return nullptr;
    // A null or empty name opens every category. An unknown name does nothing.
    if (!name || name == _sym_nothing) {
        x->view->discloseAllCategories();
        return nullptr;
    }
    t_catinfo *c = catinfo_array_find(&x->cats, name);
    if (!c)
        return nullptr;
    x->view->discloseCategory(c);
    x->view->list().scrollToSectionHeader(c);
    return nullptr;
}

void *obc_count(t_obc *x)
{
    if (!x->view)
        return nullptr;
    HierarchicalListBox &l = x->view->list();
    // Rows include one header per section. For example, 3 sections holding 10 rows in total leave
    // 7 class rows. With no view the result is null, which reads as 0.
    const long rows = l.getNumRows() - l.getHierarchicalModel()->getNumSections();
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(rows));
}

} // namespace

long obc_searchtext(const char *text, const char *pattern, long wholetext)
{
    if (!text)
        text = "";
    if (!pattern)
        pattern = "";
    // An empty pattern, or one longer than a single character, goes to the substring test, and an
    // empty pattern then gives 1.
    const size_t one = one_character(pattern);
    if (!one)
        return contains_nocase(text, pattern);
    // A single-character pattern matches only when wholetext is nonzero.
    if (!wholetext)
        return 0;
    size_t k = 0;
    // A first match is tried at the start of the text, ignoring ASCII case.
    while (k < one && text[k] && lower(static_cast<unsigned char>(text[k])) == lower(static_cast<unsigned char>(pattern[k])))
        k++;
    if (k == one)
        return 1;
    // Otherwise the match is tried after the first dot, case-sensitively. Pattern "m" against
    // "jit.matrix" gives 1 through "matrix", but pattern "M" gives 0. With "a.b.c", only "b.c" is
    // checked.
    const char *dot = std::strchr(text, '.');
    if (!dot || !dot[1])
        return 0;
    return std::strncmp(dot + 1, pattern, one) == 0;
}

t_objectinfo *obc_makeobjectinfo(t_dictionary *entry)
{
    t_objectinfo *r = obc_objectinfo_new();
    if (!r)
        return nullptr;
    static t_symbol *const s_name = S("name"), *const s_digest = S("digest"), *const s_object = S("object");
    t_symbol *name = nullptr;
    // A missing or null name becomes _sym_nothing.
    r->name = dictionary_getsym(entry, s_name, &name) == NOX_ERR_NONE && name ? name : _sym_nothing;
    r->kind = s_object;
    t_atom a;
    // A missing digest leaves the record's digest as obc_objectinfo_new set it, and a non-symbol
    // digest becomes _sym_nothing.
    if (dictionary_getatom(entry, s_digest, &a) == NOX_ERR_NONE)
        r->digest = a.type == atomtype_sym ? a.value.w_sym : _sym_nothing;
    // The record keeps the entry pointer itself.
    r->info = entry;
    return r;
}

void obc_initclass(void)
{
    // Running this a second time does nothing. The record class is set up first because every row
    // this box builds is one of its records.
    if (s_obc)
        return;
    obc_objectinfo_initclass();
    t_noxclass *c = class_new("obc", as_method(obc_new), as_method(obc_free), sizeof(t_obc), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    sectionbox_addviewmessages(c);
    class_addmethod(c, as_method(obc_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, as_method(obc_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, as_method(obc_getcategories), "getcategories", atomtype_private, 0);
    class_addmethod(c, as_method(obc_scrolltocategory), "scrolltocategory", atomtype_private, 0);
    class_addmethod(c, as_method(obc_getname), "getname", atomtype_private, 0);
    class_addmethod(c, as_method(obc_performfilter), "performfilter", atomtype_private, 0);
    class_addmethod(c, as_method(obc_disclosecategory), "disclosecategory", atomtype_private, 0);
    class_addmethod(c, as_method(obc_count), "count", atomtype_private, 0);
    class_addattr(c, attr_offset_new("fontname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_obc, fontname)));
    // getname reads selectedname.
    class_addattr(c, attr_offset_new("selectedname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_obc, selectedname)));
    class_addattr(c, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr, offsetof(t_obc, dragrole)));
    class_addattr(c, attr_offset_new("scrollpos", _sym_float64, 0, nullptr, nullptr, offsetof(t_obc, scrollpos)));
    class_register(_sym_box, c);
    s_obc = c;
}
