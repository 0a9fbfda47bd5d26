// The reference list box "refbar": the reference sections of one class (inlets, outlets, arguments,
// messages, attributes, examples, related documents, tags, constructors) or one section per key of
// any dictionary of categories, each row a record with its icon, bold name and description. It
// filters its rows by a text, reports the selected row, opens tutorials and vignettes on a
// double-click and offers rows for dragging. Also the shared box steps of both list-form boxes.
#include <cstring>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/refpage.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/lists/sectionbox.h"

namespace {

using nox_kernel_internal::as_method;

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_refbar = nullptr;

// The sections made for a class: key, label (translated when made), kind of its records.
struct SectionKind {
    const char *key, *label, *kind;
};
// The order of this table is the order of the sections in the box. No kind here is "object", so
// fetchDigest skips records made from it unless something later changes their kind.
const SectionKind kClassSections[] = {
    {"inlets", "Inlets", nullptr},          {"outlets", "Outlets", nullptr},
    {"objargs", "Arguments", "argument"},   {"methods", "Messages", "message"},
    {"attributes", "Attributes", "attribute"}, {"examples", "Examples", nullptr},
    {"seealsos", "See Also", nullptr},      {"tags", "Tags", nullptr},
    {"constructors", "Constructors", nullptr},
};

// A null or empty namespace means the box namespace.
t_symbol *namespace_of(t_symbol *ns) { return !ns || ns == _sym_nothing ? _sym_box : ns; }

// A digest holding either of these texts is treated as no digest. A null symbol is not treated as
// one.
bool is_placeholder(t_symbol *s) { return s && (!std::strcmp(s->name, "TEXT HERE") || !std::strcmp(s->name, "TEXT_HERE")); }

void drop_sections(t_refbar *x)
{
    // The loop runs only while the array exists. Every field is reset at the end, so a second call
    // finds nothing to free.
    for (t_atom_long i = 0; x->categories && i < x->count; i++)
        catinfo_list_free(x->categories[i]);
    if (x->categories)
        sysmem_freeptr(x->categories);
    if (x->table)
        object_free(x->table);
    x->categories = nullptr;
    x->table = nullptr;
    x->count = 0;
}

// Room for n sections and the key table.
bool make_sections(t_refbar *x, long n)
{
    // The count is not reset here, and build_section appends at x->count. Call this only with
    // count at 0, either on a new box or after drop_sections.
    x->table = hashtab_new(0);
    if (x->table)
        hashtab_flags(x->table, HASHTAB_FLAG_KEEP);
    // The array is cleared, so unused slots stay null. For n of 0 no array is made, and success
    // then depends on the table alone.
    x->categories = n > 0 ? static_cast<t_catinfo_list **>(
                                sysmem_newptrclear(static_cast<t_ptr_size>(n) * sizeof(t_catinfo_list *)))
                          : nullptr;
    return x->table && (n == 0 || x->categories);
}

// One section from the dictionary's entry under the key; its records get `kind` (the see-also
// section classifies each; null leaves it null). Appended to the box's sections.
void build_section(t_refbar *x, t_dictionary *d, t_symbol *key, t_symbol *label, t_symbol *kind, bool classify)
{
    t_catinfo_list *cat = catinfo_list_new(key, label, 1);
    if (!cat)
        return;
    // The section is counted and stored under its key before its entries are read. A key with no
    // sub-dictionary therefore still gives an empty section, and a class shows all nine sections.
    x->categories[x->count++] = cat;
    hashtab_store(x->table, key, reinterpret_cast<t_object *>(cat));
    t_object *sub = nullptr;
    if (!d || dictionary_getdictionary(d, key, &sub) != NOX_ERR_NONE || !sub)
        return;
    auto *entries = reinterpret_cast<t_dictionary *>(sub);
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(entries, &n, &keys) != NOX_ERR_NONE || !keys)
        return;
    t_symbol *objargname = S("OBJARG_NAME");
    for (long i = 0; i < n; i++) {
        // The OBJARG_NAME key never becomes a row.
        if (keys[i] == objargname)
            continue;
        t_objectinfo *r = obc_objectinfo_new();
        if (!r)
            continue;
        r->name = keys[i];
        r->classnamespace = x->classnamespace;
        t_object *entry = nullptr;
        t_symbol *digest = nullptr;
        // A digest is taken only when the entry is a dictionary with a digest symbol that is not
        // placeholder text.
        if (dictionary_getdictionary(entries, keys[i], &entry) == NOX_ERR_NONE && entry &&
            dictionary_getsym(reinterpret_cast<t_dictionary *>(entry), S("digest"), &digest) == NOX_ERR_NONE &&
            !is_placeholder(digest))
            r->digest = digest;
        r->kind = kind;
        if (classify)
            objectinfo_getseealso_docinfo(r);
        linklist_append(cat->objects, r);
    }
    dictionary_freekeys(entries, n, keys);
}

// Only valid for the base of a t_refbar.
t_refbar *refbar_of(t_sectionlistbox *b) { return reinterpret_cast<t_refbar *>(b); }

void *refbar_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_refbar *>(jbox_alloc(s_refbar, kSectionBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    sectionbox_init(&x->base);
    x->objectname = _sym_nothing;
    x->classnamespace = nullptr;
    x->categories = nullptr;
    x->count = 0;
    x->table = nullptr;
    atom_setsym(x->selecteditem, _sym_nothing);
    atom_setsym(x->selecteditem + 1, _sym_nothing);
    // The box's dictionary attributes are applied before the sections are built, so its objectname
    // and classnamespace decide which class is described. An unset namespace then falls back to
    // box.
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    x->classnamespace = namespace_of(x->classnamespace);
    if (t_dictionary *info = object_refpage_get_class_info_fromclassname_ex(x->classnamespace, x->objectname)) {
        // n is 9 here, one section per table entry, and each build_section call fills one slot.
        constexpr long n = sizeof kClassSections / sizeof kClassSections[0];
        if (make_sections(x, n))
            for (const SectionKind &k : kClassSections)
                build_section(x, info, S(k.key), gensym_tr(k.label), k.kind ? S(k.kind) : nullptr,
                              !std::strcmp(k.key, "seealsos"));
    }
    jbox_ready(&x->base.box);
    return x;
}

void refbar_free(t_refbar *x)
{
    sectionbox_forgetcomponent(&x->base);
    drop_sections(x);
    jbox_free(&x->base.box);
}

void *refbar_dictionary_categories(t_refbar *x, t_dictionary *d)
{
    // The old sections go first, so make_sections starts from a count of 0.
    drop_sections(x);
    long n = 0;
    t_symbol **keys = nullptr;
    if (d && dictionary_getkeys_ordered(d, &n, &keys) == NOX_ERR_NONE && keys) {
        if (make_sections(x, n))
            for (long i = 0; i < n; i++)
                build_section(x, d, keys[i], gensym_tr(keys[i]->name), S("object"), false);
        dictionary_freekeys(d, n, keys);
    } else {
        // A null dictionary, or one whose keys cannot be read, leaves zero sections but still a
        // key table.
        make_sections(x, 0);
    }
    if (x->base.component)
        x->base.component->list().updateContent();
    return nullptr;
}

void refbar_mark(t_sectionlistbox *b, t_objectinfo_filterfn filter, const char *text)
{
    t_refbar *x = refbar_of(b);
    for (t_atom_long i = 0; x->categories && i < x->count; i++)
        catinfo_list_filter(x->categories[i], filter, const_cast<char *>(text));
}

void *refbar_perform_filter_contains(t_refbar *x, t_symbol *s)
{
    sectionbox_filter(&x->base, x->base.contains, s, sectionlists_contains, refbar_mark);
    return nullptr;
}

void *refbar_perform_filter_startswith(t_refbar *x, t_symbol *s)
{
    sectionbox_filter(&x->base, x->base.startswith, s, sectionlists_startswith, refbar_mark);
    return nullptr;
}

void *refbar_newpatcherview(t_refbar *x, t_object *view)
{
    // Showing the new view with an empty starts-with filter shows every row.
    if (view && sectionbox_newview(&x->base, view, new refbarComponent(x)))
        refbar_perform_filter_startswith(x, _sym_nothing);
    return nullptr;
}

void *refbar_getcategories(t_refbar *x, long *count, t_symbol ***keys)
{
    catinfo_list_getkeys(x->categories, static_cast<long>(x->count), count, keys);
    return nullptr;
}

void *refbar_scrolltocategory(t_refbar *x, t_symbol *key)
{
    sectionbox_scrollto(&x->base, catinfo_list_find(x->categories, static_cast<long>(x->count), key));
    return nullptr;
}

} // namespace

// ---- the model ---------------------------------------------------------------------------------

t_catinfo_list **refbar::sections(long &count)
{
    t_refbar *x = box ? refbar_of(box) : nullptr;
    count = x ? static_cast<long>(x->count) : 0;
    return x ? x->categories : nullptr;
}

juce::String refbar::getSectionHeaderName(void *s)
{
    // Headers show the translated label, not the key.
    return s ? sectionlists_text(static_cast<t_catinfo_list *>(s)->label) : juce::String();
}

void refbar::fetchDigest(t_objectinfo *r)
{
    // Only rows of kind "object", the ones made by dictionary_categories, get their digest from
    // the class's reference info.
    if (r->kind != S("object"))
        return;
    if (t_dictionary *info = object_refpage_get_class_info_fromclassname_ex(namespace_of(r->classnamespace), r->name)) {
        t_symbol *digest = nullptr;
        // The digest and the info are set together, and only when the info has a digest symbol.
        // Otherwise the record is left as it was.
        if (dictionary_getsym(info, S("digest"), &digest) == NOX_ERR_NONE && digest) {
            r->digest = digest;
            r->info = info;
        }
    }
}

// A line is drawn under a header only when its section is open and has marked rows.
bool refbar::headerBottomLine(t_catinfo_list *s) { return s->open && s->nummarked != 0; }

void refbar::selectedRowsChangedInSection(void *s, int row)
{
    t_objectinfo *r = recordAt(s, row);
    if (!r || !box)
        return;
    object_attr_setsym(box, S("selectedname"), r->name);
    t_atom item[2];
    atom_setsym(item, static_cast<t_catinfo_list *>(s)->key);
    atom_setsym(item + 1, r->name);
    // selecteditem pairs the section key with the row name. For example, selecting "bang" in the
    // messages section gives "methods bang".
    object_attr_setvalueof(box, S("selecteditem"), 2, item);
}

void refbar::sectionItemDoubleClicked(void *s, int row, const juce::MouseEvent &)
{
    t_objectinfo *r = recordAt(s, row);
    // Only records whose namespace is box, or unset, open on a double-click.
    if (r && namespace_of(r->classnamespace) == _sym_box)
        objectinfo_open(r);
}

// ---- the class ---------------------------------------------------------------------------------

void refbar_initclass(void)
{
    if (s_refbar)
        return;
    obc_objectinfo_initclass();
    t_noxclass *c = class_new("refbar", as_method(refbar_new), as_method(refbar_free), sizeof(t_refbar), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    sectionbox_addcommon(c);
    class_addmethod(c, as_method(refbar_dictionary_categories), "dictionary_categories", atomtype_private, 0);
    class_addmethod(c, as_method(refbar_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, as_method(refbar_perform_filter_contains), "perform_filter_contains", atomtype_defsym, 0);
    class_addmethod(c, as_method(refbar_perform_filter_startswith), "perform_filter_startswith", atomtype_defsym, 0);
    class_addmethod(c, as_method(refbar_getcategories), "getcategories", atomtype_private, 0);
    class_addmethod(c, as_method(refbar_scrolltocategory), "scrolltocategory", atomtype_private, 0);
    // Two atoms, matching the two entries refbar_new fills with _sym_nothing.
    class_addattr(c, attr_offset_array_new("selecteditem", _sym_atom, 2, 0, nullptr, nullptr, 0,
                                           offsetof(t_refbar, selecteditem)));
    class_addattr(c, attr_offset_new("objectname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_refbar, objectname)));
    class_addattr(c, attr_offset_new("classnamespace", _sym_symbol, 0, nullptr, nullptr,
                                     offsetof(t_refbar, classnamespace)));
    class_register(_sym_box, c);
    s_refbar = c;
}
