// The query list box "querylist": thirteen sections, one per fixed query of the file database, shared
// by every query list box of the process and built once; each row a record with its file kind's
// icon, its bold name and its description. Filters mark the shared records, so a filter in one box
// changes the rows of every other. A double-click hands the row to the box's listeners as a drag
// ("fakedrag").
#include "core/kernel/atom.h"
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
#include "jpatcherlib/browsers/browser_filedb.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/lists/sectionbox.h"
#include "jpatcherlib/ui/jdrag.h"

namespace {

using nox_kernel_internal::as_method;

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_querylist = nullptr;

constexpr long kQuerySections = 13;
const char *const kQueryKeys[kQuerySections] = {
    "objects", "abstractions", "dsp code generator", "quiver code generator", "quiver abstractions",
    "vog abstractions", "poly abstractions", "pfft abstractions", "clippings", "patchers",
    "live", "midi", "audio"};

// Process-wide: the key table (made with the class), whether the sections are built, and the
// sections in order. Made once; released only by querylist_release_internal.
t_hashtab *s_querylist_categories = nullptr;
char s_querylist_catcount = 0;
t_catinfo_list *s_querylist_catlist[kQuerySections] = {};

// The rows of one section: its query object answers "get" with a count, names and kinds (arrays
// the caller frees).
void build_section(t_catinfo_list *cat)
{
    t_object *kind = static_cast<t_object *>(object_new(_sym_nobox, S("querykind"), cat->key, nullptr, nullptr, nullptr));
    if (!kind)
        return;
    long count = 0;
    t_symbol **names = nullptr, **kinds = nullptr;
    void *answer = object_method(kind, S("get"), &count, &names, &kinds);
    const bool pfft = cat->key == S("pfft abstractions"), poly = cat->key == S("poly abstractions");
    if (!answer && count > 0 && names) {
        for (long i = 0; i < count; i++) {
            t_objectinfo *r = obc_objectinfo_new();
            if (!r)
                continue;
            r->name = names[i];
            r->kind = pfft ? S("pfft_patcher") : poly ? S("poly_patcher") : kinds ? kinds[i] : nullptr;
            linklist_append(cat->objects, r);
        }
    }
    if (names)
        sysmem_freeptr(names);
    if (kinds)
        sysmem_freeptr(kinds);
    object_free(kind);
}

// Once per process: the database must open; when it does not, the next box tries again.
void build_sections()
{
    if (s_querylist_catcount)
        return;
    if (!browser_filedb())
        return;
    s_querylist_catcount = 1;
    for (long i = 0; i < kQuerySections; i++) {
        t_catinfo_list *cat = catinfo_list_new(S(kQueryKeys[i]), nullptr, 0);
        s_querylist_catlist[i] = cat;
        if (!cat)
            continue;
        hashtab_store(s_querylist_categories, cat->key, reinterpret_cast<t_object *>(cat));
        build_section(cat);
    }
}

void *querylist_new(t_symbol *, long argc, t_atom *argv)
{
    if (!object_dictionaryarg(argc, argv))
        return nullptr;
    build_sections();
    auto *x = reinterpret_cast<t_querylist *>(jbox_alloc(s_querylist, kSectionBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    sectionbox_init(&x->base);
    return jbox_endnew(&x->base.box, argc, argv);
}

void querylist_free(t_querylist *x)
{
    sectionbox_forgetcomponent(&x->base);
    jbox_free(&x->base.box);
}

void querylist_mark(t_sectionlistbox *, t_objectinfo_filterfn filter, const char *text)
{
    for (long i = 0; i < querylist_sectioncount(); i++)
        catinfo_list_filter(s_querylist_catlist[i], filter, const_cast<char *>(text));
}

void *querylist_perform_filter_contains(t_querylist *x, t_symbol *s)
{
    sectionbox_filter(&x->base, x->base.contains, s, sectionlists_namecontains, querylist_mark);
    return nullptr;
}

void *querylist_perform_filter_startswith(t_querylist *x, t_symbol *s)
{
    sectionbox_filter(&x->base, x->base.startswith, s, sectionlists_startswith, querylist_mark);
    return nullptr;
}

void *querylist_newpatcherview(t_querylist *x, t_object *view)
{
    if (view && sectionbox_newview(&x->base, view, new QueryListComponent(x)))
        querylist_perform_filter_startswith(x, _sym_nothing);
    return nullptr;
}

void *querylist_getcategories(t_querylist *, long *count, t_symbol ***keys)
{
    catinfo_list_getkeys(s_querylist_catlist, querylist_sectioncount(), count, keys);
    return nullptr;
}

void *querylist_scrolltocategory(t_querylist *x, t_symbol *key)
{
    sectionbox_scrollto(&x->base, catinfo_list_find(s_querylist_catlist, querylist_sectioncount(), key));
    return nullptr;
}

} // namespace

long querylist_sectioncount(void) { return s_querylist_catcount ? kQuerySections : 0; }

t_catinfo_list **querylist_sections(void) { return s_querylist_catlist; }

void querylist_release_internal(void)
{
    for (t_catinfo_list *&cat : s_querylist_catlist) {
        if (cat && s_querylist_categories)
            hashtab_chuckkey(s_querylist_categories, cat->key);
        catinfo_list_free(cat);
        cat = nullptr;
    }
    s_querylist_catcount = 0;
}

// ---- the model ---------------------------------------------------------------------------------

t_catinfo_list **QueryList::sections(long &count)
{
    count = box ? querylist_sectioncount() : 0;
    return box ? s_querylist_catlist : nullptr;
}

juce::String QueryList::getSectionHeaderName(void *s)
{
    return s ? sectionlists_text(static_cast<t_catinfo_list *>(s)->key) : juce::String();
}

void QueryList::fetchDigest(t_objectinfo *r)
{
    if (t_dictionary *info = object_refpage_get_class_info_fromclassname(r->name)) {
        t_symbol *digest = nullptr;
        if (dictionary_getsym(info, S("digest"), &digest) == NOX_ERR_NONE && digest) {
            r->digest = digest;
            r->info = info;
        }
    }
}

bool QueryList::headerBottomLine(t_catinfo_list *) { return true; }

void QueryList::selectedRowsChangedInSection(void *s, int row)
{
    if (t_objectinfo *r = recordAt(s, row))
        if (box)
            object_attr_setsym(box, S("selectedname"), r->name);
}

void QueryList::sectionItemDoubleClicked(void *s, int row, const juce::MouseEvent &)
{
    t_objectinfo *r = recordAt(s, row);
    if (!r || !box)
        return;
    // The listeners use the drag while they are told; it goes right after.
    t_object *drag = jdrag_new();
    if (!drag)
        return;
    jdrag_addsource(drag, &r->ob, nullptr);
    object_notify(box, S("fakedrag"), drag);
    object_free(drag);
}

// ---- the class ---------------------------------------------------------------------------------

void querylist_initclass(void)
{
    if (s_querylist)
        return;
    obc_objectinfo_initclass();
    if (!s_querylist_categories) {
        s_querylist_categories = hashtab_new(0);
        hashtab_flags(s_querylist_categories, HASHTAB_FLAG_KEEP);
    }
    t_noxclass *c = class_new("querylist", as_method(querylist_new), as_method(querylist_free), sizeof(t_querylist),
                              nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    sectionbox_addcommon(c);
    class_addmethod(c, as_method(querylist_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, as_method(querylist_perform_filter_contains), "perform_filter_contains", atomtype_defsym, 0);
    class_addmethod(c, as_method(querylist_perform_filter_startswith), "perform_filter_startswith", atomtype_defsym,
                    0);
    class_addmethod(c, as_method(querylist_getcategories), "getcategories", atomtype_private, 0);
    class_addmethod(c, as_method(querylist_scrolltocategory), "scrolltocategory", atomtype_private, 0);
    class_register(_sym_box, c);
    s_querylist = c;
}
